/*
 * Checks the private copy a cursor makes of its records: changes made on the copy must show in its
 * own views, reach the table when applied, and meet a scripted answer when they fail. The fixture
 * builds a ten-record table, and the tests change the copy, the table or both through small
 * helpers that find records by Km. Conflicts come from a second cursor that changes the table
 * after the copy was filled, so the order of filling, changing and applying matters. Results are
 * read back as Km and Litros pairs in Km order, which lets a row's position identify its record.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/cursor/cached_updates.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/table_stream_format.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"

namespace velqor {
namespace {

using testing::Append;
using testing::FuellingRecord;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;

constexpr const char* TableName = "T06_ABAST";

// Gives each test a new table in its own folder, with one cursor already open on it. Record i has
// plate "P" plus i, Km i * 10 and Litros i, so Km 30 is in slot 3 with plate P3 and Litros 3.
class CachedUpdatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = std::make_unique<TableWorld>(folder.Path());
        testing::CreateTable(*world->directory, TableName, testing::FuellingTable());
        table = Open();
        // Slots 1..10 hold Km 10..100.
        for (int32_t i = 1; i <= 10; ++i)
            Append(*table, "P" + std::to_string(i), i * 10, i);
    }
    // Triggers registered by a test may point at its local variables, so the hook is cleared here
    // even when the test ended early.
    void TearDown() override { world->engine.Hooks().SetTriggerCallback(nullptr, nullptr); }

    // Each call gives an independent cursor on the same table, which lets a test play a second
    // user changing records behind the first one's back.
    std::unique_ptr<TDataCursor> Open() {
        auto cursor = NewCursor(*world->directory, TableName);
        cursor->OpenCursor();
        cursor->SetIndexPos(0);
        return cursor;
    }
    // Moves the cursor to the record with this Km and leaves index 0 active. The index is chosen
    // before GetKeyValues because the key is built for the active index; plate and Litros can stay
    // blank as the search is by Km alone.
    static void GoToKm(TDataCursor& Cursor, int32_t Km) {
        auto key = FuellingRecord(Cursor, "", Km, 0);
        std::vector<uint8_t> k(MaxKeyBufferSize);
        Cursor.SetIndexPos(0);
        Cursor.GetKeyValues(key.data(), k.data());
        ASSERT_TRUE(Cursor.FindKey(k.data(), false, false)) << Km;
    }
    // Reads the whole record and replaces only field 3, so plate and Km are written back
    // unchanged. The cursor is left on index 0.
    static void SetLitros(TDataCursor& Cursor, int32_t Km, int32_t Litros) {
        GoToKm(Cursor, Km);
        std::vector<uint8_t> record(Cursor.RecordSize());
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
        uint8_t value[4];
        PutLE<int32_t>(value, Litros);
        Cursor.Layout().PutField(3, record.data(), value);
        Cursor.ModifyRecord(record.data(), true, true, false);
    }
    static void Delete(TDataCursor& Cursor, int32_t Km) {
        GoToKm(Cursor, Km);
        std::vector<uint8_t> record(Cursor.RecordSize());
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
        Cursor.DeleteRecord(record.data(), true);
    }
    // Km -> Litros of every record, in key order.
    static std::vector<std::pair<int32_t, int32_t>> Contents(TDataCursor& Cursor) {
        // Walking index 0 gives rows by Km: with the starting records, rows[4] is Km 50. The walk
        // moves the cursor, so a caller that needs its old position or index must set them again.
        std::vector<std::pair<int32_t, int32_t>> rows;
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.SetIndexPos(0);
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            uint8_t km[4], litros[4];
            bool blank = true;
            Cursor.Layout().GetField(2, record.data(), km, blank);
            Cursor.Layout().GetField(3, record.data(), litros, blank);
            rows.emplace_back(GetLE<int32_t>(km), GetLE<int32_t>(litros));
        }
        return rows;
    }

    // Members are destroyed in reverse order, so the cursor goes before the world it was opened
    // in, and the world before its folder. Keep this declaration order.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
    std::unique_ptr<TDataCursor> table;
};

TEST_F(CachedUpdatesTest, ChangedDeletedAndNewRecordsOfTheCopyReachTheTable) {
    TDataCursor* copy = table->GetCachedUpdatesCursor();
    ASSERT_NE(copy, nullptr);
    // The copy must start out equal to the table, or the differences found later would not come
    // from the changes below.
    EXPECT_EQ(Contents(*copy), Contents(*table));
    SetLitros(*copy, 50, 99);
    Delete(*copy, 90);
    auto added = FuellingRecord(*copy, "NOVO", 500, 5);
    copy->AppendRecord(added.data(), true, true, false, false, false);

    // The copy's changes as a stream: record 5 changed, 9 deleted, one new.
    std::vector<uint8_t> stream;
    copy->SaveToStream(stream, StreamModeChanges, false);
    TCursorContext context;
    TStreamReader in(context, stream);
    int64_t version = 0;
    std::vector<TStreamField> fields;
    in.Header(&world->engine, version, fields);
    std::vector<std::pair<int32_t, uint8_t>> headers;
    std::vector<uint8_t> record(copy->RecordSize());
    while (in.Left() > 0) {
        TStreamRecordHeader header;
        in.RecordHeader(version, header);
        headers.emplace_back(header.RecordNo, header.Status);
        // Skips the values, 22 bytes: an 11-byte plate and two 4-byte numbers, each with one byte
        // ahead of it. A wrong width would make the next header be read from the middle of a
        // record.
        in.Take(1 + 11 + 1 + 4 + 1 + 4, "values");
    }
    // Numbers are those of the source table, so the added record carries 0. Changed and added
    // records share status 3 and are told apart by that number; the deleted one has status 1.
    EXPECT_EQ(headers, (std::vector<std::pair<int32_t, uint8_t>>{{5, 3}, {9, 1}, {0, 3}}));

    copy->ApplyCachedUpdatesToCursor(*table, false);
    auto rows = Contents(*table);
    // One record deleted and one added leaves ten. Without Km 90, Km 100 moves up to rows[8] and
    // the new Km 500 comes last.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[4], std::make_pair(50, 99));
    EXPECT_EQ(rows[8], std::make_pair(100, 10)); // 90 is gone
    EXPECT_EQ(rows[9], std::make_pair(500, 5));
    testing::VerifyTable(*table);
}

// The records the copy changed or added carry the cached status; they are
// records like the others in every order and under filters and ranges,
// only the deleted one is gone.
TEST_F(CachedUpdatesTest, TheCopysOwnChangesAreSeenInEveryView) {
    TDataCursor* copy = table->GetCachedUpdatesCursor();
    ASSERT_NE(copy, nullptr);
    SetLitros(*copy, 50, 99);
    Delete(*copy, 90);
    Append(*copy, "NOVO", 500, 5);
    // One way of viewing the copy: a null filter or an empty range means none is set, and kms
    // lists the records expected in forward order.
    struct Case {
        const char* what;
        uint8_t indexPos;
        const char* filter;
        std::vector<int32_t> range; // Km from, to
        std::vector<int32_t> kms;
    };
    // By litres, Km 500 with 5 falls between Km 40 with 4 and Km 60 with 6, while Km 50 with 99
    // goes last. In physical order the new record follows slot 10 and does not take the slot Km 90
    // left.
    const std::vector<Case> cases = {
        {"primary index", 0, nullptr, {}, {10, 20, 30, 40, 50, 60, 70, 80, 100, 500}},
        {"index on the litres", 2, nullptr, {}, {10, 20, 30, 40, 500, 60, 70, 80, 100, 50}},
        {"physical order",
         TDataCursor::PhysicalIndexPos,
         nullptr,
         {},
         {10, 20, 30, 40, 50, 60, 70, 80, 100, 500}},
        {"filter", 0, "Litros >= 5", {}, {50, 60, 70, 80, 100, 500}},
        {"filter in physical order",
         TDataCursor::PhysicalIndexPos,
         "Litros >= 5",
         {},
         {50, 60, 70, 80, 100, 500}},
        {"range", 0, nullptr, {40, 60}, {40, 50, 60}},
    };
    std::vector<uint8_t> record(copy->RecordSize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        copy->SetIndexPos(c.indexPos);
        int32_t filter = 0;
        if (c.filter != nullptr) {
            copy->AddFilter(nullptr, c.filter, nullptr, true, nullptr, false, false, false, false, filter);
            copy->ActivateFilter(filter);
        }
        if (!c.range.empty()) {
            // Both ends belong to the range: from 40 to 60 the records 40, 50 and 60 are expected.
            const auto low = FuellingRecord(*copy, "", c.range[0], 0);
            const auto high = FuellingRecord(*copy, "", c.range[1], 0);
            copy->SetRange(false, low.data(), 1, high.data(), 1);
        }
        std::vector<int32_t> forward, backward;
        copy->SetToBegin();
        while (copy->GetNextRecord(record.data()) == 0) {
            uint8_t km[4];
            bool blank = true;
            copy->Layout().GetField(2, record.data(), km, blank);
            forward.push_back(GetLE<int32_t>(km));
        }
        copy->SetToEnd();
        while (copy->GetPriorRecord(record.data()) == 0) {
            uint8_t km[4];
            bool blank = true;
            copy->Layout().GetField(2, record.data(), km, blank);
            // Inserting at the front turns the backward walk round, so both directions can be
            // compared with the same list.
            backward.insert(backward.begin(), GetLE<int32_t>(km));
        }
        EXPECT_EQ(forward, c.kms);
        EXPECT_EQ(backward, c.kms);
        if (c.indexPos != TDataCursor::PhysicalIndexPos || c.filter != nullptr) {
            EXPECT_EQ(copy->RecordCount(), int32_t(c.kms.size()));
        }
        // The same copy serves all the cases, so a filter or range left in place would narrow the
        // next view.
        if (filter != 0) copy->DropFilter(filter);
        if (!c.range.empty()) copy->ResetRange();
    }
}

// A range walked on an index whose key the copy changed: a record whose
// key left the range is not shown, one whose key came into it is, in both
// directions.
TEST_F(CachedUpdatesTest, ARangeOnAChangedKeyShowsTheRecordsByTheirNewKeys) {
    TDataCursor* copy = table->GetCachedUpdatesCursor();
    ASSERT_NE(copy, nullptr);
    // Km 50 goes from 5 to 99 litres and Km 90 from 9 to 5, so they trade places in the range 4 to
    // 6 set below.
    SetLitros(*copy, 50, 99); // out of the range
    SetLitros(*copy, 90, 5);  // into it
    copy->SetIndexPos(2);
    const auto low = FuellingRecord(*copy, "", 0, 4);
    const auto high = FuellingRecord(*copy, "", 0, 6);
    copy->SetRange(false, low.data(), 1, high.data(), 1);
    std::vector<uint8_t> record(copy->RecordSize());
    // Reads Km from the shared record buffer, so it must be called after a successful read and
    // before the next one.
    const auto km = [&] {
        uint8_t value[4];
        bool blank = true;
        copy->Layout().GetField(2, record.data(), value, blank);
        return GetLE<int32_t>(value);
    };
    std::vector<int32_t> forward, backward;
    copy->SetToBegin();
    while (copy->GetNextRecord(record.data()) == 0)
        forward.push_back(km());
    copy->SetToEnd();
    while (copy->GetPriorRecord(record.data()) == 0)
        backward.insert(backward.begin(), km());
    // The order is by litres, not Km: 40 has 4, 90 now has 5 and 60 has 6.
    const std::vector<int32_t> expected = {40, 90, 60};
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    copy->ResetRange();
}

TEST_F(CachedUpdatesTest, TheCopyIsMadeOnceAndFilledAgain) {
    TDataCursor* first = table->GetCachedUpdatesCursor();
    auto other = Open();
    // The record is added through another cursor after the first fill, so the eleventh row can
    // only come from filling the copy again.
    Append(*other, "OUTRO", 999, 1);
    TDataCursor* second = table->GetCachedUpdatesCursor();
    EXPECT_EQ(first, second);
    EXPECT_EQ(Contents(*second).size(), 11u);
    // Freeing destroys the copy, so first and second must not be used afterwards. The second call
    // finds no copy and must do nothing.
    TCachedUpdates::FreeCachedUpdates(*table);
    TCachedUpdates::FreeCachedUpdates(*table);
}

// Tells ScriptedCacheError what to answer and records how it was called. Each test passes its
// address as the hook's client data, so it must outlive the apply that uses it.
struct TCacheScript {
    uint8_t Response = 0;
    int32_t Calls = 0;
    bool RetryingSeen = false;
    std::function<void()> OnFirstCall;
    std::vector<uint8_t> Responses; // by call, when given
};

bool ScriptedCacheError(void* Data, int32_t, uint16_t, uint8_t*, uint8_t*, const std::exception&, uint8_t,
                        bool Retrying, uint8_t& Response) {
    auto& script = *static_cast<TCacheScript*>(Data);
    if (Retrying) script.RetryingSeen = true;
    // The action runs before the answer is given, so whatever it changes in the table is in place
    // when a retry begins.
    if (++script.Calls == 1 && script.OnFirstCall) script.OnFirstCall();
    if (!script.Responses.empty())
        Response = script.Responses[size_t(script.Calls - 1) % script.Responses.size()];
    else
        Response = script.Calls > 1 && script.Response == 2 ? 3 : script.Response;
    return true;
}

// Km 30 changed in the copy and, meanwhile, in the table; Km 40 changed in
// the copy only and applied after it.
TEST_F(CachedUpdatesTest, ARecordChangedElsewhereIsAnsweredByTheResponse) {
    // What one answer must lead to: whether applying raises, the litres Km 30 ends with, and
    // whether the later change to Km 40 still reaches the table.
    struct Case {
        uint8_t Response;
        bool Raises;
        int32_t Litros30;
        bool Applied40;
    };
    // Answer 0 raises and 1 ends quietly, both leaving Km 40 unapplied. Answer 2 tries the record
    // again and 3 passes over it, and both go on to Km 40.
    for (const Case& c : {Case{0, true, 77, false}, Case{1, false, 77, false}, Case{2, false, 33, true},
                          Case{3, false, 77, true}}) {
        SCOPED_TRACE(int(c.Response));
        // Earlier passes leave other values in the table, so both records are reset before the
        // copy is filled again.
        SetLitros(*table, 30, 3);
        SetLitros(*table, 40, 4);
        TDataCursor* copy = table->GetCachedUpdatesCursor();
        SetLitros(*copy, 30, 33);
        SetLitros(*copy, 40, 44);
        auto other = Open();
        // This must come after the copy was filled: the copy knew Km 30 with 3 litres, the table
        // now has 77, and that difference makes the change fail.
        SetLitros(*other, 30, 77);
        TCacheScript script;
        script.Response = c.Response;
        // A retry finds the record as the copy knew it again.
        if (c.Response == 2) script.OnFirstCall = [&] { SetLitros(*other, 30, 3); };
        table->SetCacheErrorCallback(&script, ScriptedCacheError);
        uint16_t code = 0;
        try {
            copy->ApplyCachedUpdatesToCursor(*table, false);
        } catch (const EVELQOREngineError& e) {
            code = e.ErrorCode;
        }
        EXPECT_EQ(code, c.Raises ? VELQOR_KEYORRECDELETED : 0);
        // One call is enough even for answer 2, because the first call puts 3 litres back and the
        // retry then succeeds.
        EXPECT_EQ(script.Calls, 1);
        auto rows = Contents(*table);
        EXPECT_EQ(rows[2].second, c.Litros30);
        EXPECT_EQ(rows[3].second, c.Applied40 ? 44 : 4);
        // No exit leaves the records locked.
        for (int32_t slot : {3, 4}) {
            other->LockRecord(slot);
            other->UnlockRecord(slot);
        }
        // The script ends with this pass of the loop, so the cursor must not keep its address.
        table->SetCacheErrorCallback(nullptr, nullptr);
    }
}

// A change that fails after its record was locked: retried once under the
// lock it holds, then skipped, and the record is free again.
TEST_F(CachedUpdatesTest, AKeyViolationIsRetriedUnderItsLockThenSkippedAndUnlocked) {
    TDataCursor* copy = table->GetCachedUpdatesCursor();
    // The copy frees the plate P5 and gives it to Km 30; in the table the
    // deletion fails (Km 50 changed there), so P5 stays taken.
    Delete(*copy, 50);
    GoToKm(*copy, 30);
    std::vector<uint8_t> record(copy->RecordSize());
    ASSERT_EQ(copy->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(copy->GetCurrentRecord(record.data(), true), 0);
    // The array is as wide as the plate field, and the initializer fills the bytes after "P5" with
    // zeros.
    char plate[11] = "P5";
    copy->Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(plate));
    copy->ModifyRecord(record.data(), true, true, false);
    SetLitros(*copy, 40, 44);
    auto other = Open();
    // Changing Km 50 after the copy was filled makes its deletion fail when applied, which
    // accounts for the third call.
    SetLitros(*other, 50, 55);
    TCacheScript script;
    script.Responses = {2, 3, 3}; // Km 30: retried once, then skipped; Km 50 skipped
    table->SetCacheErrorCallback(&script, ScriptedCacheError);
    copy->ApplyCachedUpdatesToCursor(*table, false);
    EXPECT_EQ(script.Calls, 3);
    EXPECT_TRUE(script.RetryingSeen);
    auto rows = Contents(*table);
    // Ten rows show that Km 50 was not deleted. Km 30 keeps its 3 litres, Km 40 gets its change
    // although its neighbours failed, and Km 50 has the other cursor's 55.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[2].second, 3);
    EXPECT_EQ(rows[3].second, 44);
    EXPECT_EQ(rows[4].second, 55);
    for (int32_t slot : {3, 5}) {
        other->LockRecord(slot);
        other->UnlockRecord(slot);
    }
}

TEST_F(CachedUpdatesTest, AStoredChangeWhoseAfterTriggerFailsIsNeverMadeTwice) {
    TDataCursor* copy = table->GetCachedUpdatesCursor();
    auto added = FuellingRecord(*copy, "NOVO", 700, 7);
    copy->AppendRecord(added.data(), true, true, false, false, false);
    int32_t afterInserts = 0;
    // Registered only after the copy's own append, so the counter sees just the insert made in the
    // table. The lambda captures nothing, as the hook takes a plain function; the counter travels
    // through the data pointer.
    world->engine.Hooks().SetTriggerCallback(&afterInserts,
                                             [](void* Data, uint8_t Type, TDataSession*, TDataDirectory*,
                                                TBufferedFileReader*, int32_t, uint8_t*, uint8_t*) {
                                                 if (Type != ttAfterInsert) return true;
                                                 ++*static_cast<int32_t*>(Data);
                                                 throw std::runtime_error("after insert");
                                             });
    TCacheScript script;
    // The script asks for a retry, yet the record is already stored when its trigger throws.
    // Obeying would insert it twice, so the exception must come out after a single call.
    script.Response = 2;
    table->SetCacheErrorCallback(&script, ScriptedCacheError);
    EXPECT_THROW(copy->ApplyCachedUpdatesToCursor(*table, false), std::runtime_error);
    world->engine.Hooks().SetTriggerCallback(nullptr, nullptr);
    EXPECT_EQ(afterInserts, 1);
    EXPECT_EQ(script.Calls, 1);
    // Ten records plus the new one: the insert stays although its trigger failed, and it is there
    // once.
    EXPECT_EQ(table->TotalRecordCount(), 11);
}

} // namespace
} // namespace velqor
