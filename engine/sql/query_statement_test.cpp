/*
 * Checks how a statement prepares, binds parameters, guards its states, calls its hooks and
 * reports a stopped run. TParams packs values and their definitions into one hand-over, and the
 * tests read the bound values back from the statement's parameter nodes. The worlds supply the
 * session and the database, and most refusals are checked by error code: 11949 for a text that
 * does not parse, 11950 for a call or hand-over that the statement refuses.
 */
#include "engine/sql/query_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/sql/test_sql_world.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::RaisedCode;
using testing::TSqlWorld;

// Builds a parameter hand-over the way the query component lays it out:
// each value after the previous one, a presence byte before each.
class TParams {
  public:
    // The recorded offset points at the presence byte, so the value itself starts at Offset + 1
    // and a slot takes DataSize + 1 bytes. An integer followed by a four-byte text gives offsets 0
    // and 5 and a buffer of 10 bytes. An absent value still takes up its full slot.
    TParams& Add(uint8_t type, uint8_t subType, const std::string& bytes, bool present = true) {
        auto d = std::make_unique<TFieldDefinition>();
        d->FieldNum = static_cast<uint16_t>(FDefinitions.size() + 1);
        d->DataType = type;
        d->SubType = subType;
        d->DataSize = static_cast<uint16_t>(bytes.size());
        d->Offset = static_cast<uint16_t>(FBuffer.size());
        FBuffer.push_back(present ? 1 : 0);
        FBuffer.insert(FBuffer.end(), bytes.begin(), bytes.end());
        FPointers.push_back(d.get());
        FDefinitions.push_back(std::move(d));
        return *this;
    }
    template <typename T> TParams& AddValue(uint8_t type, T value) {
        std::string bytes(sizeof(T), '\0');
        std::memcpy(bytes.data(), &value, sizeof(T));
        return Add(type, 0, bytes);
    }
    // The slot holds a length and an index into Blobs, four bytes each; the content itself has to
    // be put into Blobs separately. Neither number is checked here, so a test can give a length
    // shorter than the entry.
    TParams& AddBlob(uint8_t subType, int32_t length, int32_t index) {
        std::string bytes(8, '\0');
        PutLE<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), length);
        PutLE<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()) + 4, index);
        return Add(dtBlob, subType, bytes);
    }
    TFieldDefinition& Definition(size_t i) { return *FDefinitions[i]; }
    std::vector<uint8_t>& Buffer() { return FBuffer; }
    std::vector<std::string_view> Blobs;

    // The hand-over points into this object, so the builder must outlive it and no value may be
    // added afterwards, as growing vectors can move. Changes made in place through Definition or
    // Buffer still show through it.
    TStatementParameters HandOver() {
        TStatementParameters p;
        p.ParamCount = static_cast<uint32_t>(FPointers.size());
        p.ParamDefinitions = FPointers.data();
        p.RecordBuffer = FBuffer.data();
        p.RecordBufferSize = FBuffer.size();
        p.BlobValues = Blobs;
        return p;
    }

  private:
    std::vector<std::unique_ptr<TFieldDefinition>> FDefinitions;
    std::vector<const TFieldDefinition*> FPointers;
    std::vector<uint8_t> FBuffer;
};

// Reads up to the first zero byte, so the node's value must be zero-terminated.
std::string Text(const TExpToken& node) {
    return std::string(reinterpret_cast<const char*>(node.Value()));
}

int32_t IntValue(const TExpToken& node) {
    int32_t v;
    std::memcpy(&v, node.Value(), 4);
    return v;
}

class QueryStatementTest : public ::testing::Test {
  protected:
    // One parameter stands in the outer query and one in the subselect, so tests see both arrive
    // in the same list.
    TQueryStatement& TwoParameters() {
        return world.Prepare("select a from t where a = ? and b in (select c from u where d = ?)");
    }
    TSqlWorld world;
};

TEST_F(QueryStatementTest, PreparingFillsTheStatementsProperties) {
    TQueryStatement& all = world.Prepare("select * from t");
    EXPECT_EQ(all.StatementType(), estSelect);
    EXPECT_TRUE(all.SelectAllColumns());
    EXPECT_EQ(all.ParametersCount(), 0);
    EXPECT_EQ(all.TableName(), "");
    EXPECT_FALSE(world.Prepare("select a from t").SelectAllColumns());

    TQueryStatement& live = world.NewStatement();
    live.SetWantLiveResult(true);
    live.SetMaxNumOfRows(10);
    live.PrepareStatement("select a from t", 1, 1);
    EXPECT_TRUE(live.DataQuery()->WantLiveResult());
    EXPECT_EQ(live.DataQuery()->MaxNumOfRows(), 10);
    live.SetMaxNumOfRows(20);
    EXPECT_EQ(live.DataQuery()->MaxNumOfRows(), 20);

    // The same wish for a live result as above, but INTO turns it off during preparation.
    TQueryStatement& into = world.NewStatement();
    into.SetWantLiveResult(true);
    into.PrepareStatement("select a into r from t", 1, 1);
    EXPECT_FALSE(into.DataQuery()->WantLiveResult());
}

TEST_F(QueryStatementTest, ParametersCountInTheOrderOfTheText) {
    TQueryStatement& s = TwoParameters();
    EXPECT_EQ(s.ParametersCount(), 2);
    ASSERT_EQ(s.ConstantParameters().size(), 2u);
    // Columns count from 1: 26 characters stand before the first question mark, which puts it at
    // 27, and the one inside the subselect follows at 65.
    EXPECT_EQ(s.ConstantParameters()[0]->Column, 27);
    EXPECT_EQ(s.ConstantParameters()[1]->Column, 65);
    EXPECT_TRUE(s.ConstantParameters()[0]->IsNull);
}

TEST_F(QueryStatementTest, SurplusValuesAreIgnoredAndMissingOnesKeepTheirValue) {
    TQueryStatement& s = TwoParameters();
    TParams three;
    // Three values for two nodes: 7 and 8 are bound, and 9 is dropped without an error.
    three.AddValue<int32_t>(dtInteger, 7).AddValue<int32_t>(dtInteger, 8).AddValue<int32_t>(dtInteger, 9);
    EXPECT_EQ(s.SetStatementParameters(three.HandOver()), 0);
    EXPECT_EQ(IntValue(*s.ConstantParameters()[0]), 7);
    EXPECT_EQ(IntValue(*s.ConstantParameters()[1]), 8);
    // A single value replaces the first node's and changes its type from integer to text, while
    // the second node keeps the 8 of the previous binding.
    TParams one;
    one.Add(dtString, 0, std::string("xy\0", 3));
    s.SetStatementParameters(one.HandOver());
    EXPECT_EQ(Text(*s.ConstantParameters()[0]), "xy");
    EXPECT_EQ(s.ConstantParameters()[0]->DataType, dtString);
    EXPECT_EQ(IntValue(*s.ConstantParameters()[1]), 8);
    EXPECT_FALSE(s.ConstantParameters()[1]->IsNull);
}

TEST_F(QueryStatementTest, EachTypeBindsItsValue) {
    TQueryStatement& s =
        world.Prepare("select a from t where a = ? or a = ? or a = ? or a = ? or a = ? or a = ? or "
                      "a = ? or a = ? or a = ? or a = ? or a = ? or a = ?");
    TParams p;
    // The second entry is longer than what is bound from it: the length 4 in the memo slot cuts
    // "memo text" to "memo".
    p.Blobs = {std::string_view("\x01\x02\x03", 3), std::string_view("memo text")};
    p.AddValue<int16_t>(dtSmallInt, -3)
        .AddValue<int64_t>(dtLargeInt, 1LL << 40)
        .AddValue<double>(dtFloat, 2.5)
        .Add(dtBCD, 0, std::string(34, '\x01'))
        .Add(dtString, 0, std::string("", 1)) // empty text
        .Add(dtString, 0, std::string(4, '\0'), false)
        .Add(dtBytes, 0, "\x05\x06")
        .AddBlob(fsGraphic, 3, 0)
        .AddBlob(fsMemo, 4, 1)
        .AddBlob(fsMemo, 0, 1)
        .AddValue<int32_t>(dtDate, 730000)
        .AddValue<uint16_t>(dtBoolean, 1);
    s.SetStatementParameters(p.HandOver());
    const auto& n = s.ConstantParameters();
    int16_t small;
    std::memcpy(&small, n[0]->Value(), 2);
    EXPECT_EQ(small, -3);
    int64_t large;
    std::memcpy(&large, n[1]->Value(), 8);
    EXPECT_EQ(large, 1LL << 40);
    double real;
    std::memcpy(&real, n[2]->Value(), 8);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(n[3]->DataSize(), 34);
    EXPECT_EQ(n[3]->Value()[33], 1);
    EXPECT_EQ(Text(*n[4]), "");
    EXPECT_TRUE(n[5]->IsNull);
    EXPECT_EQ(n[6]->DataSize(), 2);
    EXPECT_EQ(n[6]->Value()[1], 6);
    EXPECT_EQ(n[7]->DataType, dtBlob);
    EXPECT_EQ(n[7]->DataSize(), 3);
    EXPECT_EQ(n[7]->Value()[2], 3);
    // Memo text is stored with a closing zero, so 4 bytes become 5, whereas the graphic above
    // keeps its 3 bytes as they are.
    EXPECT_EQ(n[8]->DataSize(), 5);
    EXPECT_EQ(Text(*n[8]), "memo");
    EXPECT_EQ(n[9]->DataSize(), 1); // an empty memo is an empty text
    EXPECT_EQ(Text(*n[9]), "");
    EXPECT_EQ(IntValue(*n[10]), 730000);
    EXPECT_EQ(n[11]->DataType, dtBoolean);
}

TEST_F(QueryStatementTest, MalformedHandOversAreRefusedAndBindNothing) {
    struct TCase {
        const char* Name;
        std::function<void(TParams&, TStatementParameters&)> Spoil;
    };
    const TCase cases[] = {
        {"more than 1024 values", [](TParams&, TStatementParameters& h) { h.ParamCount = 1025; }},
        {"no definitions", [](TParams&, TStatementParameters& h) { h.ParamDefinitions = nullptr; }},
        {"no buffer", [](TParams&, TStatementParameters& h) { h.RecordBuffer = nullptr; }},
        {"offset outside the buffer",
         [](TParams& p, TStatementParameters&) { p.Definition(1).Offset = 60000; }},
        {"value past the end", [](TParams&, TStatementParameters& h) { h.RecordBufferSize -= 1; }},
        {"integer of two bytes", [](TParams& p, TStatementParameters&) { p.Definition(0).DataSize = 2; }},
        {"unknown type", [](TParams& p, TStatementParameters&) { p.Definition(0).DataType = 13; }},
        {"empty text", [](TParams& p, TStatementParameters&) { p.Definition(1).DataSize = 0; }},
        {"text without its zero",
         [](TParams& p, TStatementParameters&) { p.Buffer()[p.Definition(1).Offset + 4] = 'x'; }},
        {"BLOB index past the table",
         [](TParams& p, TStatementParameters&) {
             // Blobs has one entry, so 0 is the last valid index and 1 lies just past it.
             PutLE<int32_t>(&p.Buffer()[p.Definition(2).Offset + 5], 1);
         }},
        {"negative BLOB index",
         [](TParams& p, TStatementParameters&) {
             PutLE<int32_t>(&p.Buffer()[p.Definition(2).Offset + 5], -1);
         }},
        {"BLOB longer than its bytes",
         [](TParams& p, TStatementParameters&) {
             // The entry "abc" has 3 bytes; a length of 4 asks for one more.
             PutLE<int32_t>(&p.Buffer()[p.Definition(2).Offset + 1], 4);
         }},
        {"negative BLOB length",
         [](TParams& p, TStatementParameters&) {
             PutLE<int32_t>(&p.Buffer()[p.Definition(2).Offset + 1], -2);
         }},
        {"BLOB slot of four bytes", [](TParams& p, TStatementParameters&) { p.Definition(2).DataSize = 4; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQueryStatement& s = world.Prepare("select a from t where a = ? and b = ? and c = ?");
        TParams p;
        p.Blobs = {std::string_view("abc")};
        // Slots start at 0, 5 and 10: the integer's data is at 1 to 4, the text's at 6 to 9 with
        // its zero at 9, the BLOB's length at 11 and its index at 15, in a buffer of 19 bytes. The
        // cases above reach these bytes through Offset.
        p.AddValue<int32_t>(dtInteger, 5).Add(dtString, 0, std::string("abc", 4)).AddBlob(fsMemo, 3, 0);
        TStatementParameters handOver = p.HandOver();
        // Spoiling comes after HandOver: changes to the builder are seen because the hand-over
        // points into it, while changes to the hand-over leave the builder as it was.
        c.Spoil(p, handOver);
        try {
            s.SetStatementParameters(handOver);
            ADD_FAILURE() << "accepted";
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, 11950);
            EXPECT_EQ(e.ErrorDatabaseName, "Memory");
            EXPECT_EQ(e.ErrorLine, 0);
        }
        // Where a case spoils the text or the BLOB, the integer before it is valid, so binding
        // value by value would leave the first node set.
        for (const TExpToken* node : s.ConstantParameters())
            EXPECT_TRUE(node->IsNull);
    }
}

TEST_F(QueryStatementTest, OnlyAPreparedStatementRuns) {
    TQueryStatement& prepared = world.Prepare("select a from t");
    EXPECT_EQ(RaisedCode([&] { prepared.PrepareStatement("select b from t", 1, 1); }), 11950);
    // A non-null marker and an old plan text, which show that both outputs are cleared even though
    // the call raises. The pointer is compared but not followed.
    TDataCursor* result = reinterpret_cast<TDataCursor*>(&world);
    std::string plan = "old";
    TStatementParameters none;
    // Running comes with query execution; until then it says so.
    EXPECT_EQ(RaisedCode([&] { prepared.ExecuteStatement(result, none, false, plan, false, false, false); }),
              11950);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(plan, "");

    // The parse error leaves the statement unusable, so even a correct text is refused afterwards,
    // with 11950 in place of 11949.
    TQueryStatement& failed = world.NewStatement();
    EXPECT_EQ(RaisedCode([&] { failed.PrepareStatement("select from", 1, 1); }), 11949);
    EXPECT_EQ(RaisedCode([&] { failed.PrepareStatement("select a from t", 1, 1); }), 11950);
    EXPECT_EQ(RaisedCode([&] { failed.ExecuteStatement(result, none, false, plan, false, false, false); }),
              11950);

    TQueryStatement& reset = world.Prepare("select a from t where a = ?");
    reset.Reset();
    EXPECT_EQ(reset.DataQuery(), nullptr);
    EXPECT_TRUE(reset.ConstantParameters().empty());
    EXPECT_EQ(RaisedCode([&] { reset.ExecuteStatement(result, none, false, plan, false, false, false); }),
              11950);
    EXPECT_EQ(RaisedCode([&] { reset.PrepareStatement("select a from t", 1, 1); }), 11950);
    // A repeated reset finds the parts already gone and must pass without an error.
    reset.Reset();
}

TEST_F(QueryStatementTest, TheDatabaseResetsAndFreesItsStatements) {
    TQueryStatement& s = world.Prepare("select a from t where a = ?");
    // The reset reaches the statement through its registration; the object itself stays alive, so
    // it can still be asked and refuses to run.
    world.Database->Reset(false);
    EXPECT_EQ(s.DataQuery(), nullptr);
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_EQ(RaisedCode([&] { s.ExecuteStatement(result, {}, false, plan, false, false, false); }), 11950);
    // A statement still registered when its database goes is freed with it.
    TDataDirectory* other = world.Session.OpenDataDirectory("Memory", "Other", false, false, false);
    // The constructor registers the object, so the raw pointer need not be kept: closing the
    // database deletes it.
    new TQueryStatement(*other);
    EXPECT_EQ(other->QueryStatementCount(), 1u);
    world.Session.CloseDataDirectory(other, false);
}

TEST_F(QueryStatementTest, ExecutionErrorsNameTheDatabase) {
    TQueryStatement& s = world.NewStatement();
    try {
        s.ExecuteError("Something went wrong");
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11950);
        EXPECT_STREQ(e.what(), "VELQOR Engine Error # 11950 SQL execution error - Something went wrong");
        EXPECT_EQ(e.ErrorDatabaseName, "Memory");
    }
}

TEST_F(QueryStatementTest, HooksAreCalledWithTheirClientData) {
    TQueryStatement& s = world.NewStatement();
    struct TSeen {
        std::vector<std::string> Calls;
    } first, second;
    s.DoProgress(5); // no hook: nothing
    s.SetProgressCallback(&first, [](void* d, uint16_t percent) {
        static_cast<TSeen*>(d)->Calls.push_back("progress " + std::to_string(percent));
        return true;
    });
    s.SetDataLostCallback(&first, [](void* d, uint8_t cause, const std::string& info, bool& go, bool& stop) {
        static_cast<TSeen*>(d)->Calls.push_back("lost " + std::to_string(cause) + " " + info);
        go = false;
        stop = true;
        return true;
    });
    s.SetAbortProgressCallback(&first, [](void* d, uint16_t, bool& abort) {
        static_cast<TSeen*>(d)->Calls.push_back("abort?");
        abort = true;
        return true;
    });
    s.DoProgress(40);
    // The starting values are the opposite of what the hooks answer, so a hook that was not
    // called, or whose answer was lost, shows up.
    bool go = true, stop = false, abort = false;
    s.DoDataLost(1, "key", go, stop);
    EXPECT_FALSE(go);
    EXPECT_TRUE(stop);
    s.DoAbortProgress(50, abort);
    EXPECT_TRUE(abort);
    s.DoLog("no log hook");
    // A new client data reaches only the hooks that are set.
    s.CheckCallbacks(&second);
    s.DoProgress(60);
    EXPECT_EQ(first.Calls, (std::vector<std::string>{"progress 40", "lost 1 key", "abort?"}));
    EXPECT_EQ(second.Calls, (std::vector<std::string>{"progress 60"}));
}

// A run that the abort-progress callback stopped is told apart from a
// complete one; either way the statement reports what it did.
TEST(QueryStatementAbortTest, AStoppedRunIsReportedAsStopped) {
    testing::TDataChangeWorld world;
    world.Session.SetProgress(10); // a report every 10 percent
    world.CreateTable("t", {{"a", dtInteger}});
    world.CreateTable("u", {{"a", dtInteger}});
    std::vector<testing::TRow> rows;
    for (int i = 1; i <= 20; ++i)
        rows.push_back({testing::TCell::Of(i)});
    // Fills t with 20 fresh rows and empties both tables at the end, so that no case sees the
    // changes of another. The hook stops the run or lets it go on by the flag it receives as
    // client data.
    const auto run = [&](const std::string& Text, bool Abort, int32_t& RowsAffected) {
        world.Insert("t", rows);
        TQueryStatement& statement = world.Prepare(Text);
        bool abort = Abort;
        statement.SetAbortProgressCallback(&abort, [](void* Abort, uint16_t, bool& Stop) {
            Stop = *static_cast<bool*>(Abort);
            return true;
        });
        TDataCursor* result = nullptr;
        std::string plan;
        const bool completed = statement.ExecuteStatement(result, {}, true, plan, false, false, false);
        RowsAffected = statement.RowsAffected();
        // The plan was asked for, and it is expected from a stopped run as well as from a complete
        // one.
        EXPECT_FALSE(plan.empty());
        world.Execute("delete from t");
        world.Execute("delete from u");
        return completed;
    };
    struct TCase {
        const char* Text;
        int32_t Stopped; // rows affected by the run stopped at its first report
        int32_t Complete;
    };
    // The stopped SELECT counts the one row made so far, while the three data changes report 0 of
    // the 20.
    const TCase cases[] = {
        {"select a from t order by a", 1, 20},
        {"update t set a = a + 100", 0, 20},
        {"delete from t", 0, 20},
        {"insert into u select a from t", 0, 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        int32_t affected = -1;
        EXPECT_FALSE(run(c.Text, true, affected));
        EXPECT_EQ(affected, c.Stopped);
        EXPECT_TRUE(run(c.Text, false, affected));
        EXPECT_EQ(affected, c.Complete);
    }
    // Statements that report no progress always run through.
    int32_t affected = -1;
    // The flag would stop the run, but without a progress report the hook is not asked, so the
    // single row goes in.
    EXPECT_TRUE(run("insert into u values (1)", true, affected));
    EXPECT_EQ(affected, 1);
}

TEST(QueryStatementRemoteTest, AClientSessionsStatementCannotReachAServerYet) {
    TSqlWorld world;
    world.Session.SetIsRemote(true);
    // The constructor raises while creating the statement on the server, before its last step
    // registers it, so the database's count must still be 0 afterwards.
    EXPECT_EQ(RaisedCode([&] { TQueryStatement statement(*world.Database); }), 11280);
    EXPECT_EQ(world.Database->QueryStatementCount(), 0u);
}

} // namespace
} // namespace velqor
