#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>

#include "engine/cursor/cached_updates.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor {
namespace {

using testing::Append;
using testing::CodeOf;
using testing::EnvCount;
using testing::FuellingRecord;
using testing::InChildProcess;
using testing::LiveRecords;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;
using testing::TFaultyCursor;
using testing::VerifyTable;

constexpr const char* TableName = "T06_ABAST";

class RecordChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = std::make_unique<TableWorld>(folder.Path());
        testing::CreateTable(*world->directory, TableName, testing::FuellingTable());
    }
    void TearDown() override { world->engine.Hooks().SetErrorCallback(nullptr, nullptr); }
    // Makes the record with this primary key current.
    static void GoToKm(TDataCursor& Cursor, int32_t Km) {
        auto key = FuellingRecord(Cursor, "", Km, 0);
        std::vector<uint8_t> k(MaxKeyBufferSize);
        Cursor.SelectIndex(0);
        Cursor.CalcRangeSequenceNumbers();
        Cursor.GetKeyValues(key.data(), k.data());
        ASSERT_TRUE(Cursor.FindKey(k.data(), false, false));
    }
    std::unique_ptr<TDataCursor> Open(bool Exclusive = false) {
        auto cursor = NewCursor(*world->directory, TableName, Exclusive);
        cursor->OpenCursor();
        return cursor;
    }

    // Another session of the same engine with its own database object on
    // the folder, and so its own table objects and caches.
    struct OtherSession {
        OtherSession(TDataEngine& Engine, const std::string& Folder, bool Strict) : engine(Engine) {
            session = Engine.StartDataSession();
            session->SetStrictChangeDetection(Strict);
            directory = session->OpenDataDirectory("Frota", Folder, false, false, false);
        }
        ~OtherSession() {
            session->CloseDataDirectory(directory, false);
            engine.CloseDataSession(session);
        }
        TDataEngine& engine;
        TDataSession* session = nullptr;
        TDataDirectory* directory = nullptr;
    };
    // The litres of every record in key order, from the beginning.
    static std::vector<int32_t> AllLitros(TDataCursor& Cursor) {
        std::vector<int32_t> litros;
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            uint8_t value[4];
            bool blank = true;
            Cursor.Layout().GetField(3, record.data(), value, blank);
            litros.push_back(GetLE<int32_t>(value));
        }
        return litros;
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(RecordChangeTest, AppendModifyAndDeleteKeepEveryIndexAndTheFreeChain) {
    auto cursor = Open();
    for (int32_t i = 1; i <= 60; ++i)
        Append(*cursor, "P" + std::to_string(i), i * 10, i % 7);
    // Positioned on the new record through its key.
    EXPECT_EQ(cursor->PhysicalRecordNumber(), 60);
    VerifyTable(*cursor);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    for (int32_t km = 100; km <= 400; km += 30) {
        auto key = FuellingRecord(*cursor, "", km, 0);
        std::vector<uint8_t> k(MaxKeyBufferSize);
        cursor->SelectIndex(0);
        cursor->CalcRangeSequenceNumbers();
        cursor->GetKeyValues(key.data(), k.data());
        ASSERT_TRUE(cursor->FindKey(k.data(), false, false));
        ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
        ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
        auto changed = FuellingRecord(*cursor, "M" + std::to_string(km), km + 5, 99);
        cursor->ModifyRecord(changed.data(), true, true, false);
        // Positioned on the changed record, which kept its record ID.
        const int32_t id = GetLE<int32_t>(buffer.data() + 5);
        ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
        EXPECT_EQ(GetLE<int32_t>(buffer.data() + 5), id);
        EXPECT_EQ(std::memcmp(buffer.data() + 25, changed.data() + 25, cursor->RecordSize() - 25), 0);
        if (km % 60 == 40) cursor->DeleteRecord(buffer.data(), true);
    }
    VerifyTable(*cursor);
    const int32_t count = cursor->TotalRecordCount();
    const int32_t used = cursor->PhysicalRecordsUsed();
    // Deleted slots are reused before the file grows.
    Append(*cursor, "NOVO", 5, 1);
    EXPECT_EQ(cursor->TotalRecordCount(), count + 1);
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), used);
    VerifyTable(*cursor);
}

TEST_F(RecordChangeTest, TheIndexHeaderIsWrittenOnlyWhenAKeyChanged) {
    auto cursor = Open();
    Append(*cursor, "ABC", 10, 1);
    auto stamps = [&] {
        TDataHeader data;
        TIndexHeader index;
        std::string password;
        cursor->GetDataHeader(data, password);
        cursor->GetIndexHeader(index);
        return std::pair{data.UpdateStamp, index.UpdateStamp};
    };
    std::vector<uint8_t> buffer(cursor->RecordSize());
    struct Case {
        const char* change;
        std::string Placa;
        int32_t Km, Litros;
        bool indexWritten;
    } cases[] = {
        // Every field of the fuelling table is indexed but the record's
        // unchanged values: a rewrite with the same keys leaves the index.
        {"same keys", "ABC", 10, 1, false},
        {"primary key", "ABC", 11, 1, true},
        {"secondary key", "ABD", 11, 1, true},
        {"non-unique key", "ABD", 11, 2, true},
    };
    int32_t km = 10;
    for (const Case& c : cases) {
        const auto [dataBefore, indexBefore] = stamps();
        SCOPED_TRACE(c.change);
        GoToKm(*cursor, km);
        km = c.Km;
        // Read, then locked for the edit: the lock checks the record is as read.
        ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
        ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
        auto changed = FuellingRecord(*cursor, c.Placa, c.Km, c.Litros);
        cursor->ModifyRecord(changed.data(), true, true, false);
        const auto [dataAfter, indexAfter] = stamps();
        EXPECT_GT(dataAfter, dataBefore) << c.change;
        EXPECT_EQ(indexAfter > indexBefore, c.indexWritten) << c.change;
    }
    // A delete always changes keys.
    const int32_t indexBefore = stamps().second;
    GoToKm(*cursor, km);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
    cursor->DeleteRecord(buffer.data(), true);
    EXPECT_GT(stamps().second, indexBefore);
    VerifyTable(*cursor);
}

TEST_F(RecordChangeTest, ACachedUpdatesCursorMarksItsChangesAndKeepsDeletedSlotsOffTheFreeChain) {
    auto cursor = Open(true);
    Append(*cursor, "ABC", 10, 1);
    Append(*cursor, "DEF", 20, 2);
    TCachedUpdates::SetCachedUpdates(*cursor, true);
    Append(*cursor, "GHI", 30, 3);
    auto slot = [&](int32_t Number) {
        TRecord* record = nullptr;
        EXPECT_TRUE(cursor->GetDataRecord(Number, false, false, record));
        std::pair result{record->Status(), record->Hash()};
        cursor->PutDataRecord(record);
        return result;
    };
    EXPECT_EQ(slot(3).first, rsCached);
    EXPECT_EQ(slot(1).first, rsLive);

    // A change keeps the hash the record was read with.
    std::vector<uint8_t> buffer(cursor->RecordSize());
    GoToKm(*cursor, 10);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
    const auto hashBefore = slot(1).second;
    // The new values over the record as read, its header included.
    auto changed = FuellingRecord(*cursor, "XYZ", 10, 7);
    std::copy_n(buffer.begin(), 25, changed.begin());
    cursor->ModifyRecord(changed.data(), true, true, false);
    EXPECT_EQ(slot(1).first, rsCached);
    EXPECT_EQ(slot(1).second, hashBefore);

    // A deleted record stays where it is, off the free chain.
    const int32_t head = TStorageAccess::NextFreeRecordNumber(*cursor);
    GoToKm(*cursor, 20);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
    const int32_t deleted = cursor->PhysicalRecordNumber();
    cursor->DeleteRecord(buffer.data(), true);
    EXPECT_EQ(slot(deleted).first, rsDeleted);
    EXPECT_EQ(TStorageAccess::NextFreeRecordNumber(*cursor), head);
    EXPECT_EQ(cursor->TotalRecordCount(), 2);
}

TEST_F(RecordChangeTest, DuplicateKeysNameTheirIndexAndTakeNoSlot) {
    auto cursor = Open();
    Append(*cursor, "ABC1234", 10, 1);
    const int32_t next = TStorageAccess::NextFreeRecordNumber(*cursor);
    struct Case {
        std::string Placa;
        int32_t Km;
        std::string Index;
    };
    for (const Case& c : {Case{"XYZ", 10, "Primary"}, Case{"ABC1234", 20, "ByPlaca"}}) {
        auto record = FuellingRecord(*cursor, c.Placa, c.Km, 1);
        try {
            cursor->AppendRecord(record.data(), true, true, false, false, false);
            FAIL() << c.Index;
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, VELQOR_KEYVIOL);
            EXPECT_EQ(e.ErrorIndexName, c.Index);
        }
        EXPECT_EQ(cursor->TotalRecordCount(), 1);
        EXPECT_EQ(TStorageAccess::NextFreeRecordNumber(*cursor), next);
        EXPECT_FALSE(cursor->DataTable()->RecordIsLocked(next));
    }
    VerifyTable(*cursor);
}

// Random appends whose kilometres and plates repeat, with deletes that free
// both again, then more in a transaction: an append whose key is in either
// unique index is refused with 9729 naming the first such index (the
// primary before ByPlaca) and leaves slots, counts, free chain, roots and
// index pages as they were; every other one goes in. The table verifies
// throughout. VELQOR_APPEND_DUPLICATE_STEPS sets how many appends run.
TEST_F(RecordChangeTest, AppendsOfRepeatedKeysAreRefusedWholeOrTakenWhole) {
    const int32_t steps = EnvCount("VELQOR_APPEND_DUPLICATE_STEPS", 300);
    auto cursor = Open();
    std::mt19937 random(41);
    std::map<int32_t, std::string> byKm;
    std::map<std::string, int32_t> byPlaca;
    auto indexState = [&] {
        std::vector<int32_t> state{TIndexPageAccess::NextFreePageNumber(*cursor),
                                   cursor->DataTable()->IndexFile().IOBlocksUsed()};
        for (uint8_t pos = 0; pos <= cursor->DataTable()->IndexCount(); ++pos)
            state.push_back(TIndexPageAccess::RootPageNumber(*cursor, pos));
        return state;
    };
    int32_t refused = 0;
    for (int32_t step = 0; step < steps; ++step) {
        // The second half in one transaction, without deletes: its appends
        // reuse the slots the first half freed.
        const bool inTransaction = step >= steps / 2;
        if (step == steps / 2) world->directory->StartTransaction(true);
        if (!inTransaction && !byKm.empty() && random() % 4 == 0) {
            auto it = byKm.begin();
            std::advance(it, random() % byKm.size());
            ASSERT_NO_FATAL_FAILURE(GoToKm(*cursor, it->first));
            std::vector<uint8_t> buffer(cursor->RecordSize());
            ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
            uint8_t value[4];
            bool blank = true;
            cursor->Layout().GetField(2, buffer.data(), value, blank);
            ASSERT_EQ(GetLE<int32_t>(value), it->first) << "step " << step;
            ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
            cursor->DeleteRecord(buffer.data(), true);
            byPlaca.erase(it->second);
            byKm.erase(it);
        }
        const int32_t km = int32_t(random() % 120);
        const std::string placa = "P" + std::to_string(random() % 120);
        const std::string expected = byKm.count(km) ? "Primary" : byPlaca.count(placa) ? "ByPlaca" : "";
        const auto live = LiveRecords(*cursor);
        const int32_t count = cursor->TotalRecordCount();
        const int32_t nextFree = TStorageAccess::NextFreeRecordNumber(*cursor);
        const auto indexes = indexState();
        std::string raised;
        try {
            Append(*cursor, placa, km, step);
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, VELQOR_KEYVIOL);
            raised = e.ErrorIndexName;
        }
        ASSERT_EQ(raised, expected) << "step " << step;
        if (raised.empty()) {
            byKm[km] = placa;
            byPlaca[placa] = km;
        } else {
            ++refused;
            EXPECT_EQ(LiveRecords(*cursor), live) << "step " << step;
            EXPECT_EQ(cursor->TotalRecordCount(), count);
            EXPECT_EQ(TStorageAccess::NextFreeRecordNumber(*cursor), nextFree);
            EXPECT_EQ(indexState(), indexes) << "step " << step;
        }
        if (step % 25 == 24) {
            ASSERT_NO_FATAL_FAILURE(VerifyTable(*cursor));
        }
    }
    if (world->directory->InTransaction()) world->directory->CommitTransaction(false, true, true);
    VerifyTable(*cursor);
    EXPECT_EQ(cursor->TotalRecordCount(), int32_t(byKm.size()));
    EXPECT_EQ(LiveRecords(*cursor).size(), byKm.size());
    EXPECT_GT(refused, steps / 10);
}

TEST_F(RecordChangeTest, BothLockProtocolsSeeTheOtherEditor) {
    for (uint8_t protocol : {0, 1}) {
        world->session.SetLockProtocol(protocol);
        auto first = Open();
        auto second = Open();
        Append(*first, "ABC" + std::to_string(protocol), 10 + protocol, 1);
        for (auto* c : {first.get(), second.get()}) {
            c->Refresh();
            c->GotoFirst();
        }
        std::vector<uint8_t> a(first->RecordSize()), b(first->RecordSize());
        ASSERT_EQ(first->GetCurrentRecord(a.data(), false), 0);
        ASSERT_EQ(second->GetCurrentRecord(b.data(), false), 0);
        ASSERT_EQ(first->GetCurrentRecord(a.data(), true), 0);
        if (protocol == 0) {
            // The first editor holds the lock.
            EXPECT_EQ(CodeOf([&] { second->GetCurrentRecord(b.data(), true); }), VELQOR_RECLOCKFAILED);
        } else {
            ASSERT_EQ(second->GetCurrentRecord(b.data(), true), 0);
        }
        auto changed = FuellingRecord(*first, "NEW" + std::to_string(protocol), 50 + protocol, 2);
        first->ModifyRecord(changed.data(), true, true, false);
        if (protocol == 0) {
            EXPECT_EQ(CodeOf([&] { second->GetCurrentRecord(b.data(), true); }), VELQOR_KEYORRECDELETED);
        } else {
            EXPECT_EQ(CodeOf([&] { second->ModifyRecord(b.data(), true, true, false); }),
                      VELQOR_KEYORRECDELETED);
        }
        second->CancelRecord();
        // A stale buffer cannot delete either, and leaves nothing locked.
        EXPECT_EQ(CodeOf([&] { second->DeleteRecord(b.data(), true); }), VELQOR_KEYORRECDELETED);
        EXPECT_FALSE(first->DataTable()->RecordIsLocked(1));
        ASSERT_EQ(first->GetCurrentRecord(a.data(), false), 0);
        first->DeleteRecord(a.data(), true);
        VerifyTable(*first);
    }
}

TEST_F(RecordChangeTest, DeleteWithoutCurrentRecordSays8709BeforeLocking) {
    auto cursor = Open();
    std::vector<uint8_t> buffer(cursor->RecordSize(), 7);
    EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(buffer.data(), true); }), VELQOR_NOCURRREC);
    EXPECT_EQ(buffer[30], 0);
    EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), true), VELQOR_NOCURRREC);
    EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(buffer.data(), true, true, false); }), VELQOR_NOCURRREC);
}

// The error callback's answers, scripted per call.
struct TScript {
    std::vector<uint8_t> Answers;
    int32_t ErrorCalls = 0;
    int32_t BeforeTriggers = 0;
    int32_t AfterTriggers = 0;
    bool FailAfterTrigger = false;
};

bool ScriptedError(void* Data, uint8_t, TDataSession*, TDataDirectory*, TBufferedFileReader*, int32_t,
                   uint8_t*, const std::exception&, uint8_t& Response) {
    auto& script = *static_cast<TScript*>(Data);
    Response = script.ErrorCalls < int32_t(script.Answers.size()) ? script.Answers[script.ErrorCalls] : 0;
    ++script.ErrorCalls;
    return true;
}

bool ScriptedTrigger(void* Data, uint8_t Type, TDataSession*, TDataDirectory*, TBufferedFileReader*, int32_t,
                     uint8_t*, uint8_t*) {
    auto& script = *static_cast<TScript*>(Data);
    if (Type == ttBeforeInsert) ++script.BeforeTriggers;
    if (Type == ttAfterInsert) {
        ++script.AfterTriggers;
        if (script.FailAfterTrigger) throw std::runtime_error("after trigger");
    }
    return true;
}

TEST_F(RecordChangeTest, ErrorCallbackFailsAbortsOrRetries) {
    auto cursor = Open();
    Append(*cursor, "ABC", 10, 1);
    struct Case {
        std::vector<uint8_t> Answers;
        bool FailAfterTrigger;
        const char* Outcome; // "error", "abort"
        int32_t BeforeTriggers;
        int32_t Records;
    };
    const Case cases[] = {
        {{0}, false, "error", 1, 1},
        {{1}, false, "abort", 1, 1},
        {{2, 0}, false, "error", 2, 1}, // retried once, from the before-trigger
        {{7}, false, "error", 1, 1},    // an unknown answer fails
        // Stored already: a retry would append twice.
        {{2}, true, "error", 1, 2},
    };
    for (const Case& c : cases) {
        TScript script{c.Answers, 0, 0, 0, c.FailAfterTrigger};
        world->engine.Hooks().SetErrorCallback(&script, ScriptedError);
        world->engine.Hooks().SetTriggerCallback(&script, ScriptedTrigger);
        auto record = c.FailAfterTrigger ? FuellingRecord(*cursor, "NEW", 20, 1)
                                         : FuellingRecord(*cursor, "ABC", 30, 1); // duplicate plate
        std::string outcome;
        try {
            cursor->AppendRecord(record.data(), true, true, false, false, false);
            outcome = "ok";
        } catch (const EAbort&) {
            outcome = "abort";
        } catch (const std::exception&) {
            outcome = "error";
        }
        EXPECT_EQ(outcome, c.Outcome);
        EXPECT_EQ(script.BeforeTriggers, c.BeforeTriggers);
        EXPECT_EQ(cursor->TotalRecordCount(), c.Records);
        // With triggers suppressed neither hook runs.
        cursor->SetSuppressTriggers(true);
        script = TScript{{2}, false, 0, 0, false};
        auto duplicate = FuellingRecord(*cursor, "ABC", 40, 1);
        EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(duplicate.data(), true, true, false, false, false); }),
                  VELQOR_KEYVIOL);
        EXPECT_EQ(script.ErrorCalls + script.BeforeTriggers, 0);
        cursor->SetSuppressTriggers(false);
    }
    world->engine.Hooks().SetTriggerCallback(nullptr, nullptr);
    VerifyTable(*cursor);
}

// Every step after the slot write fails once in turn; each time the table
// reads as before.
void RunFaults(TDataDirectory& Directory, bool InTransaction) {
    TFaultyCursor cursor(Directory);
    cursor.SetTableName(TableName);
    cursor.OpenCursor();
    const int32_t seed = EnvCount("VELQOR_FAULT_RECORDS", 40);
    for (int32_t i = 1; i <= seed; ++i)
        Append(cursor, "S" + std::to_string(i), i, i % 3);
    std::vector<uint8_t> buffer(cursor.RecordSize());
    const auto operation = [&](int32_t Kind, int32_t Round) {
        if (Kind == 0) {
            Append(cursor, "F" + std::to_string(Round), 100000 + Round, Round % 5);
            return;
        }
        cursor.SelectIndex(0);
        cursor.CalcRangeSequenceNumbers();
        cursor.GotoFirst();
        if (cursor.GetCurrentRecord(buffer.data(), false) != 0) return;
        if (Kind == 1 && cursor.GetCurrentRecord(buffer.data(), true) != 0) return;
        if (Kind == 1) {
            auto changed = FuellingRecord(cursor, "G" + std::to_string(Round), 200000 + Round, 9);
            cursor.ModifyRecord(changed.data(), true, true, false);
        } else {
            cursor.DeleteRecord(buffer.data(), true);
        }
    };
    int32_t round = 0;
    for (int32_t kind = 0; kind < 3; ++kind) {
        for (int32_t k = 1;; ++k) {
            if (InTransaction) Directory.StartTransaction(true);
            const auto before = LiveRecords(cursor);
            const int32_t count = cursor.TotalRecordCount();
            cursor.FailAt = k;
            bool failed = false;
            try {
                operation(kind, ++round);
            } catch (const std::runtime_error&) {
                failed = true;
                cursor.CancelRecord();
            }
            cursor.FailAt = 0;
            if (failed) {
                EXPECT_EQ(LiveRecords(cursor), before) << "kind " << kind << " step " << k;
                EXPECT_EQ(cursor.TotalRecordCount(), count);
            }
            VerifyTable(cursor);
            if (InTransaction) Directory.CommitTransaction(false, true, true);
            if (!failed) break;
        }
    }
    cursor.CloseCursor();
}

TEST_F(RecordChangeTest, AFailureAtAnyStepAfterTheSlotWriteLeavesNoTrace) {
    RunFaults(*world->directory, false);
}

TEST_F(RecordChangeTest, AFailureInsideATransactionLeavesNoTraceEither) {
    RunFaults(*world->directory, true);
}

// A cursor that notes, at every step and page fetch of its changes, the
// index it stands on and its tree's key, and the indexes whose pages it
// fetches.
class WatchedIndexCursor : public TFaultyCursor {
  public:
    using TFaultyCursor::TFaultyCursor;
    void ChangeStepReached(TChangeStep Step) override {
        Note();
        TFaultyCursor::ChangeStepReached(Step);
    }
    bool GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page) override {
        Note();
        Fetched.insert(IndexPos);
        return TFaultyCursor::GetIndexPage(IndexPos, PageNum, Page);
    }
    void Note() {
        StoodOn.insert(IndexPos());
        KeysLoaded.insert(Tree().Key().IndexName());
    }
    void Clear() {
        StoodOn.clear();
        KeysLoaded.clear();
        Fetched.clear();
    }
    std::set<uint8_t> StoodOn;
    std::set<std::string> KeysLoaded;
    std::set<uint8_t> Fetched;
};

// An append, a modify that moves every key, a delete and a modify that
// fails at its last key step and is undone change the keys of every index
// while the cursor stays on its own index, its tree's key that index's; a
// changed record is current again on that index.
// Changes made with RefreshFilter false leave the cursor's counts and
// position behind, as asked; its Refresh catches up with them, although
// nobody else changed the table.
TEST_F(RecordChangeTest, ARefreshCatchesUpWithTheCursorsOwnUnrefreshedChanges) {
    struct Case {
        const char* what;
        int32_t records; // Km 10, 20, ... with litres 1, 2, ... before the change
        const char* filter;
        std::function<void(TDataCursor&)> change;
        std::vector<int32_t> kms;
    };
    std::vector<uint8_t> buffer;
    const auto readCurrent = [&](TDataCursor& Cursor, int32_t Km, bool LockIt) {
        GoToKm(Cursor, Km);
        buffer.resize(Cursor.RecordSize());
        ASSERT_EQ(Cursor.GetCurrentRecord(buffer.data(), false), 0);
        if (LockIt) {
            ASSERT_EQ(Cursor.GetCurrentRecord(buffer.data(), true), 0);
        }
    };
    const std::vector<Case> cases = {
        {"appends to an empty table",
         0,
         nullptr,
         [](TDataCursor& Cursor) {
             for (int32_t km : {10, 20, 30}) {
                 auto record = FuellingRecord(Cursor, "P" + std::to_string(km), km, 1);
                 Cursor.AppendRecord(record.data(), false, true, false, false, false);
             }
         },
         {10, 20, 30}},
        {"a delete",
         5,
         nullptr,
         [&](TDataCursor& Cursor) {
             readCurrent(Cursor, 30, false);
             Cursor.DeleteRecord(buffer.data(), false);
         },
         {10, 20, 40, 50}},
        {"an append that passes the filter",
         5,
         "Litros >= 4",
         [](TDataCursor& Cursor) {
             auto record = FuellingRecord(Cursor, "NOVO", 60, 9);
             Cursor.AppendRecord(record.data(), false, true, false, false, false);
         },
         {40, 50, 60}},
        {"a modify that leaves the filter",
         5,
         "Litros >= 4",
         [&](TDataCursor& Cursor) {
             readCurrent(Cursor, 40, true);
             auto changed = FuellingRecord(Cursor, "P40", 40, 1);
             Cursor.ModifyRecord(changed.data(), true, false, false);
         },
         {50}},
    };
    int table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "T" + std::to_string(++table);
        testing::CreateTable(*world->directory, name, testing::FuellingTable());
        auto cursor = NewCursor(*world->directory, name);
        cursor->OpenCursor();
        for (int32_t i = 1; i <= c.records; ++i)
            Append(*cursor, "P" + std::to_string(i * 10), i * 10, i);
        int32_t filter = 0;
        if (c.filter != nullptr) {
            cursor->AddFilter(nullptr, c.filter, nullptr, true, nullptr, false, false, false, false, filter);
            cursor->ActivateFilter(filter);
        }
        c.change(*cursor);
        cursor->Refresh();
        EXPECT_EQ(cursor->RecordCount(), int32_t(c.kms.size()));
        std::vector<int32_t> kms;
        std::vector<uint8_t> record(cursor->RecordSize());
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            uint8_t km[4];
            bool blank = true;
            cursor->Layout().GetField(2, record.data(), km, blank);
            kms.push_back(GetLE<int32_t>(km));
        }
        EXPECT_EQ(kms, c.kms);
        cursor->CloseCursor();
    }
}

TEST_F(RecordChangeTest, KeyChangesLeaveTheCursorOnItsIndex) {
    WatchedIndexCursor cursor(*world->directory);
    cursor.SetTableName(TableName);
    cursor.OpenCursor();
    for (int32_t i = 1; i <= 30; ++i)
        Append(cursor, "P" + std::to_string(i), i, i);
    cursor.SelectIndex(2);
    cursor.CalcRangeSequenceNumbers();
    std::vector<uint8_t> buffer(cursor.RecordSize());
    const auto modifyFirst = [&](const std::string& Placa, int32_t Km, int32_t Litros) {
        cursor.GotoFirst();
        ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
        ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
        auto changed = FuellingRecord(cursor, Placa, Km, Litros);
        cursor.ModifyRecord(changed.data(), true, true, false);
    };
    struct Case {
        const char* Change;
        std::function<void()> Run;
        int32_t FailAt;
    } cases[] = {
        {"append", [&] { Append(cursor, "NOVO", 500, 0); }, 0},
        {"modify", [&] { modifyFirst("MUDOU", 600, 40); }, 0},
        {"delete",
         [&] {
             cursor.GotoFirst();
             ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
             cursor.DeleteRecord(buffer.data(), true);
         },
         0},
        // Delete and insert on three indexes: six key steps.
        {"failed modify", [&] { modifyFirst("FALHOU", 700, 50); }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Change);
        cursor.Clear();
        cursor.FailAt = c.FailAt;
        bool failed = false;
        try {
            c.Run();
        } catch (const std::runtime_error&) {
            failed = true;
            cursor.CancelRecord();
        }
        cursor.FailAt = 0;
        EXPECT_EQ(failed, c.FailAt != 0);
        EXPECT_EQ(cursor.StoodOn, std::set<uint8_t>{2});
        EXPECT_EQ(cursor.KeysLoaded, std::set<std::string>{"ByLitros"});
        EXPECT_EQ(cursor.Fetched, (std::set<uint8_t>{0, 1, 2}));
        EXPECT_EQ(cursor.IndexPos(), 2);
    }
    // The modified record stands current on ByLitros, at its new place:
    // the last.
    modifyFirst("ULTIMO", 800, 1000);
    ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
    uint8_t litros[4];
    bool blank = true;
    cursor.Layout().GetField(3, buffer.data(), litros, blank);
    EXPECT_EQ(GetLE<int32_t>(litros), 1000);
    EXPECT_EQ(cursor.GetNextRecord(buffer.data()), VELQOR_EOF);
    VerifyTable(cursor);
}

// What the changes and their undoing leave on disk, the undo lists and page
// images reused from change to change, reads back through the table's own
// verification and repair: nothing found, nothing changed.
TEST_F(RecordChangeTest, FilesWrittenThroughFailedChangesVerifyAndRepairClean) {
    RunFaults(*world->directory, true);
    std::map<int32_t, std::vector<uint8_t>> before;
    {
        auto cursor = Open();
        before = LiveRecords(*cursor);
    }
    for (bool verifyOnly : {true, false}) {
        auto cursor = NewCursor(*world->directory, TableName, true);
        EXPECT_TRUE(cursor->RepairTable(verifyOnly, false, false, false, false, false)) << verifyOnly;
    }
    auto cursor = Open();
    EXPECT_EQ(LiveRecords(*cursor), before);
    VerifyTable(*cursor);
}

TEST_F(RecordChangeTest, RolledBackAppendsLeaveTheTableAsItWas) {
    auto cursor = Open();
    for (int32_t i = 1; i <= 20; ++i)
        Append(*cursor, "A" + std::to_string(i), i, 1);
    const auto before = LiveRecords(*cursor);
    const int32_t used = cursor->PhysicalRecordsUsed();
    world->directory->StartTransaction(true);
    for (int32_t i = 1; i <= 1000; ++i) {
        auto record = FuellingRecord(*cursor, "T" + std::to_string(i), 1000 + i, i % 9);
        cursor->AppendRecord(record.data(), false, true, false, false, false);
    }
    // Each append keeps its record lock until the transaction ends.
    EXPECT_TRUE(cursor->DataTable()->RecordIsLocked(used + 1000) ||
                cursor->DataTable()->CheckForTransactionRecordLock(used + 1000));
    world->directory->RollbackTransaction(true);
    cursor->CloseCursor();
    cursor->OpenCursor();
    EXPECT_EQ(LiveRecords(*cursor), before);
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), used);
    VerifyTable(*cursor);
}

// A session's cursors read through its own table object, whose caches know
// nothing of another session's writes until they take the table's read
// lock: on every read under strict change detection, otherwise at a cache
// miss or a Refresh. Cursors opened before and after the change alike.
TEST_F(RecordChangeTest, AnotherSessionsChangeIsSeenUnderStrictDetectionOrAfterARefresh) {
    auto writer = Open();
    for (int32_t i = 1; i <= 5; ++i)
        Append(*writer, "P" + std::to_string(i), i * 10, i * 100);
    int32_t third = 300;
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "refreshed");
        OtherSession other(world->engine, folder.Path(), strict);
        auto before = NewCursor(*other.directory, TableName);
        before->OpenCursor();
        ASSERT_EQ(AllLitros(*before), (std::vector<int32_t>{100, 200, third, 400, 500}));
        const int32_t litros = ++third;
        std::vector<uint8_t> buffer(writer->RecordSize());
        GoToKm(*writer, 30);
        ASSERT_EQ(writer->GetCurrentRecord(buffer.data(), false), 0);
        ASSERT_EQ(writer->GetCurrentRecord(buffer.data(), true), 0);
        auto changed = FuellingRecord(*writer, "P3", 30, litros);
        writer->ModifyRecord(changed.data(), true, true, false);
        auto after = NewCursor(*other.directory, TableName);
        after->OpenCursor();
        for (TDataCursor* cursor : {before.get(), after.get()}) {
            if (!strict) cursor->Refresh();
            EXPECT_EQ(AllLitros(*cursor), (std::vector<int32_t>{100, 200, litros, 400, 500}));
        }
    }
}

TEST_F(RecordChangeTest, AnAppendIsSeenByAnotherCursorAndByAnotherProcessAfterCommit) {
    auto writer = Open();
    auto reader = Open();
    Append(*writer, "ABC", 10, 1);
    reader->PrepareTableRead();
    reader->ReadUnlockTable();
    EXPECT_EQ(reader->TotalRecordCount(), 1);
    const std::string path = folder.Path();
    auto countInChild = [&] {
        return InChildProcess([&] {
            TableWorld other(path);
            auto cursor = NewCursor(*other.directory, TableName);
            cursor->OpenCursor();
            return cursor->TotalRecordCount();
        });
    };
    world->directory->StartTransaction(true);
    Append(*writer, "DEF", 20, 1);
    EXPECT_EQ(countInChild(), 1);
    world->directory->CommitTransaction(true, true, true);
    EXPECT_EQ(countInChild(), 2);
}

// Another process, opened before, that tries record locks while a change
// stands: each request names a record, the answer is the engine codes of its
// tries on that record's lock and on the whole-table lock. A record asked
// for with Hold stays locked by it.
class TLockProber {
  public:
    explicit TLockProber(const std::string& Path) {
        if (::pipe(FAsk) != 0 || ::pipe(FAnswer) != 0) return;
        FChild = ::fork();
        // Each side keeps only its own ends, so that a closed end is seen.
        ::close(FChild == 0 ? FAsk[1] : FAsk[0]);
        ::close(FChild == 0 ? FAnswer[0] : FAnswer[1]);
        if (FChild != 0) return;
        TableWorld other(Path);
        // Strict detection tries the record's byte without the table's read
        // lock, as the whole-table lock always does: neither waits for a
        // writer's write lock.
        other.session.SetStrictChangeDetection(true);
        auto cursor = NewCursor(*other.directory, TableName);
        cursor->OpenCursor();
        cursor->ReadUnlockTable();
        int32_t record = 0;
        (void)!::write(FAnswer[1], &record, sizeof record);
        while (::read(FAsk[0], &record, sizeof record) == sizeof record) {
            const bool hold = record < 0;
            record = hold ? -record : record;
            int32_t codes[2] = {CodeOf([&] { cursor->LockRecord(record); }), 0};
            if (codes[0] == 0 && !hold) cursor->UnlockRecord(record);
            codes[1] = CodeOf([&] { cursor->LockTable(); });
            if (codes[1] == 0) cursor->UnlockTable();
            (void)!::write(FAnswer[1], codes, sizeof codes);
        }
        ::_exit(0);
    }
    ~TLockProber() {
        ::close(FAsk[1]);
        ::close(FAnswer[0]);
        if (FChild > 0) ::waitpid(FChild, nullptr, 0);
    }
    bool Ready() {
        int32_t ready = -1;
        return FChild > 0 && ::read(FAnswer[0], &ready, sizeof ready) == sizeof ready && ready == 0;
    }
    int32_t Hold(int32_t Record) { return Try(-Record).first; }
    std::pair<int32_t, int32_t> Try(int32_t Record) {
        int32_t codes[2] = {-1, -1};
        if (::write(FAsk[1], &Record, sizeof Record) != sizeof Record ||
            ::read(FAnswer[0], codes, sizeof codes) != sizeof codes)
            return {-1, -1};
        return {codes[0], codes[1]};
    }

  private:
    int FAsk[2] = {-1, -1};
    int FAnswer[2] = {-1, -1};
    pid_t FChild = -1;
};

// The table's write lock keeps other writers out, not other lockers: a
// change holds its record's own lock while it stands, inside a transaction
// and out of one.
TEST_F(RecordChangeTest, AChangeHoldsItsRecordAgainstLockersThatDoNotWaitForTheWriteLock) {
    auto cursor = Open();
    Append(*cursor, "ABC", 10, 1);
    TLockProber prober(folder.Path());
    ASSERT_TRUE(prober.Ready());
    struct TSeen {
        TLockProber& Prober;
        int32_t Record;
        std::vector<std::pair<int32_t, int32_t>> Codes;
    } seen{prober, 0, {}};
    world->engine.Hooks().SetTriggerCallback(&seen,
                                             [](void* Data, uint8_t Type, TDataSession*, TDataDirectory*,
                                                TBufferedFileReader*, int32_t Record, uint8_t*, uint8_t*) {
                                                 auto& s = *static_cast<TSeen*>(Data);
                                                 if (Type == ttAfterInsert)
                                                     s.Codes.push_back(s.Prober.Try(Record));
                                                 return true;
                                             });
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction);
        if (inTransaction) world->directory->StartTransaction(true);
        Append(*cursor, "N" + std::to_string(inTransaction), 20 + inTransaction, 1);
        const auto refused = std::make_pair(int32_t(VELQOR_RECLOCKFAILED), int32_t(VELQOR_LOCKED));
        ASSERT_EQ(seen.Codes.size(), inTransaction ? 2u : 1u);
        EXPECT_EQ(seen.Codes.back(), refused);
        if (inTransaction) {
            // Held to the commit.
            EXPECT_EQ(prober.Try(3), refused);
            world->directory->CommitTransaction(false, true, true);
        }
    }
    world->engine.Hooks().SetTriggerCallback(nullptr, nullptr);
    // Once the changes are over their records and the table are free.
    for (int32_t record : {2, 3})
        EXPECT_EQ(prober.Try(record), std::make_pair(0, 0)) << record;
}

// Appends in a transaction share one lock over the records past the end:
// another process still gets none of the appended records, nor the whole
// table, until the transaction ends, and then every one of them but a record
// this process locked again, which stays its own. A lock another process
// holds past the end is respected: the appends before it go on, the one that
// would fill its record is refused.
TEST_F(RecordChangeTest, AppendsInATransactionHoldTheirRecordsAgainstOtherProcesses) {
    const auto refused = std::make_pair(int32_t(VELQOR_RECLOCKFAILED), int32_t(VELQOR_LOCKED));
    const auto unlocked = std::make_pair(0, 0);
    world->session.SetLockRetries(0);
    auto cursor = Open();
    Append(*cursor, "OLD", 1, 1);
    TLockProber prober(folder.Path());
    ASSERT_TRUE(prober.Ready());
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit);
        const int32_t first = cursor->PhysicalRecordsUsed() + 1;
        world->directory->StartTransaction(true);
        for (int32_t i = 0; i < 5; ++i)
            Append(*cursor, "N" + std::to_string(first + i), 100 * first + i, 1);
        // The third appended record locked again, as an edit would.
        cursor->LockRecord(first + 2);
        for (int32_t record = first; record < first + 5; ++record)
            EXPECT_EQ(prober.Try(record), refused) << record;
        EXPECT_EQ(prober.Try(1).first, 0);
        if (commit)
            world->directory->CommitTransaction(false, true, true);
        else
            world->directory->RollbackTransaction(true);
        for (int32_t record = first; record < first + 5; ++record)
            EXPECT_EQ(prober.Try(record).first, record == first + 2 ? VELQOR_RECLOCKFAILED : 0) << record;
        cursor->UnlockRecord(first + 2);
        EXPECT_EQ(prober.Try(first + 2), unlocked);
    }
    const int32_t next = cursor->PhysicalRecordsUsed() + 1;
    ASSERT_EQ(prober.Hold(next + 2), 0);
    world->directory->StartTransaction(true);
    Append(*cursor, "A", 1000, 1);
    Append(*cursor, "B", 1001, 1);
    EXPECT_EQ(CodeOf([&] { Append(*cursor, "C", 1002, 1); }), VELQOR_RECLOCKFAILED);
    EXPECT_EQ(prober.Try(next + 1).first, VELQOR_RECLOCKFAILED);
    world->directory->CommitTransaction(false, true, true);
    EXPECT_EQ(prober.Try(next + 1), std::make_pair(0, int32_t(VELQOR_LOCKED)));
    EXPECT_EQ(cursor->TotalRecordCount(), next + 1);
    VerifyTable(*cursor);
}

TEST_F(RecordChangeTest, TwoProcessesAppendingLeaveEveryKeyOnce) {
    const int32_t each = EnvCount("VELQOR_CROSS_APPENDS", 150);
    const std::string path = folder.Path();
    auto appender = [&](int32_t Base) {
        return [&, Base] {
            TableWorld other(path);
            // The other appender holds the write lock for each change; the
            // two take turns, each waiting about one change of the other.
            other.engine.SetReadLockRetries(1000);
            other.engine.SetReadLockWaitTime(2);
            other.engine.SetWriteLockRetries(1000);
            other.engine.SetWriteLockWaitTime(2);
            other.session.SetLockRetries(250);
            other.session.SetLockWait(5);
            auto cursor = NewCursor(*other.directory, TableName);
            cursor->OpenCursor();
            try {
                for (int32_t i = 0; i < each; ++i)
                    Append(*cursor, "K" + std::to_string(Base + i), Base + i, i % 11);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "appender %d: %s\n", Base, e.what());
                return 1;
            }
            cursor->CloseCursor();
            return 0;
        };
    };
    const pid_t first = ::fork();
    if (first == 0) {
        int result = 1;
        try {
            result = appender(0)();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "appender: %s\n", e.what());
        }
        ::_exit(result);
    }
    EXPECT_EQ(InChildProcess([&] {
                  try {
                      return appender(1000000)();
                  } catch (const std::exception& e) {
                      std::fprintf(stderr, "second appender: %s\n", e.what());
                      return 1;
                  }
              }),
              0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto cursor = Open();
    EXPECT_EQ(cursor->TotalRecordCount(), 2 * each);
    std::set<int32_t> keys;
    for (const auto& [slot, bytes] : LiveRecords(*cursor)) {
        bool blank = true;
        uint8_t value[4] = {};
        std::vector<uint8_t> record(cursor->RecordSize());
        std::copy(bytes.begin(), bytes.end(), record.begin() + 5);
        cursor->Layout().GetField(2, record.data(), value, blank);
        keys.insert(GetLE<int32_t>(value));
    }
    EXPECT_EQ(keys.size(), size_t(2 * each));
    VerifyTable(*cursor);
}

// A fuelling parameter record: per field a presence byte and DataSize bytes
// (11, 4, 4); the litres absent.
std::vector<uint8_t> FuellingParam(const std::string& Placa, int32_t Km) {
    std::vector<uint8_t> p(1 + 11 + 1 + 4 + 1 + 4, 0);
    p[0] = 1;
    std::memcpy(p.data() + 1, Placa.data(), Placa.size());
    p[12] = 1;
    PutLE<int32_t>(p.data() + 13, Km);
    return p;
}

// A record deleted after the client read it: a bookmark that no longer
// finds it says gone (status 1); a delete by another session that the
// table object has not seen yet is found by the lock of the update, which
// fails as changed (status 2). Both carry 8708 and change nothing.
TEST_F(RecordChangeTest, AnUpdateBlockOfARecordDeletedMeanwhileSaysGoneOrChanged) {
    struct Case {
        const char* what;
        bool otherSession;
        bool strict;
        uint8_t status;
    };
    for (const Case& c : {Case{"same database", false, false, rsDeleted},
                          Case{"other session, strict", true, true, rsDeleted},
                          Case{"other session", true, false, rsFailed}}) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("T_") + (c.otherSession ? "O" : "S") + (c.strict ? "S" : "");
        testing::CreateTable(*world->directory, name, testing::FuellingTable());
        auto deleter = NewCursor(*world->directory, name);
        deleter->OpenCursor();
        for (int32_t i = 1; i <= 5; ++i)
            Append(*deleter, "P" + std::to_string(i), i * 10, i);
        std::optional<OtherSession> other;
        if (c.otherSession) other.emplace(world->engine, folder.Path(), c.strict);
        auto updater = NewCursor(c.otherSession ? *other->directory : *world->directory, name);
        updater->OpenCursor();
        // The updater reads the third record and its bookmark, as a client.
        std::vector<uint8_t> record(updater->RecordSize()), mark(updater->BookmarkSize());
        updater->SetToBegin();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(updater->GetNextRecord(record.data()), 0);
        updater->GetBookmark(mark.data());
        std::vector<uint8_t> gone(deleter->RecordSize());
        GoToKm(*deleter, 30);
        ASSERT_EQ(deleter->GetCurrentRecord(gone.data(), false), 0);
        deleter->DeleteRecord(gone.data(), true);

        int32_t updated = -1;
        updater->UpdateRecordBlock(updated, FuellingParam("NOVO", 35), {}, record.data(), mark);
        EXPECT_EQ(updated, 0);
        EXPECT_EQ(record[0], c.status);
        EXPECT_EQ(GetLE<int32_t>(record.data() + 1), VELQOR_KEYORRECDELETED);
        updater->Refresh();
        EXPECT_EQ(AllLitros(*updater), (std::vector<int32_t>{1, 2, 4, 5}));
        // The update took no lock it kept.
        deleter->LockRecord(4);
        deleter->UnlockRecord(4);
        updater.reset();
    }
}

TEST_F(RecordChangeTest, RecordBlocksReportEachRecordAndRejectBadParameterRecords) {
    auto cursor = Open();
    auto param = FuellingParam;
    std::vector<uint8_t> record(cursor->RecordSize());
    std::vector<uint8_t> bookmark(cursor->BookmarkSize());
    int32_t added = -1;
    const auto good = param("ABC", 10);
    cursor->AddRecordBlock(added, good, {}, record.data(), bookmark);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(record[0], rsLive);
    // The bookmark finds the new record.
    cursor->GotoFirst();
    ASSERT_TRUE(cursor->SetToBookmark(bookmark.data(), false, true));
    std::vector<uint8_t> current(cursor->RecordSize());
    ASSERT_EQ(cursor->GetCurrentRecord(current.data(), false), 0);
    EXPECT_EQ(GetLE<int32_t>(current.data() + 1), GetLE<int32_t>(record.data() + 1));
    // A duplicate: Status 2, the code in the record-number bytes.
    cursor->AddRecordBlock(added, good, {}, record.data(), bookmark);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(record[0], rsFailed);
    EXPECT_EQ(GetLE<int32_t>(record.data() + 1), VELQOR_KEYVIOL);
    // Cut short: the last field does not fit.
    auto shortParam = param("DEF", 20);
    shortParam.resize(shortParam.size() - 2);
    cursor->AddRecordBlock(added, shortParam, {}, record.data(), bookmark);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(GetLE<int32_t>(record.data() + 1), VELQOR_OUTOFRANGE);
    EXPECT_EQ(cursor->TotalRecordCount(), 1);
    VerifyTable(*cursor);
}

TEST_F(RecordChangeTest, UpdateAndDeleteBlocksReportEachRecordByBookmark) {
    auto cursor = Open();
    Append(*cursor, "ABC", 10, 1);
    Append(*cursor, "DEF", 20, 2);
    Append(*cursor, "GHI", 30, 3);
    // The records in key order with their bookmarks, as a client reads them.
    const size_t size = cursor->RecordSize(), markSize = cursor->BookmarkSize();
    std::vector<uint8_t> records(3 * size), marks(3 * markSize);
    cursor->SetToBegin();
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(cursor->GetNextRecord(records.data() + i * size), 0);
        cursor->GetBookmark(marks.data() + i * markSize);
    }
    auto mark = [&](size_t i) { return std::span<uint8_t>(marks.data() + i * markSize, markSize); };
    auto code = [](const uint8_t* Record) { return GetLE<int32_t>(Record + 1); };

    // The buffer holds the record as read: its hash must still match.
    std::vector<uint8_t> record(records.begin(), records.begin() + size);
    int32_t updated = -1;
    cursor->UpdateRecordBlock(updated, FuellingParam("XYZ", 15), {}, record.data(), mark(0));
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(record[0], rsLive);
    // The bookmark follows the new key; the old key is gone.
    ASSERT_TRUE(cursor->SetToBookmark(mark(0).data(), false, true));
    EXPECT_EQ(cursor->CompareBookmarks(mark(0).data(), mark(0).data()), 0);
    EXPECT_TRUE(cursor->Find(false, FuellingRecord(*cursor, "", 15, 0).data(), 0, false, 0, record.data()));
    EXPECT_FALSE(cursor->Find(false, FuellingRecord(*cursor, "", 10, 0).data(), 0, false, 0, record.data()));
    // A plate taken by another record.
    record.assign(records.begin() + size, records.begin() + 2 * size);
    cursor->UpdateRecordBlock(updated, FuellingParam("XYZ", 20), {}, record.data(), mark(1));
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(record[0], rsFailed);
    EXPECT_EQ(code(record.data()), VELQOR_KEYVIOL);
    // A bookmark shorter than the index's.
    cursor->UpdateRecordBlock(updated, FuellingParam("JKL", 20), {}, record.data(), mark(1).first(1));
    EXPECT_EQ(code(record.data()), VELQOR_OUTOFRANGE);

    // The third record, then the block of the third (gone by now) and the
    // second: the loop goes on past the missing one.
    int32_t deleted = -1;
    std::vector<uint8_t> third(records.begin() + 2 * size, records.end());
    cursor->DeleteRecordBlock(1, deleted, third, std::span(marks).subspan(2 * markSize));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(third[0], rsDeleted);
    std::vector<uint8_t> pair(records.begin() + size, records.end());
    std::swap_ranges(pair.begin(), pair.begin() + size, pair.begin() + size);
    std::vector<uint8_t> pairMarks(marks.begin() + markSize, marks.end());
    std::swap_ranges(pairMarks.begin(), pairMarks.begin() + markSize, pairMarks.begin() + markSize);
    cursor->DeleteRecordBlock(2, deleted, pair, pairMarks);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(pair[0], rsDeleted);
    EXPECT_EQ(code(pair.data()), VELQOR_KEYORRECDELETED);
    EXPECT_EQ(pair[size], rsDeleted);
    // Buffers that do not hold NumRecords records change nothing.
    EXPECT_EQ(CodeOf([&] { cursor->DeleteRecordBlock(2, deleted, records, mark(0)); }), VELQOR_OUTOFRANGE);
    EXPECT_EQ(cursor->TotalRecordCount(), 1);
    VerifyTable(*cursor);
}

// A key seek moves the position without reading its record. When the table
// changed meanwhile (a commit or rollback of this session's transaction,
// another cursor's write), the next read refreshes the cursor, and that must
// bring it back where the seek put it, not onto the record it read before:
// else the read hands out, and a delete that follows removes, another
// record. Also across a switch of the index.
TEST_F(RecordChangeTest, AReadAfterAKeySeekGetsTheSoughtRecordWhateverChangedBefore) {
    enum TChange { chDelete, chAppend, chModify };
    enum TEnd { enNoTransaction, enCommit, enRollback };
    constexpr uint8_t physical = TDataCursor::PhysicalIndexPos;
    auto kmOf = [](TDataCursor& Cursor, const uint8_t* Record) {
        uint8_t value[4];
        bool blank = true;
        Cursor.Layout().GetField(2, Record, value, blank);
        return GetLE<int32_t>(value);
    };
    int32_t tableCount = 0;
    // Each case on a table of its own; an ASSERT ends only its case.
    auto runCase = [&](TChange change, TEnd end, bool byOtherCursor, uint8_t readIn) {
        const std::string name = "T_SEEK" + std::to_string(++tableCount);
        testing::CreateTable(*world->directory, name, testing::FuellingTable());
        auto reader = NewCursor(*world->directory, name);
        reader->OpenCursor();
        auto other = NewCursor(*world->directory, name);
        other->OpenCursor();
        std::set<int32_t> kms;
        for (int32_t km = 1; km <= 20; ++km) {
            Append(*reader, "P" + std::to_string(km), km, km);
            kms.insert(km);
        }
        std::vector<uint8_t> buffer(reader->RecordSize());
        // The reader's last read record is km 5.
        GoToKm(*reader, 5);
        ASSERT_EQ(reader->GetCurrentRecord(buffer.data(), false), 0);

        TDataCursor& writer = byOtherCursor ? *other : *reader;
        if (end != enNoTransaction) world->directory->StartTransaction(true);
        if (change == chAppend) {
            Append(writer, "P21", 21, 21);
        } else {
            GoToKm(writer, 5);
            ASSERT_EQ(writer.GetCurrentRecord(buffer.data(), false), 0);
            ASSERT_EQ(writer.GetCurrentRecord(buffer.data(), true), 0);
            if (change == chDelete) {
                writer.DeleteRecord(buffer.data(), true);
            } else {
                auto changed = FuellingRecord(writer, "P5", 5, 500);
                writer.ModifyRecord(changed.data(), true, true, false);
            }
        }
        if (end == enCommit) world->directory->CommitTransaction(false, true, true);
        if (end == enRollback) world->directory->RollbackTransaction(true);
        if (end != enRollback && change == chDelete) kms.erase(5);
        if (end != enRollback && change == chAppend) kms.insert(21);

        GoToKm(*reader, 12);
        if (readIn != 0) reader->SetIndexPos(readIn);
        ASSERT_EQ(reader->GetCurrentRecord(buffer.data(), false), 0);
        EXPECT_EQ(kmOf(*reader, buffer.data()), 12);
        ASSERT_EQ(reader->GetCurrentRecord(buffer.data(), true), 0);
        EXPECT_EQ(kmOf(*reader, buffer.data()), 12);
        reader->DeleteRecord(buffer.data(), true);
        kms.erase(12);

        std::set<int32_t> left;
        for (const auto& [slot, bytes] : LiveRecords(*other)) {
            std::vector<uint8_t> record(other->RecordSize(), 0);
            std::copy(bytes.begin(), bytes.end(), record.begin() + 5);
            left.insert(kmOf(*other, record.data()));
        }
        EXPECT_EQ(left, kms);
        VerifyTable(*other);
    };
    for (const TChange change : {chDelete, chAppend, chModify})
        for (const TEnd end : {enNoTransaction, enCommit, enRollback})
            for (const bool byOtherCursor : {false, true})
                for (const uint8_t readIn : {uint8_t(0), uint8_t(1), physical}) {
                    SCOPED_TRACE(::testing::Message() << "change " << change << " end " << end << " other "
                                                      << byOtherCursor << " index " << int(readIn));
                    runCase(change, end, byOtherCursor, readIn);
                }
}

TEST(RecordChangeBlobParamTest, BlobSizesAndReferencesAreChecked) {
    TempFolder folder;
    TableWorld world(folder.Path());
    testing::CreateTable(*world.directory, "T04_VEIC", testing::VehicleTable(true));
    auto cursor = NewCursor(*world.directory, "T04_VEIC");
    cursor->OpenCursor();
    const std::vector<std::string> blobs = {"nota"};
    struct Case {
        int32_t Size;
        uint32_t Reference;
        int32_t Code;
    };
    for (const Case& c : {Case{-1, 0, VELQOR_INVALIDBLOBLEN}, Case{4, 3, VELQOR_INVALIDBLOBHANDLE},
                          Case{9, 0, VELQOR_INVALIDBLOBLEN}, Case{4, 0, 0}}) {
        std::vector<uint8_t> p(1 + 11 + 1 + 4 + 1 + 8, 0);
        p[0] = 1;
        std::memcpy(p.data() + 1, "ABC", 3);
        p[12] = 1;
        PutLE<int32_t>(p.data() + 13, c.Size + 100);
        p[17] = 1;
        PutLE<int32_t>(p.data() + 18, c.Size);
        PutLE<uint32_t>(p.data() + 22, c.Reference);
        std::vector<uint8_t> record(cursor->RecordSize());
        std::vector<uint8_t> bookmark(cursor->BookmarkSize());
        int32_t added = -1;
        cursor->AddRecordBlock(added, p, blobs, record.data(), bookmark);
        EXPECT_EQ(added, c.Code == 0 ? 1 : 0);
        if (c.Code != 0) {
            EXPECT_EQ(GetLE<int32_t>(record.data() + 1), c.Code);
        }
    }
}

} // namespace
} // namespace velqor
