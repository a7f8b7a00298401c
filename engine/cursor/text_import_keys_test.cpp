// An import into an empty table that its cursor holds alone appends the
// lines without keys and builds the indexes from all of them at the end.
// Each case imports the same file twice: once so, and once with a trigger
// callback set, which keeps every line on the record-change path with its
// keys inserted one by one. Both tables must come out the same through
// every index, with the same count or error, progress and position, and
// verify clean.

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/cursor/key_deferral.h"
#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::ReadAll;
using testing::TReadRecord;

// Codigo, Nome (many equal), Valor; the record-ID primary index, ByNome and
// ByValor descending, neither unique; a text index on Nome.
TCursorCreateParams ImportTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {testing::Field(1, "Codigo", dtInteger, 0),
                                     testing::Field(2, "Nome", dtString, 24),
                                     testing::Field(3, "Valor", dtInteger, 0)};
    params.Table.NumberOfIndexes = 2;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[1] = testing::Index("ByNome", false, {2}, 0);
    params.Table.IndexDefinitions[2] = testing::Index("ByValor", false, {3}, 0);
    params.Table.IndexDefinitions[2].KeyDescending = true;
    params.Table.IndexDefinitions[TextIndexPos] = testing::Index("", false, {2}, 0);
    return params;
}

// What one import did, as its caller and a later reader see it.
struct TImportOutcome {
    std::string Result; // the count, or the error's code and message
    std::vector<uint16_t> Progress;
    bool KeysWaited = false;
    int32_t Position = 0;
    int32_t LastRecordID = 0;
    std::vector<std::vector<TReadRecord>> ByIndex;
    bool Sound = false;
};

struct TProgressLog {
    TDataCursor* Cursor = nullptr;
    TImportOutcome* Outcome = nullptr;
};

class TextImportKeysTest : public ::testing::Test {
  protected:
    std::string File() const { return world.data.Path() + "/lines.txt"; }

    // Imports Text into a new table Name; with Trigger a trigger callback is
    // set for the import. InTransaction: inside a transaction, committed.
    TImportOutcome Import(const std::string& Name, const std::string& Text, bool Trigger,
                          bool InTransaction = false) {
        std::ofstream(File(), std::ios::binary) << Text;
        testing::CreateTable(world.Directory(), Name, ImportTable());
        TImportOutcome outcome;
        {
            auto cursor = world.Cursor(Name);
            cursor->OpenCursor();
            cursor->SetIndexPos(1);
            TProgressLog log{cursor.get(), &outcome};
            cursor->SetProgressCallback(&log, [](void* Data, uint16_t Percent) {
                auto& log = *static_cast<TProgressLog*>(Data);
                log.Outcome->Progress.push_back(Percent);
                log.Outcome->KeysWaited = log.Outcome->KeysWaited || TKeyDeferral::KeysDeferred(*log.Cursor);
                return true;
            });
            if (Trigger)
                world.world->engine.Hooks().SetTriggerCallback(
                    nullptr, [](void*, uint8_t, TDataSession*, TDataDirectory*, TBufferedFileReader*, int32_t,
                                uint8_t*, uint8_t*) { return true; });
            if (InTransaction) world.Directory().StartTransaction(false);
            std::vector<TFieldDefinition> columns;
            for (const char* name : {"Codigo", "Nome", "Valor"})
                columns.push_back(cursor->Layout().GetFieldDefinitionByName(name));
            const std::vector<const TFieldDefinition*> pointers{&columns[0], &columns[1], &columns[2]};
            try {
                outcome.Result = std::to_string(cursor->ImportTable(File(), ',', 3, pointers, "dd/mm/yyyy",
                                                                    "hh:mm:ss", '.', false, false));
            } catch (const EVELQOREngineError& e) {
                // The message names the table: the name alone differs.
                std::string message = e.Message();
                const size_t named = message.find(Name);
                if (named != std::string::npos) message.replace(named, Name.size(), "T");
                outcome.Result = std::to_string(e.ErrorCode) + " " + message;
            }
            if (InTransaction) world.Directory().CommitTransaction(true, true, false);
            world.world->engine.Hooks().SetTriggerCallback(nullptr, nullptr);
            outcome.Position = cursor->PhysicalRecordNumber();
            outcome.LastRecordID = cursor->LastRecordID();
            cursor->CloseCursor();
        }
        for (uint8_t pos = 0; pos <= 2; ++pos)
            outcome.ByIndex.push_back(ReadAll(world.Directory(), Name, pos));
        outcome.Sound = world.Cursor(Name)->RepairTable(true, false, false, false, false, false);
        return outcome;
    }

    // Lines of Count records; BadLine (from 1), when given, holds a value
    // that is no integer.
    static std::string Lines(std::mt19937& Random, int32_t Count, int32_t BadLine = 0) {
        std::string text;
        for (int32_t i = 1; i <= Count; ++i) {
            const uint32_t pick = Random();
            text += i == BadLine ? "x1" : std::to_string(pick % 1000);
            text += ",";
            if (pick % 7 != 0)
                text += "\"" + std::string(pick % 11 == 0 ? "outro " : "") + "nome" +
                        std::to_string(pick % 13) + "\"";
            text += ",";
            if (pick % 5 != 0) text += std::to_string(int32_t(pick % 97) - 40);
            if (i < Count || pick % 2 == 0) text += "\r\n";
        }
        return text;
    }

    void ExpectSame(const std::string& Text, const std::string& Label, bool InTransaction = false) {
        const TImportOutcome rows = Import("Rows" + std::to_string(++tables), Text, true, InTransaction);
        const TImportOutcome bulk = Import("Bulk" + std::to_string(tables), Text, false, InTransaction);
        EXPECT_FALSE(rows.KeysWaited) << Label;
        // Seen from the progress of each window read: an empty file reports
        // only its end, once the keys are built, and a line failing in the
        // first window nothing.
        EXPECT_TRUE(bulk.KeysWaited || Text.empty() || bulk.Progress.empty()) << Label;
        EXPECT_TRUE(bulk.Sound) << Label;
        EXPECT_EQ(bulk.Result, rows.Result) << Label;
        EXPECT_EQ(bulk.Progress, rows.Progress) << Label;
        EXPECT_EQ(bulk.Position, rows.Position) << Label;
        EXPECT_EQ(bulk.LastRecordID, rows.LastRecordID) << Label;
        EXPECT_TRUE(bulk.ByIndex == rows.ByIndex) << Label;
        EXPECT_EQ(bulk.Sound, rows.Sound) << Label;
    }

    testing::RebuildWorld world;
    int tables = 0;
};

TEST_F(TextImportKeysTest, KeysBuiltAtTheEndGiveTheTableOfTheRecordChangePath) {
    std::mt19937 random(40);
    struct TCase {
        const char* Label;
        int32_t Lines;
        int32_t BadLine;
    };
    const TCase cases[] = {{"empty file", 0, 0},
                           {"one line", 1, 0},
                           {"many lines, pages split", 700, 0},
                           {"a bad line in the second window: the lines before stay", 4000, 3500},
                           {"a bad line part way", 500, 321},
                           {"a bad first line: nothing added", 50, 1}};
    for (const TCase& c : cases)
        ExpectSame(Lines(random, c.Lines, c.BadLine), c.Label);
    const int extra = testing::RandomCaseCount("VELQOR_IMPORT_KEY_CASES", 3);
    for (int i = 0; i < extra; ++i) {
        const int32_t count = int32_t(random() % 1500);
        const int32_t bad = random() % 3 == 0 && count > 0 ? int32_t(random() % count) + 1 : 0;
        ExpectSame(Lines(random, count, bad), "random case " + std::to_string(i));
    }
}

TEST_F(TextImportKeysTest, KeysWaitOnlyWhereNoRecordCouldBeSeenWithoutThem) {
    std::mt19937 random(7);
    const std::string text = Lines(random, 40);
    TCursorCreateParams unique = ImportTable();
    unique.Table.IndexDefinitions[0] = testing::Index("", true, {1}, 0);
    struct TCase {
        const char* Name;
        TCursorCreateParams Params;
        const char* Before; // lines imported first
        bool Exclusive;
    };
    // A unique index could refuse a line, records are there already, or
    // another cursor could read the table: every line goes in with its keys.
    const TCase cases[] = {{"Unique", unique, "", true},
                           {"Held", ImportTable(), "1,a,2\r\n", true},
                           {"Shared", ImportTable(), "", false}};
    for (const TCase& c : cases) {
        testing::CreateTable(world.Directory(), c.Name, c.Params);
        auto cursor = world.Cursor(c.Name, c.Exclusive);
        cursor->OpenCursor();
        std::vector<TFieldDefinition> columns;
        for (const char* field : {"Codigo", "Nome", "Valor"})
            columns.push_back(cursor->Layout().GetFieldDefinitionByName(field));
        const std::vector<const TFieldDefinition*> pointers{&columns[0], &columns[1], &columns[2]};
        const auto import = [&](const std::string& Text) {
            std::ofstream(File(), std::ios::binary) << Text;
            try {
                cursor->ImportTable(File(), ',', 3, pointers, "dd/mm/yyyy", "hh:mm:ss", '.', false, false);
            } catch (const EVELQOREngineError& e) {
                // Repeated codes break the unique index.
                EXPECT_EQ(e.ErrorCode, VELQOR_KEYVIOL) << c.Name;
            }
        };
        if (*c.Before != 0) import(c.Before);
        bool waited = false;
        struct TWatch {
            TDataCursor* Cursor;
            bool* Waited;
        } watch{cursor.get(), &waited};
        cursor->SetProgressCallback(&watch, [](void* Data, uint16_t) {
            auto& w = *static_cast<TWatch*>(Data);
            *w.Waited = *w.Waited || TKeyDeferral::KeysDeferred(*w.Cursor);
            return true;
        });
        import(text);
        EXPECT_FALSE(waited) << c.Name;
        cursor->CloseCursor();
        EXPECT_TRUE(world.Cursor(c.Name)->RepairTable(true, false, false, false, false, false)) << c.Name;
    }
}

TEST_F(TextImportKeysTest, InATransactionTheKeysAreBuiltBeforeTheCommitAndARollbackTakesAll) {
    std::mt19937 random(11);
    const std::string text = Lines(random, 400);
    ExpectSame(text, "committed");

    testing::CreateTable(world.Directory(), "Dropped", ImportTable());
    {
        auto cursor = world.Cursor("Dropped");
        cursor->OpenCursor();
        std::vector<TFieldDefinition> columns;
        for (const char* field : {"Codigo", "Nome", "Valor"})
            columns.push_back(cursor->Layout().GetFieldDefinitionByName(field));
        const std::vector<const TFieldDefinition*> pointers{&columns[0], &columns[1], &columns[2]};
        world.Directory().StartTransaction(false);
        EXPECT_EQ(cursor->ImportTable(File(), ',', 3, pointers, "dd/mm/yyyy", "hh:mm:ss", '.', false, false),
                  400);
        EXPECT_EQ(cursor->RecordCount(), 400);
        world.Directory().RollbackTransaction(false);
        cursor->CloseCursor();
    }
    for (uint8_t pos = 0; pos <= 2; ++pos)
        EXPECT_TRUE(ReadAll(world.Directory(), "Dropped", pos).empty());
    EXPECT_TRUE(world.Cursor("Dropped")->RepairTable(true, false, false, false, false, false));
}

} // namespace
} // namespace velqor
