// Every test of the server works in a temporary folder of its own. A file
// of the engine's kinds that appears in the process's working folder while
// the tests run (a database lock file, a table, a journal, a configuration)
// means some path was taken relative to wherever the tests were started,
// and would be left behind in the build or source tree: the run fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace velqor {
namespace {

bool IsEngineFile(const std::filesystem::path& Name) {
    static const char* const kExtensions[] = {".lck", ".dat", ".idx", ".blb", ".jnl", ".scf", ".scb"};
    std::string extension = Name.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return std::find_if(std::begin(kExtensions), std::end(kExtensions),
                        [&](const char* known) { return extension == known; }) != std::end(kExtensions);
}

std::set<std::string> EngineFilesHere() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
        if (IsEngineFile(entry.path().filename())) names.insert(entry.path().filename().string());
    return names;
}

class WorkingFolderStaysClean : public ::testing::Environment {
  public:
    void SetUp() override { FBefore = EngineFilesHere(); }
    void TearDown() override {
        for (const std::string& name : EngineFilesHere())
            EXPECT_TRUE(FBefore.count(name) != 0) << "a test left '" << name << "' in the working folder "
                                                  << std::filesystem::current_path().string();
    }

  private:
    std::set<std::string> FBefore;
};

[[maybe_unused]] ::testing::Environment* const kWorkingFolderGuard =
    ::testing::AddGlobalTestEnvironment(new WorkingFolderStaysClean);

} // namespace
} // namespace velqor
