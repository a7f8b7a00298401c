#include "engine/server/configuration.h"

#include "engine/server/test_config_file.h"
#include "engine/storage/engine_hooks.h"
#include "engine/support/os_files.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace velqor {
namespace {

constexpr int kCrashExit = 77;

int CrashRuns() {
    const char* runs = std::getenv("VELQOR_CRASH_RUNS");
    return runs != nullptr ? std::atoi(runs) : 1;
}

// The child's file events counted; the k-th ends the child at once, as a
// kill right after that write, sync or rename would.
int gEventsLeft = 0;
void CrashAtEvent(TFileEvent, const std::string&, const std::string&, const TFileChange*) {
    if (--gEventsLeft == 0) ::_exit(kCrashExit);
}

// One change of the configuration in a forked child that dies after its
// k-th file event; the child's exit status.
int ChangeInChild(TEngineHooks& Hooks, const std::string& FileName, const std::string& NewUser, int K) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        TConfiguration config(Hooks, nullptr);
        config.SetFileName(FileName);
        config.ReadFromFile();
        gEventsLeft = K;
        SetFileObserver(&CrashAtEvent);
        const bool ok = config.AddUser(NewUser, "pw", "", false, 3) && !config.IsDirty();
        SetFileObserver(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TConfiguration::TContents Read(TEngineHooks& Hooks, const std::string& FileName, testing::TLogRecorder& Log) {
    TConfiguration config(Hooks, &Log);
    config.SetFileName(FileName);
    config.ReadFromFile();
    return config.Contents();
}

// Killed after any write, sync or rename of a save, from a first save
// (no file yet) or a later one: the file then read holds the configuration
// before the change or after it, never the defaults of a lost file nor a
// damaged one, and the next save works.
TEST(ConfigurationCrash, AKillAtAnyStepOfASaveLeavesTheOldOrTheNewConfiguration) {
    TEngineHooks hooks;
    testing::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (int run = 0; run < CrashRuns(); ++run) {
        for (const int existingUsers : {-1, run % 5, 40 + run}) {
            // The file before the change, saved once and copied for every k:
            // saving it user by user for every k made large counts quadratic.
            const std::string seed =
                folder / (std::to_string(run) + "_" + std::to_string(existingUsers) + "_seed");
            std::filesystem::create_directory(seed);
            {
                TConfiguration config(hooks, nullptr);
                config.SetFileName(seed + "/doduri.scf");
                config.ReadFromFile();
                for (int u = 0; u < existingUsers; ++u)
                    ASSERT_TRUE(config.AddUser("user" + std::to_string(u), "", "", false, 1));
            }
            bool sawOld = false;
            for (int k = 1;; ++k) {
                ASSERT_LT(k, 100) << "the save never finished";
                const std::string sub = folder / (std::to_string(run) + "_" + std::to_string(existingUsers) +
                                                  "_" + std::to_string(k));
                std::filesystem::create_directory(sub);
                const std::string fileName = sub + "/doduri.scf";
                if (std::filesystem::exists(seed + "/doduri.scf"))
                    std::filesystem::copy_file(seed + "/doduri.scf", fileName);
                testing::TLogRecorder log;
                const TConfiguration::TContents old = Read(hooks, fileName, log);
                const int status = ChangeInChild(hooks, fileName, "newcomer", k);
                ASSERT_TRUE(status == kCrashExit || status == 0) << "k=" << k << " status " << status;

                const TConfiguration::TContents after = Read(hooks, fileName, log);
                EXPECT_TRUE(log.Entries().empty()) << "k=" << k << ": " << log.Texts()[0];
                const bool isOld = after == old;
                const bool isNew =
                    after.Users.count("newcomer") == 1 && after.Users.size() == old.Users.size() + 1;
                EXPECT_TRUE(isOld || isNew) << "k=" << k;
                EXPECT_TRUE(status == kCrashExit || isNew) << "a finished save is there";
                sawOld = sawOld || isOld;

                TConfiguration next(hooks, &log);
                next.SetFileName(fileName);
                next.ReadFromFile();
                ASSERT_TRUE(next.AddUser("later", "", "", false, 1));
                EXPECT_EQ(Read(hooks, fileName, log), next.Contents()) << "k=" << k;
                EXPECT_TRUE(log.Entries().empty()) << "k=" << k;
                std::filesystem::remove_all(sub);
                if (status == 0) break;
            }
            std::filesystem::remove_all(seed);
            EXPECT_TRUE(sawOld) << "some kill came before the new file was in place";
        }
    }
}

} // namespace
} // namespace velqor
