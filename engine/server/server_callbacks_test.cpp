/*
 * Checks that callback messages and their answers come back from packing and reading as they went
 * in. OneOfEachType builds one sample message per type; the first test sends each through a framer
 * for several peer versions, and ExpectSame compares the outcome, expecting zero where the peer
 * does not know an item. The other tests pin the exact bytes of one message, the refusal of a
 * wrong record size or an unknown type, and a table of which types ask, how long their answers are
 * and what holds without one. A new callback type needs a sample and a row in that table.
 */
#include "engine/server/server_callbacks.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/server/wire_frame.h"
#include "engine/storage/test_raised_code.h"
#include "engine/storage/wire_versions.h"

namespace velqor {
namespace {

using testing::RaisedCode;

constexpr size_t kRecordSize = 12;

// The index is the type number, so all[cbFilterRecord] is the message of type 1. One more type
// means raising both nines. The fields a type does not use stay at their defaults, which lets
// ExpectSame also notice a value that lands in the wrong field.
std::vector<TServerCallback> OneOfEachType() {
    std::vector<TServerCallback> all(9);
    for (uint16_t type = 0; type < 9; ++type)
        all[type].Type = type;
    const std::vector<uint8_t> record = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    all[cbFilterRecord].Record = record;
    all[cbFilterRecord].RecordNumber = 41;
    all[cbFilterRecord].CursorHandle = 7;
    all[cbProgress].Percent = 35;
    all[cbProgressWithAbort].Percent = 99;
    all[cbProgressWithAbort].Abort = true;
    // The accented letter takes more than one byte in UTF-8, so a length counted in characters
    // would not fit this text.
    all[cbSteppedProgress].Text = "Reconstruindo índices";
    all[cbSteppedProgress].Percent = 50;
    all[cbLogMessage].Text = "Backup concluído";
    all[cbDataLost].Cause = 2;
    all[cbDataLost].Text = "T07_ABAS";
    // StopAsking stays false beside a true Continue, so reading the two items in the wrong order
    // would show.
    all[cbDataLost].Continue = true;
    all[cbProcedureProgress].Text = "Processando";
    all[cbProcedureProgress].Percent = 10;
    all[cbProcedureProgress].Abort = true;
    all[cbCachedUpdateFailed].Record = record;
    // Filled unlike Record, so that a swap of the two records cannot go unnoticed.
    all[cbCachedUpdateFailed].OldRecord = std::vector<uint8_t>(kRecordSize, 0xAA);
    all[cbCachedUpdateFailed].RecordNumber = 3;
    all[cbCachedUpdateFailed].Operation = 2;
    all[cbCachedUpdateFailed].Retrying = true;
    all[cbCachedUpdateFailed].Failure.TableName = "T07_ABAS";
    all[cbCachedUpdateFailed].Failure.Message = "chave duplicada";
    all[cbCachedUpdateFailed].Failure.Line = 5;
    return all;
}

// The arguments are not interchangeable: a is what was read and b what was sent, and the version
// gates apply to b only.
void ExpectSame(const TServerCallback& a, const TServerCallback& b, int64_t peer) {
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.Record, b.Record);
    EXPECT_EQ(a.OldRecord, b.OldRecord);
    EXPECT_EQ(a.RecordNumber, b.RecordNumber);
    // For a peer below the gate the sample's handle 7 is never packed, so the value read must be
    // 0.
    EXPECT_EQ(a.CursorHandle, PeerKnows(peer, TWireGate::FilterCursorHandle) ? b.CursorHandle : 0);
    EXPECT_EQ(a.Percent, b.Percent);
    EXPECT_EQ(a.Abort, b.Abort);
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Cause, b.Cause);
    EXPECT_EQ(a.Continue, b.Continue);
    EXPECT_EQ(a.StopAsking, b.StopAsking);
    EXPECT_EQ(a.Operation, b.Operation);
    EXPECT_EQ(a.Retrying, PeerKnows(peer, TWireGate::CachedUpdateRetrying) && b.Retrying);
    EXPECT_EQ(a.Failure.TableName, b.Failure.TableName);
    EXPECT_EQ(a.Failure.Message, b.Failure.Message);
    // The error body has a gate of its own for the line: the sample's 5 comes back as 0 where the
    // peer does not know it.
    EXPECT_EQ(a.Failure.Line, PeerKnows(peer, TWireGate::ErrorLineColumn) ? b.Failure.Line : 0);
}

TEST(ServerCallbacks, EachTypeTravelsInAReplyOf11284AndReadsBackForEveryPeer) {
    TDataEngine engine;
    TWireFramer framer(engine);
    // The peers lie around the versions the header gives for the gated items, 4.19 for Retrying
    // and 4.40 for CursorHandle, so both the short and the long layouts are read.
    for (int64_t peer : {int64_t{41800}, int64_t{41900}, int64_t{43900}, kWireEngineVersion}) {
        for (const TServerCallback& callback : OneOfEachType()) {
            SCOPED_TRACE(::testing::Message() << "type " << callback.Type << " peer " << peer);
            std::vector<uint8_t> message;
            TWireFramer::BeginPack(message);
            TWireItemWriter writer(message);
            PackServerCallback(writer, callback, peer);
            framer.EndPack(message, VELQOR_REMOTECALLBACK, {TWireSide::Server, 6, peer, nullptr});
            TUnpackedMessage read;
            framer.BeginUnpack(message, nullptr, kWireDefaultLimit, read);
            EXPECT_EQ(read.Header.Code, VELQOR_REMOTECALLBACK);
            auto items = read.Items();
            ExpectSame(UnpackServerCallback(items, peer, kRecordSize), callback, peer);
            // Catches an item that was packed but never read, which comparing the fields alone
            // would miss.
            EXPECT_TRUE(items.AtEnd());
        }
    }
}

TEST(ServerCallbacks, TheFilterRecordCallbackHasItsItemsInOrder) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    PackServerCallback(writer, OneOfEachType()[cbFilterRecord], kWireEngineVersion);
    // Each item is a four-byte length, low byte first, and then its data: 2 and the type word 1,
    // 12 and the record, 4 and the record number 41, 4 and the cursor handle 7. That makes 6 + 16
    // + 8 + 8 = 38 bytes.
    std::vector<uint8_t> expected = {2,  0,  0,  0, 1, 0, 12, 0,  0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                     10, 11, 12, 4, 0, 0, 0,  41, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(body, expected);
}

TEST(ServerCallbacks, ARecordOfAnotherSizeOrAnUnknownTypeIsRefused) {
    // One byte too few and one too many: the message holds records of 12 bytes and is read as if
    // they had 11 or 13.
    for (size_t recordSize : {kRecordSize - 1, kRecordSize + 1}) {
        std::vector<uint8_t> body;
        TWireItemWriter writer(body);
        PackServerCallback(writer, OneOfEachType()[cbCachedUpdateFailed], kWireEngineVersion);
        TWireItemReader reader(body);
        EXPECT_EQ(RaisedCode([&] { UnpackServerCallback(reader, kWireEngineVersion, recordSize); }),
                  VELQOR_UNCOMPRESS);
    }
    std::vector<uint8_t> body;
    // Nine is the first number after the last type. The type word is enough, because the refusal
    // comes before any further item is read.
    TWireItemWriter(body).PackWord(9);
    TWireItemReader reader(body);
    EXPECT_EQ(RaisedCode([&] { UnpackServerCallback(reader, kWireEngineVersion, kRecordSize); }),
              VELQOR_UNCOMPRESS);
}

TEST(ServerCallbacks, AnswersOfRequest780AndTheDefaultsWithoutOne) {
    struct Case {
        uint16_t type;
        bool wanted;
        size_t answerBytes;
        bool defaultAbort;
    };
    // An answer item of one byte takes 5 bytes with its length, so cbDataLost with two items takes
    // 10 and the types that ask nothing take 0.
    const Case cases[] = {
        {cbPassword, true, 5, false},           {cbFilterRecord, true, 5, false},
        {cbProgress, false, 0, false},          {cbProgressWithAbort, true, 5, true},
        {cbSteppedProgress, false, 0, false},   {cbLogMessage, false, 0, false},
        {cbDataLost, true, 10, false},          {cbProcedureProgress, true, 5, true},
        {cbCachedUpdateFailed, true, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CallbackWantsAnswer(c.type), c.wanted);
        EXPECT_EQ(DefaultCallbackAnswer(c.type).Flag, c.defaultAbort);
        EXPECT_FALSE(DefaultCallbackAnswer(c.type).Continue);
        EXPECT_EQ(DefaultCallbackAnswer(c.type).Response, 0);
        // Every field is set, so the checks below show which ones the type carries; the rest must
        // come back as defaults.
        const TCallbackAnswer answer{true, true, true, 2};
        std::vector<uint8_t> body;
        TWireItemWriter writer(body);
        PackCallbackAnswer(writer, c.type, answer);
        EXPECT_EQ(body.size(), c.answerBytes);
        TWireItemReader reader(body);
        const TCallbackAnswer back = UnpackCallbackAnswer(reader, c.type);
        EXPECT_TRUE(reader.AtEnd());
        // Flag survives for types 0, 1, 3 and 7, which are the asking types less the two that
        // answer with other fields.
        EXPECT_EQ(back.Flag, c.type != cbDataLost && c.type != cbCachedUpdateFailed && c.wanted);
        EXPECT_EQ(back.Continue && back.StopAsking, c.type == cbDataLost);
        EXPECT_EQ(back.Response, c.type == cbCachedUpdateFailed ? 2 : 0);
    }
}

} // namespace
} // namespace velqor
