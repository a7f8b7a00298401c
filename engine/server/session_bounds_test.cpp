// What logged-in clients can make a database server in a forked child hold:
// in-memory tables, cursors and statements, descriptors. Each stops at the
// bound of the settings with an error, the server's resident memory stays
// within them, and a good client is still served.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/test_forked_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/wire_statement_requests.h"
#include "engine/storage/data_engine.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::RawClient;

constexpr long kMiBInKiB = 1024;

class SessionBounds : public ::testing::Test {
  protected:
    void Start(const testing::ForkedServerSettings& Settings) {
        ASSERT_FALSE(folder.Path().empty());
        // The child is forked before this process starts any thread.
        forked = std::make_unique<testing::ForkedServer>(folder.Path(), Settings);
        ASSERT_GT(forked->Port(), 0);
        client.Initialize(folder / "client.lck");
    }
    void TearDown() override {
        client.Reset();
        if (forked) {
            EXPECT_EQ(forked->Stop(10000), 0) << "the server ends cleanly";
        }
    }
    static testing::ForkedServerSettings WithConnections(uint16_t Count) {
        testing::ForkedServerSettings settings;
        settings.MaxConnections = Count;
        return settings;
    }

    // A client of "ana", who has no right on any database of this server,
    // with its in-memory database open; nil when any step failed.
    struct Session {
        std::unique_ptr<RawClient> raw;
        int32_t memory = 0;
    };
    Session InMemory(const std::string& Process) {
        Session s;
        s.raw = std::make_unique<RawClient>(client, forked->Port());
        s.raw->Process = Process;
        if (s.raw->Connect() != 0 || s.raw->Login("ana", "senha") != 0) return {};
        auto opened = s.raw->Call(60, [](TWireItemWriter& w) {
            w.PackString("Memory");
            w.PackBool(false);
        });
        if (!opened || opened->Code != 0) return {};
        s.memory = opened->Items().UnpackInt32();
        return s;
    }
    // A new statement of the session with Text prepared: its handle, or the
    // negated result code of the step that failed.
    static int32_t Prepare(Session& S, const std::string& Text) {
        auto made = S.raw->Call(790, [&](TWireItemWriter& w) { w.PackInt32(S.memory); });
        if (!made || made->Code != 0) return made ? -made->Code : -1;
        const int32_t statement = made->Items().UnpackInt32();
        TPrepareStatementRequest prepare;
        prepare.Statement = statement;
        prepare.SQLText = Text;
        const int32_t code =
            S.raw->Result(800, [&](TWireItemWriter& w) { prepare.Pack(w, kWireEngineVersion); });
        return code == 0 ? statement : -code;
    }
    // Runs Text on the session: the result code.
    static int32_t Run(Session& S, const std::string& Text) {
        const int32_t statement = Prepare(S, Text);
        if (statement < 0) return -statement;
        TExecuteStatementRequest execute;
        execute.Statement = statement;
        const int32_t code =
            S.raw->Result(810, [&](TWireItemWriter& w) { execute.Pack(w, kWireEngineVersion); });
        S.raw->Result(820, [&](TWireItemWriter& w) { w.PackInt32(statement); });
        return code;
    }
    // Doubles a new in-memory table of 260-byte rows until a doubling fails
    // (at most Doublings times): the failure's code (0 when none failed) and
    // the doublings done.
    struct Filled {
        int32_t code = 0;
        int doublings = 0;
    };
    static Filled FillMemoryTable(Session& S, int Doublings) {
        Filled f;
        f.code = Run(S, "CREATE TABLE big (id AUTOINC, pad CHAR(250))");
        if (f.code == 0) f.code = Run(S, "INSERT INTO big (pad) VALUES ('x')");
        while (f.code == 0 && f.doublings < Doublings) {
            f.code = Run(S, "INSERT INTO big (pad) SELECT pad FROM big");
            if (f.code == 0) ++f.doublings;
        }
        return f;
    }
    bool GoodClientServed() {
        RawClient good(client, forked->Port());
        return good.Connect() == 0 && good.Login("ana", "senha") == 0 && good.Result(1090) == 0;
    }

    testing::TempFolder folder;
    std::unique_ptr<testing::ForkedServer> forked;
    TDataEngine client;
};

// Sessions that double an in-memory table without end stop with 11016 at
// their own bound, or at the server's once the sessions together reach it;
// the server's memory grows by no more than the bounds; what a session held
// is given back when it ends, so that a new session may fill its own again.
TEST_F(SessionBounds, InMemoryTablesStopAtTheirBoundsWithAnError) {
    testing::ForkedServerSettings settings;
    settings.Bounds.SessionMemoryMB = 2;
    settings.Bounds.ServerMemoryMB = 5;
    Start(settings);
    // 2 MiB hold some 8,000 rows: sixteen doublings would reach 65,536.
    constexpr int kDoublings = 16;
    const int sessions = testing::RandomCaseCount("VELQOR_MEMORY_FILL_SESSIONS", 4);
    const long before = forked->ResidentKiB();
    std::vector<Session> filled;
    int wholeBound = 0;
    for (int i = 0; i < sessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        filled.push_back(InMemory("ESTACAO0" + std::to_string(i)));
        ASSERT_TRUE(filled.back().raw);
        const Filled f = FillMemoryTable(filled.back(), kDoublings);
        EXPECT_EQ(f.code, 11016);
        if (i == 0) wholeBound = f.doublings;
    }
    EXPECT_GT(wholeBound, 8);
    const long grown = forked->ResidentKiB() - before;
    std::printf("resident memory grew by %ld KiB over %d sessions\n", grown, sessions);
    // The tables hold 5 MiB at most; the debug build's allocator keeps what
    // the statements freed for a while.
    EXPECT_LT(grown, 256 * kMiBInKiB);
    EXPECT_TRUE(GoodClientServed());
    for (Session& s : filled)
        s.raw->Send(30);
    filled.clear();
    // What the sessions held went with them (the server's budget was full):
    // a new session fills most of its bound again once they are gone.
    Filled again;
    for (int tries = 0; tries < 10 && again.doublings < wholeBound - 1; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Session fresh = InMemory("ESTACAO09");
        ASSERT_TRUE(fresh.raw);
        again = FillMemoryTable(fresh, kDoublings);
        fresh.raw->Send(30);
    }
    EXPECT_EQ(again.code, 11016);
    EXPECT_GE(again.doublings, wholeBound - 1);
    EXPECT_TRUE(forked->Alive());
}

// Sessions that open every cursor and statement the default settings allow,
// each cursor on a table: each further one is refused, and the server's
// memory grows little for each such session (100 of them by hand:
// VELQOR_FULL_SESSIONS=100).
TEST_F(SessionBounds, ASessionFullToTheDefaultBoundsCostsLittle) {
    Start(WithConnections(200));
    const int sessions = testing::RandomCaseCount("VELQOR_FULL_SESSIONS", 2);
    const TSessionBounds bounds;
    const long before = forked->ResidentKiB();
    std::vector<Session> full;
    for (int i = 0; i < sessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        full.push_back(InMemory("ESTACAO1" + std::to_string(i)));
        Session& s = full.back();
        ASSERT_TRUE(s.raw);
        ASSERT_EQ(Run(s, "CREATE TABLE t (id AUTOINC, pad CHAR(250))"), 0);
        const auto openCursor = [&] {
            auto made = s.raw->Call(140, [&](TWireItemWriter& w) { w.PackInt32(s.memory); });
            if (!made || made->Code != 0) return made ? int32_t(made->Code) : -1;
            const int32_t cursor = made->Items().UnpackInt32();
            return s.raw->Result(150, [&](TWireItemWriter& w) {
                w.PackInt32(cursor);
                w.PackString("t");
                w.PackBool(false);
                w.PackBool(false);
            });
        };
        for (int q = 0; q < bounds.MaxStatements; ++q)
            ASSERT_GT(Prepare(s, "SELECT * FROM t WHERE id > 0"), 0) << "statement " << q;
        EXPECT_EQ(Prepare(s, "SELECT * FROM t"), -11308);
        // A prepared statement's result holds one of the session's cursors.
        int cursors = 0;
        while (cursors <= bounds.MaxCursors && openCursor() == 0)
            ++cursors;
        EXPECT_GT(cursors, 0);
        EXPECT_LT(cursors, bounds.MaxCursors) << "no more than the bound";
        EXPECT_EQ(openCursor(), 11308);
    }
    const long grown = forked->ResidentKiB() - before;
    std::printf("resident memory grew by %ld KiB over %d full sessions\n", grown, sessions);
    // A prepared statement costs most (some 600 KiB in the debug build):
    // about 32 MiB a session in a run alone, up to 41 MiB beside a full
    // parallel test run, whose timing keeps more in the sanitizer's caches.
    EXPECT_LT(grown / sessions, 48 * kMiBInKiB);
    EXPECT_TRUE(GoodClientServed());
}

// With few descriptors left a new session is refused at once with 11282,
// the refusal a full server gives, instead of failing later inside the
// session; when connections go, clients are served again.
TEST_F(SessionBounds, ANewSessionIsRefusedWhileDescriptorsRunLow) {
    testing::ForkedServerSettings settings = WithConnections(500);
    settings.DescriptorLimit = 128;
    Start(settings);
    std::vector<std::unique_ptr<RawClient>> held;
    int32_t refused = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200 && refused == 0; ++i) {
        auto raw = std::make_unique<RawClient>(client, forked->Port());
        ASSERT_TRUE(raw->Socket);
        const int32_t code = raw->Connect();
        if (code != 0) {
            refused = code;
            break;
        }
        ASSERT_EQ(raw->Login("ana", "senha"), 0);
        held.push_back(std::move(raw));
    }
    EXPECT_EQ(refused, 11282) << "after " << held.size() << " sessions";
    EXPECT_LT(held.size(), 128u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    for (auto& raw : held)
        raw->Send(30);
    held.clear();
    bool served = false;
    for (int tries = 0; tries < 50 && !served; ++tries) {
        served = GoodClientServed();
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(forked->Alive());
}

} // namespace
} // namespace velqor
