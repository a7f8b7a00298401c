// The statement requests' and replies' readers: what was sent reads back,
// version gates included, a body cut short is refused, and a text whose
// stated length is not its item's is refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/server/wire_statement_requests.h"
#include "engine/sql/engine_statement_type.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

// Checks the statement requests and replies by packing them into a body and reading that body
// again at versions on both sides of the gates. CodeOf turns a raised engine error into its code,
// Packed collects what a callback writes, and ReadBack joins the two into a round trip followed by
// every possible cut. Bodies with false lengths or counts are mostly packed item by item, because
// the real Pack states the true ones.
template <class Read> uint16_t CodeOf(Read read) {
    try {
        read();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
    // 0 stands for a read that raised nothing, so a broken body that is accepted fails the
    // comparison with VELQOR_UNCOMPRESS. Exceptions of other types are not caught here.
    return 0;
}

std::vector<uint8_t> Packed(const std::function<void(TWireItemWriter&)>& Items) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    Items(writer);
    return body;
}

TEST(WireStatementRequests, RequestsReadBackWhatWasSentAndRefuseBrokenTexts) {
    TPrepareStatementRequest prepare;
    prepare.Statement = 7;
    prepare.SQLText = "select *\nfrom v";
    prepare.WantLiveResult = true;
    prepare.MaxNumOfRows = 12;
    // Both offsets differ from the default 1, so an offset that was dropped can be told from one
    // that was sent.
    prepare.LineOffset = 3;
    prepare.ColumnOffset = 5;
    // 40800 lies below the gate of the line and column offsets, while the engine's own version
    // lies above it.
    for (const int64_t version : {kWireEngineVersion, int64_t(40800)}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> body = Packed([&](TWireItemWriter& w) { prepare.Pack(w, version); });
        TWireItemReader reader(body);
        const TPrepareStatementRequest back = TPrepareStatementRequest::Unpack(reader, version);
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_EQ(back.SQLText, prepare.SQLText);
        EXPECT_EQ(back.MaxNumOfRows, 12);
        // Older peers place errors without the offsets.
        EXPECT_EQ(back.LineOffset, version == kWireEngineVersion ? 3 : 1);
        EXPECT_EQ(back.ColumnOffset, version == kWireEngineVersion ? 5 : 1);
    }

    TExecuteStatementRequest execute;
    execute.Statement = 3;
    // Set and unset flags are mixed, so a flag read one place too early or too late shows up
    // below.
    execute.GenPlan = true;
    execute.SendLog = true;
    // FirstRows stays 0, so no trailing item is written and the reader has to accept the body's
    // end after SendLog.
    const std::vector<uint8_t> body =
        Packed([&](TWireItemWriter& w) { execute.Pack(w, kWireEngineVersion); });
    TWireItemReader reader(body);
    const TExecuteStatementRequest back = TExecuteStatementRequest::Unpack(reader, kWireEngineVersion);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_TRUE(back.GenPlan && back.SendLog && !back.SendProgress && !back.SendDataLost);

    // The text's stated length must be its item's.
    for (const int32_t stated : {-1, 3, 100}) {
        // The text has 8 bytes. A stated -1 fails the range check, 3 is too small a bound for it,
        // and 100 passes as a bound but is not the text's size.
        const std::vector<uint8_t> broken = Packed([&](TWireItemWriter& w) {
            w.PackInt32(1);
            w.PackInt32(stated);
            w.PackString("select 1");
            // The remaining items are well formed, so the stated length is the only reason for a
            // refusal.
            w.PackBool(false);
            w.PackInt32(-1);
            w.PackInt32(1);
            w.PackInt32(1);
        });
        EXPECT_EQ(CodeOf([&] {
                      TWireItemReader r(broken);
                      TPrepareStatementRequest::Unpack(r, kWireEngineVersion);
                  }),
                  VELQOR_UNCOMPRESS)
            << stated;
    }
}

// Reads Body back with Read, checks the reader at the end and the bytes
// packed again with Pack, then that every shorter body is refused with 15002.
template <class T>
T ReadBack(const std::vector<uint8_t>& Body, const std::function<T(TWireItemReader&)>& Read,
           const std::function<void(const T&, TWireItemWriter&)>& Pack) {
    TWireItemReader reader(Body);
    T back = Read(reader);
    EXPECT_TRUE(reader.AtEnd());
    // Comparing the bytes also covers members that the callers do not compare one by one. It needs
    // a Pack that depends only on what Unpack restores.
    EXPECT_EQ(Packed([&](TWireItemWriter& w) { Pack(back, w); }), Body);
    // The cuts run from the empty body to one byte short of the whole. This suits only bodies
    // without an optional tail: an execute reply with first records, cut just before their count,
    // would be read as a reply without them.
    for (size_t size = 0; size < Body.size(); ++size) {
        EXPECT_EQ(CodeOf([&] {
                      TWireItemReader cut(std::span<const uint8_t>(Body.data(), size));
                      Read(cut);
                  }),
                  VELQOR_UNCOMPRESS)
            << "cut to " << size << " of " << Body.size();
    }
    return back;
}

TFieldDefinition Field(uint16_t Number, const char* Name, uint8_t Type, uint16_t Size) {
    TFieldDefinition field;
    field.FieldNum = Number;
    field.FieldName = Name;
    field.DataType = Type;
    field.DataSize = Size;
    return field;
}

TEST(WireStatementRequests, RepliesReadBackWhatWasSentAtEveryVersion) {
    // The bookmarks sent have this size, and the execute reply's reader is given it, since it
    // refuses a state with a bookmark of another size.
    constexpr size_t kBookmarkSize = 12;
    // Peers on each side of the gates of the replies.
    for (const int64_t version :
         {kWireEngineVersion, int64_t(42300), int64_t(41000), int64_t(40500), int64_t(40300)}) {
        // Each version below the newest falls under one more gate: 42300 loses the live result's
        // handle, 41000 the plan, 40500 the transaction's tables and 40300 the parameter count.
        SCOPED_TRACE(version);
        const auto create = ReadBack<TCreateStatementReply>(
            Packed([&](TWireItemWriter& w) { TCreateStatementReply{41}.Pack(w, version); }),
            [&](TWireItemReader& r) { return TCreateStatementReply::Unpack(r, version); },
            [&](const TCreateStatementReply& q, TWireItemWriter& w) { q.Pack(w, version); });
        EXPECT_EQ(create.Statement, 41);

        // A live SELECT result without every column, and any other statement.
        TPrepareStatementReply live;
        // SelectAllColumns stays false; together with IsLiveResult that is what makes Pack send
        // the fields.
        live.StatementType = estSelect;
        live.IsLiveResult = true;
        live.InPlaceResult = true;
        live.ParametersCount = 2;
        live.Result.DatabaseName = "Frota";
        live.Result.DatabaseHandle = 6;
        live.Result.Block = {17, "Viagens", true, false, true, true};
        live.Result.Open.State.RecordCount = 3;
        live.Result.Open.State.Bookmark.assign(kBookmarkSize, 0xB0);
        live.Result.Open.IndexPos = 2;
        live.Result.Fields.push_back({Field(1, "Placa", dtString, 8), nullptr});
        live.Result.Fields.push_back({Field(2, "Km", dtInteger, 4), nullptr});
        // This one takes the short path that ends with the table name. Its Result keeps the
        // defaults, so the comparisons of Result below hold for both replies.
        TPrepareStatementReply insert;
        insert.StatementType = estInsert;
        insert.ParametersCount = 1;
        insert.TableName = "Abastecimentos";
        for (const TPrepareStatementReply* sent : {&live, &insert}) {
            const auto back = ReadBack<TPrepareStatementReply>(
                Packed([&](TWireItemWriter& w) { sent->Pack(w, version); }),
                [&](TWireItemReader& r) { return TPrepareStatementReply::Unpack(r, version); },
                [&](const TPrepareStatementReply& q, TWireItemWriter& w) { q.Pack(w, version); });
            EXPECT_EQ(back.StatementType, sent->StatementType);
            EXPECT_EQ(back.InPlaceResult, sent->InPlaceResult);
            EXPECT_EQ(back.TableName, sent->TableName);
            // The count is known after 4.03, not from it: 40500 brings back 2 for the SELECT, and
            // 40300 leaves the default 0.
            EXPECT_EQ(back.ParametersCount, version > 40300 ? sent->ParametersCount : 0);
            EXPECT_EQ(back.Result.DatabaseName, sent->Result.DatabaseName);
            // At 42300 the handle 6 is not sent and reads as 0, while the database's name still
            // arrives.
            EXPECT_EQ(back.Result.DatabaseHandle, version >= 42400 ? sent->Result.DatabaseHandle : 0);
            EXPECT_EQ(back.Result.Block, sent->Result.Block);
            EXPECT_FALSE(back.Result.Open.Table.has_value());
            EXPECT_EQ(back.Result.Open.State, sent->Result.Open.State);
            EXPECT_EQ(back.Result.Open.IndexPos, sent->Result.Open.IndexPos);
            // This must be an ASSERT, which leaves the test at once: the loop below indexes both
            // lists by the size of one.
            ASSERT_EQ(back.Result.Fields.size(), sent->Result.Fields.size());
            for (size_t i = 0; i < back.Result.Fields.size(); ++i)
                EXPECT_EQ(back.Result.Fields[i].Definition.FieldName,
                          sent->Result.Fields[i].Definition.FieldName);
        }

        // An execution's reply: the plan when asked for (from 4.11), a
        // SELECT's state, a started transaction's tables (from 4.06).
        TExecuteStatementReply executed;
        // The same full reply is sent for each statement type, so the checks below also show that
        // Pack leaves out the parts that do not belong to the type.
        executed.ExecutionTime = 0.125;
        executed.RowsAffected = 7;
        executed.PlanText = "Varredura de Viagens";
        executed.State.RecordCount = 7;
        executed.State.Bookmark.assign(kBookmarkSize, 0x5A);
        executed.Tables = {"Viagens", "Multas"};
        for (const uint8_t type : {uint8_t(estSelect), uint8_t(estStartTransaction), uint8_t(estInsert)}) {
            for (const bool plan : {true, false}) {
                SCOPED_TRACE(std::to_string(type) + (plan ? " with plan" : ""));
                const auto back = ReadBack<TExecuteStatementReply>(
                    Packed([&](TWireItemWriter& w) { executed.Pack(w, version, type, plan); }),
                    [&](TWireItemReader& r) {
                        // FirstRows is left at its default 0, so the reader does not look for
                        // records after the cursor state.
                        return TExecuteStatementReply::Unpack(r, version, type, plan, kBookmarkSize);
                    },
                    [&](const TExecuteStatementReply& q, TWireItemWriter& w) {
                        q.Pack(w, version, type, plan);
                    });
                EXPECT_EQ(back.RowsAffected, 7);
                // The plan needs both the request's flag and a peer from 4.11; at 41000 it is
                // missing even when asked for.
                EXPECT_EQ(back.PlanText, plan && version >= 41100 ? executed.PlanText : "");
                EXPECT_EQ(back.State, type == estSelect ? executed.State : TCursorStateBlock{});
                // Both tables come back only for a started transaction and from 4.06; in the other
                // cases the list stays empty.
                EXPECT_EQ(back.Tables.size(), type == estStartTransaction && version >= 40600 ? 2u : 0u);
            }
        }
    }
}

TEST(WireStatementRequests, RepliesWithLyingSizesAreRefused) {
    const int64_t v = kWireEngineVersion;
    // A plan whose stated length is not its text's.
    for (const int32_t stated : {-1, 3, 100}) {
        const std::vector<uint8_t> broken = Packed([&](TWireItemWriter& w) {
            // The execution time and the row count precede the plan, so they are packed first for
            // the reader to reach the stated length.
            w.PackDouble(0);
            w.PackInt32(0);
            w.PackInt32(stated);
            // This text has 5 bytes, so none of the stated lengths is its own.
            w.PackString("Plano");
        });
        EXPECT_EQ(CodeOf([&] {
                      TWireItemReader r(broken);
                      // An INSERT has nothing after its plan, so the refusal can only come from
                      // the plan's length or text. The bookmark size 0 is not used for this type.
                      TExecuteStatementReply::Unpack(r, v, estInsert, true, 0);
                  }),
                  VELQOR_UNCOMPRESS)
            << stated;
    }
    // A state whose bookmark is not the result's size, and a transaction
    // naming more tables than any may.
    TExecuteStatementReply executed;
    // The state carries a bookmark of 8 bytes, while the reader below is told that the result's
    // bookmarks have 12.
    executed.State.Bookmark.assign(8, 1);
    const std::vector<uint8_t> state =
        Packed([&](TWireItemWriter& w) { executed.Pack(w, v, estSelect, false); });
    EXPECT_EQ(CodeOf([&] {
                  TWireItemReader r(state);
                  TExecuteStatementReply::Unpack(r, v, estSelect, false, 12);
              }),
              VELQOR_UNCOMPRESS);
    const std::vector<uint8_t> tables = Packed([&](TWireItemWriter& w) {
        w.PackDouble(0);
        w.PackInt32(0);
        // One more than the limit, 4097, is refused as a count; no names are packed after it.
        w.PackInt32(kMaxWireTransactionTables + 1);
    });
    EXPECT_EQ(CodeOf([&] {
                  TWireItemReader r(tables);
                  TExecuteStatementReply::Unpack(r, v, estStartTransaction, false, 0);
              }),
              VELQOR_UNCOMPRESS);
}

} // namespace
} // namespace velqor
