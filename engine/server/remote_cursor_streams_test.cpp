// Table streams, the server's callbacks while they load, and the text
// index's parameters of a remote cursor, each against a local cursor over a
// twin table.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/test_blob_table.h"
#include "engine/server/test_remote_twins.h"
#include "engine/server/test_remote_world.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

// Moves whole tables and cached changes through byte streams on a remote cursor, and searches text
// with it, holding the outcome to that of a local cursor. Both fixtures build their twin tables in
// SetUp, and the tests open cursors on them through the fixture's open methods. AppendVehicle
// fills the vehicle tables and Rows reads them back, blob included, so two tables can be compared
// whole. THeard collects what the hooks are told and has to be registered before the load that
// reports to it.
constexpr int kRows = 5;
constexpr uint16_t kNota = 3;

void AppendVehicle(TDataCursor& C, int I) {
    std::vector<uint8_t> record = testing::VehicleRecord(C, "ABC" + std::to_string(I), I * 100);
    // Length and filler differ from row to row: row 2 gets 600 bytes of 'c' and row 5 gets 1500 of
    // 'f', so a swapped or shortened blob shows up in a comparison.
    testing::PutValue(C, record.data(), kNota, testing::TBytes(size_t(I * 300), uint8_t('a' + I)));
    C.AppendRecord(record.data(), true, true, false, false, false);
    // The record buffer still refers to its blob after the append, so the blob is released before
    // the buffer goes.
    C.FreeBlob(kNota, record.data(), false, false);
}

struct TRow {
    int32_t Km = 0;
    testing::TBytes Nota;
    bool operator==(const TRow&) const = default;
};

// Reads from the start until a result other than 0, so the cursor loses its earlier place and ends
// past the last record.
std::vector<TRow> Rows(TDataCursor& C) {
    std::vector<TRow> rows;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0) {
        uint8_t km[4] = {};
        bool blank = false;
        C.Layout().GetField(2, record.data(), km, blank);
        rows.push_back({GetLE<int32_t>(km), testing::ReadValue(C, record.data(), kNota)});
    }
    return rows;
}

// Position counts from 1 in the cursor's current order. A failing ASSERT leaves only this
// function: the calling test goes on with the failure recorded.
void SetKmAt(TDataCursor& C, int Position, int32_t Km) {
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    for (int i = 0; i < Position; ++i)
        ASSERT_EQ(C.GetNextRecord(record.data()), 0);
    // Reads the record again with a lock, so no other session can change it before ModifyRecord
    // writes it.
    ASSERT_EQ(C.GetCurrentRecord(record.data(), true), 0);
    uint8_t km[4];
    PutLE(km, Km);
    C.Layout().PutField(2, record.data(), km);
    C.ModifyRecord(record.data(), true, true, false);
}

// What a cursor's hooks were told.
struct THeard {
    std::vector<uint16_t> Percents;
    std::vector<std::string> Errors;
    std::vector<int32_t> RecordNumbers;
    std::vector<uint8_t> Responses;
    size_t Asked = 0;
    static bool Progress(void* Data, uint16_t Percent) {
        static_cast<THeard*>(Data)->Percents.push_back(Percent);
        return true;
    }
    static bool CacheError(void* Data, int32_t RecordNumber, uint16_t, uint8_t*, uint8_t*,
                           const std::exception& E, uint8_t, bool, uint8_t& Response) {
        auto& heard = *static_cast<THeard*>(Data);
        heard.RecordNumbers.push_back(RecordNumber);
        heard.Errors.push_back(E.what());
        // Answers are given in turn and start over at the end, so {3} answers 3 each time.
        // Responses must not be empty when this hook runs, as the remainder by zero is undefined.
        Response = heard.Responses[heard.Asked++ % heard.Responses.size()];
        return true;
    }
};

class RemoteCursorStreams : public testing::RemoteTwins {
  protected:
    void SetUp() override {
        SetUpTwins("Veiculos", testing::VehicleTable(true), [](TDataCursor& C) {
            for (int i = 1; i <= kRows; ++i)
                AppendVehicle(C, i);
        });
    }
};

TEST_F(RemoteCursorStreams, ASavedStreamIsTheTwinsAndLoadsBackAlike) {
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote();
    // A second table on each side to load into.
    TDataSession& serverTables = *server.StartDataSession();
    TDataDirectory* stored = serverTables.OpenDataDirectory("Tabelas", folder / "dados", false, false, true);
    for (const uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        std::vector<uint8_t> fromLocal, fromRemote;
        local.SaveToStream(fromLocal, mode, false);
        remote.SaveToStream(fromRemote, mode, true);
        EXPECT_EQ(fromRemote, fromLocal);

        const std::string copy = "Copia" + std::to_string(mode);
        testing::CreateTable(*localDatabase, copy, testing::VehicleTable(true));
        testing::CreateTable(*stored, copy, testing::VehicleTable(true));
        // The open methods go by this name. It is switched just long enough to open both copies
        // and then put back.
        tableName = copy;
        TDataCursor& localCopy = OpenLocal();
        TDataCursor& remoteCopy = OpenRemote();
        tableName = "Veiculos";
        THeard localHeard, remoteHeard;
        localCopy.SetProgressCallback(&localHeard, &THeard::Progress);
        remoteCopy.SetProgressCallback(&remoteHeard, &THeard::Progress);
        localCopy.LoadFromStream(fromLocal.data(), int32_t(fromLocal.size()), mode, true, false);
        remoteCopy.LoadFromStream(fromRemote.data(), int32_t(fromRemote.size()), mode, true, false);
        EXPECT_EQ(Rows(remoteCopy), Rows(localCopy));
        EXPECT_EQ(Rows(remoteCopy).size(), size_t(kRows));
        EXPECT_EQ(remoteCopy.RecordCount(), kRows);
        // The server's progress reaches the remote cursor's hook.
        EXPECT_FALSE(remoteHeard.Percents.empty());
        // Equal lists prove something only because the check before this one rules out that the
        // remote list is empty.
        EXPECT_EQ(remoteHeard.Percents, localHeard.Percents);
    }
    // An empty stream sends nothing and loads nothing.
    const int32_t before = remote.RecordCount();
    remote.LoadFromStream(nullptr, 0, 0, false, false);
    EXPECT_EQ(remote.RecordCount(), before);
}

TEST_F(RemoteCursorStreams, ACachedChangeThatFailsAsksTheCursorsHandler) {
    // The same cached copy applied to each twin after another session
    // changed its second record: each cursor's handler is asked about that
    // record and skips it, and the change after it is applied.
    auto story = [&](TDataCursor& Target, TDataCursor& Other, TDataCursor& Source) {
        // After these two writes the copy starts from km 200 and 300, the values that its own
        // edits turn into 222 and 333.
        SetKmAt(Source, 2, 200);
        SetKmAt(Source, 3, 300);
        TDataCursor* copy = Source.GetCachedUpdatesCursor();
        EXPECT_NE(copy, nullptr);
        SetKmAt(*copy, 2, 222);
        SetKmAt(*copy, 3, 333);
        std::vector<uint8_t> stream;
        copy->SaveToStream(stream, 2, false);
        // Comes after the stream is saved, so the cached change of record 2 still expects km 200
        // and meets 2000, while the change of record 3 meets what it expects.
        SetKmAt(Other, 2, 2000);
        THeard heard;
        heard.Responses = {3};
        Target.SetCacheErrorCallback(&heard, &THeard::CacheError);
        const uint16_t code = testing::EngineErrorOf(
            [&] { Target.LoadFromStream(stream.data(), int32_t(stream.size()), 2, false, true); });
        std::vector<int32_t> kms;
        for (const TRow& row : Rows(Target))
            kms.push_back(row.Km);
        // Packed into one value so that a single comparison covers the code, the records asked
        // about, the resulting kms and the number of errors.
        return std::make_tuple(code, heard.RecordNumbers, kms, heard.Errors.size());
    };
    // The cached copy is taken from a local cursor of each twin (the twins
    // hold the same records under the same numbers).
    TDataCursor& localSource = OpenLocal();
    const auto locally = story(OpenLocal(), OpenLocalOther(), localSource);
    TDataSession& serverTables = *server.StartDataSession();
    TDataDirectory* stored = serverTables.OpenDataDirectory("Tabelas", folder / "dados", false, false, true);
    TDataCursor& remoteSource = OpenIn(*stored);
    const auto remotely = story(OpenRemote(), OpenRemote(nullptr, 1, 1), remoteSource);
    EXPECT_EQ(remotely, locally);
    EXPECT_EQ(std::get<0>(remotely), 0);
    EXPECT_EQ(std::get<1>(remotely), (std::vector<int32_t>{2}));
    // Record 2 keeps the other session's 2000 because its change was skipped, and record 3 takes
    // 333. The load still ends with code 0, since the handler answered the conflict.
    EXPECT_EQ(std::get<2>(remotely), (std::vector<int32_t>{100, 2000, 333, 400, 500}));
}

// Two text-indexed fields and a key, as a search needs them.
TCursorCreateParams TextTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {testing::Field(1, "Titulo", dtString, 40),
                                     testing::Field(2, "Km", dtInteger, 0)};
    // The slots must exist before they are filled: the text index has a fixed place, TextIndexPos,
    // which is written by position below.
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {2}, 0);
    params.Table.IndexDefinitions[TextIndexPos].KeyFields[0] = 1;
    params.TextIndexStopWords = std::vector<std::string>{"DA", "DE"};
    return params;
}

class RemoteCursorText : public testing::RemoteTwins {
  protected:
    // No function to fill the tables is given, as the searches below run on values passed in and
    // not on stored records.
    void SetUp() override { SetUpTwins("Textos", TextTable(), {}); }
};

TEST_F(RemoteCursorText, SearchesUseTheServersTextIndexParameters) {
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote(&counter);
    const std::vector<std::pair<std::string, std::string>> searches{
        {"troca de oleo", "OLEO"},    {"troca de oleo", "DE"},
        {"troca de oleo", "TROC*"},   {"revisao da frota", "FROTA REVISAO"},
        {"revisao da frota", "PNEU"}, {"", "OLEO"},
    };
    // Drops what opening the cursor sent, so the count at the end covers the searches alone.
    counter.Codes.clear();
    for (const auto& [value, words] : searches) {
        SCOPED_TRACE(value + " / " + words);
        const auto* bytes = reinterpret_cast<const uint8_t*>(value.c_str());
        // Includes the terminating zero: 13 characters of "troca de oleo" make 14, the size
        // written out in the last two checks. The empty value still passes one byte.
        const int32_t size = int32_t(value.size() + 1);
        EXPECT_EQ(remote.TextSearch(1, "Titulo", words, bytes, size),
                  local.TextSearch(1, "Titulo", words, bytes, size));
        EXPECT_EQ(remote.TextOccurs(1, "Titulo", words, bytes, size),
                  local.TextOccurs(1, "Titulo", words, bytes, size));
    }
    EXPECT_TRUE(
        remote.TextSearch(1, "Titulo", "OLEO", reinterpret_cast<const uint8_t*>("troca de oleo"), 14));
    EXPECT_FALSE(remote.TextSearch(1, "Titulo", "DE", reinterpret_cast<const uint8_t*>("troca de oleo"), 14))
        << "a stop word of the table finds nothing";
    // Loaded once for the open cursor.
    EXPECT_EQ(counter.Count(REQUEST_TEXTINDEXPARAMS), 1u);
}

} // namespace
} // namespace velqor
