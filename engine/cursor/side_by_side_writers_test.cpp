// Writers committing side by side on the same tables, without power cuts:
// sessions of one process on threads beside a second writer process, forced
// commits and others, implicit ones among them, MEMO notes, rollbacks of
// transactions refused a lock, and reader processes opening the tables over
// and over beside them (each open finishes the journals it finds). Once the
// writers made their commits, another process finds the tables verifying
// with every commit whole; once both die with their journals left, so does
// the next opener, after its recovery.
//
// VELQOR_SIDE_BY_SIDE_ROUNDS sets how many rounds run (each on a new
// folder), VELQOR_SIDE_BY_SIDE_COMMITS the commits of a round and
// VELQOR_SIDE_BY_SIDE_READERS the readers (at least one).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/cursor/test_side_by_side.h"
#include "engine/storage/test_table_world.h"

namespace velqor {
namespace {

int32_t FromEnvironment(const char* Name, int32_t Default) {
    const char* text = std::getenv(Name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : Default;
}

// Makes tables A and B with commit 0 in a child, which closes them.
bool MakeTablesInChild(const std::string& Folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            testing::TableWorld world(Folder);
            testing::CreateTable(*world.directory, "A", testing::FuelTable());
            testing::CreateTable(*world.directory, "B", testing::FuelTable());
            auto a = testing::NewCursor(*world.directory, "A");
            auto b = testing::NewCursor(*world.directory, "B");
            a->OpenCursor();
            b->OpenCursor();
            testing::CommitSideBySide(*world.directory, *a, *b, 0, true);
            a->CloseCursor();
            b->CloseCursor();
        } catch (...) {
            status = 3;
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What is wrong with the folder, opened as a new process would, after
// commits 0 to Commits; empty when nothing.
std::string CheckEveryCommitWhole(const std::string& Folder, int32_t Commits) {
    try {
        testing::TableWorld world(Folder);
        std::map<int32_t, int32_t> a;
        std::map<int32_t, int32_t> b;
        std::string fault = testing::CountRows(*world.directory, "A", a);
        if (fault.empty()) fault = testing::CountRows(*world.directory, "B", b);
        if (!fault.empty()) return fault;
        for (int32_t c = 0; c <= Commits; ++c)
            if (a[c] != testing::RowsOf(c) || b[c] != (testing::Implicit(c) ? 0 : 1))
                return "commit " + std::to_string(c) + ": " + std::to_string(a[c]) + " rows in A, " +
                       std::to_string(b[c]) + " in B";
        if (a.size() != static_cast<size_t>(Commits) + 1 || b.size() != static_cast<size_t>(Commits) + 1)
            return "rows of no commit";
        return {};
    } catch (const EVELQOREngineError& error) {
        return "error " + std::to_string(error.ErrorCode) + " " + error.ErrorTableName;
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(SideBySideWriters, EveryCommitIsWholeWhileTheWritersLiveAndAfterTheyDie) {
    const int32_t rounds = FromEnvironment("VELQOR_SIDE_BY_SIDE_ROUNDS", 2);
    const int32_t commits = FromEnvironment("VELQOR_SIDE_BY_SIDE_COMMITS", 24);
    std::mt19937 choose(2031);
    for (int32_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::TempFolder data;
        ASSERT_TRUE(MakeTablesInChild(data.Path()));
        testing::TSideBySideRun run;
        run.Folder = data.Path();
        run.Forced.resize(commits + 1);
        run.Readers = FromEnvironment("VELQOR_SIDE_BY_SIDE_READERS", 1);
        for (int32_t c = 1; c <= commits; ++c)
            run.Forced[c] = choose() % 4 != 0;
        // Every other round the writers' kept journals are left to the
        // recovery after they die.
        std::string live;
        if (round % 2 == 1) run.WhileAlive = [&] { live = CheckEveryCommitWhole(data.Path(), commits); };
        ASSERT_EQ(testing::RunSideBySide(run), "");
        EXPECT_EQ(live, "") << "while the writers live";
        EXPECT_EQ(CheckEveryCommitWhole(data.Path(), commits), "") << "after they die";
        if (HasFailure()) break;
    }
}

} // namespace
} // namespace velqor
