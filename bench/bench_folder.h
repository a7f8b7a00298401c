/*
 * Creates a uniquely named directory in the constructor and deletes it in the destructor, so its
 * users must finish first.
 */
#pragma once
// A fresh folder for one benchmark run, removed with its content afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velqor::bench {

class TBenchFolder {
  public:
    TBenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velqor-bench-XXXXXX").string();
        // mkdtemp fills in the X's in place; on failure FPath stays empty and the destructor
        // removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern;
    }
    ~TBenchFolder() {
        std::error_code ignored;
        if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
    }
    // A copy would delete the same folder twice.
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

  private:
    std::string FPath;
};

} // namespace velqor::bench
