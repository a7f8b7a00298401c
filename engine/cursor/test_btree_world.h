/*
 * Building a TreeWorld creates a table with one secondary index, opens an exclusive cursor on it,
 * adds record slots and leaves index 1 selected with an empty tree. A test then inserts or deletes
 * keys built by Key, and reads the tree back through Contents and Depth. These three work on
 * whichever index the cursor has selected, so selecting another one changes their results.
 * Contents and Depth return each page they fetch before they go on to the next.
 */
#pragma once
// Test support for the B-tree: a table with a string and an integer field
// and one secondary index of chosen settings, record slots for the keys to
// point at, keys built from field values, and the tree's contents read back
// in order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/index_page_access.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

struct TreeSettings {
    std::string Name;
    uint16_t TextLength = 8; // characters of the string field
    bool Unique = false;
    uint8_t Compression = icNone;
    bool Descending = false;
    bool CaseInsensitive = false;
    int32_t LocaleID = 0;
    int32_t PageSize = 1024;
};

// Counts from an environment variable, with a small default.
inline int32_t EnvCount(const char* Name, int32_t Default) {
    // A variable that is unset or empty gives the default; a text that does not start with a
    // number gives 0 from atoi, not the default.
    const char* text = std::getenv(Name);
    return text != nullptr && *text != 0 ? std::atoi(text) : Default;
}

class TreeWorld {
  public:
    using CursorMaker = std::function<std::unique_ptr<TDataCursor>(TDataDirectory&)>;

    // Make lets a test supply its own cursor object. It has to return the cursor unopened, because
    // the table name, exclusive mode and OpenCursor follow here; an empty Make gives a plain
    // TDataCursor.
    TreeWorld(const std::string& Folder, const TreeSettings& Settings, int32_t Slots,
              const CursorMaker& Make = {}) {
        world = std::make_unique<TableWorld>(Folder);
        TCursorCreateParams params;
        params.Table.LocaleID = Settings.LocaleID;
        params.Table.IndexPageSize = Settings.PageSize;
        params.Table.BlobBlockSize = 512;
        params.Table.FieldDefinitions = {Field(1, "Nome", dtString, Settings.TextLength),
                                         Field(2, "Km", dtInteger, 0)};
        // The count leaves out slot 0, the primary index, which keeps its default definition here;
        // the index under test is in slot 1.
        params.Table.NumberOfIndexes = 1;
        params.Table.IndexDefinitions.resize(IndexSlotCount);
        TIndexDefinition& index = params.Table.IndexDefinitions[1];
        index = Index("ByName", Settings.Unique, {1, 2}, 0, Settings.Compression);
        // Settings.Descending reaches the first key field, Nome, and not Km.
        index.KeyDescendingFields[0] = Settings.Descending;
        index.KeyCaseInsensitive = Settings.CaseInsensitive;
        CreateTable(*world->directory, "T09_ARVORE", params);
        cursor = Make ? Make(*world->directory) : std::make_unique<TDataCursor>(*world->directory);
        cursor->SetTableName("T09_ARVORE");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        AddSlots(Slots);
        cursor->SelectIndex(1);
        cursor->CalcRangeSequenceNumbers();
    }

    // Record slots 1 .. Slots for keys to point at.
    void AddSlots(int32_t Slots) {
        // The records get an ID but no field values, and no keys are inserted for them, so the
        // tree stays empty until a test fills it.
        for (int32_t i = 0; i < Slots; ++i) {
            TRecord* record = nullptr;
            cursor->AllocateDataRecord(record);
            record->SetID(cursor->NextRecordID());
            cursor->PutDataRecord(record);
            cursor->IncRecordCount();
        }
    }

    // The index key of a record with these values (no text: NULL) and ID.
    std::vector<uint8_t> Key(const std::optional<std::string>& Text, int32_t Km, int32_t ID) {
        std::vector<uint8_t> record(cursor->RecordSize(), 0);
        // The record ID takes bytes 5 to 8 of a record, after the status byte and a four-byte
        // number.
        PutLE<int32_t>(record.data() + 5, ID);
        // Without a text nothing is put, and the zeroed bytes of the field stand for NULL.
        if (Text) {
            std::string value = *Text;
            value.push_back(0);
            cursor->Layout().PutPhysicalField(1, record.data(),
                                              reinterpret_cast<const uint8_t*>(value.data()));
        }
        uint8_t km[4];
        PutLE<int32_t>(km, Km);
        cursor->Layout().PutPhysicalField(2, record.data(), km);
        // The key is built in a buffer of the largest size and then cut to the index's own key
        // size, so that it compares equal to the keys Contents returns.
        std::vector<uint8_t> key(MaxKeyBufferSize, 0);
        cursor->GetKeyValues(record.data(), key.data());
        key.resize(cursor->KeySize());
        return key;
    }

    // Every key with its record number, walking the leaves from the root's
    // leftmost leaf; checks the chain's back links on the way.
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> Contents() {
        std::vector<std::pair<std::vector<uint8_t>, int32_t>> result;
        int32_t number = TIndexPageAccess::RootPageNumber(*cursor);
        // Root page number 0 means the tree has no pages yet.
        if (number == 0) return result;
        TPage* page = nullptr;
        EXPECT_TRUE(TIndexPageAccess::GetIndexPage(*cursor, number, page));
        while (IsInnerPage(page->PageType())) {
            // On an inner page the record number of a key is the number of a child page, so
            // following key 1 leads to the leftmost leaf.
            number = page->GetRecordNumber(1);
            TIndexPageAccess::PutIndexPage(*cursor, page);
            EXPECT_TRUE(TIndexPageAccess::GetIndexPage(*cursor, number, page));
        }
        int32_t previous = 0;
        // The guard ends the walk after a million leaves, so a chain that loops cannot hang the
        // test.
        for (int32_t guard = 0; page != nullptr && guard < 1000000; ++guard) {
            EXPECT_EQ(page->LeftNumber(), previous);
            for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
                const uint8_t* key = page->GetKey(k);
                result.emplace_back(std::vector<uint8_t>(key, key + cursor->KeySize()),
                                    page->GetRecordNumber(k));
            }
            // Both numbers are read while the page is still held; they must not be taken from it
            // after PutIndexPage.
            previous = page->Number();
            const int32_t next = page->RightNumber();
            TIndexPageAccess::PutIndexPage(*cursor, page);
            page = nullptr;
            if (next != 0) {
                EXPECT_TRUE(TIndexPageAccess::GetIndexPage(*cursor, next, page));
            }
        }
        return result;
    }

    // Levels from the root down to the leftmost leaf: 0 for an empty tree, 1 when the root is
    // itself a leaf.
    int32_t Depth() {
        int32_t depth = 0;
        int32_t number = TIndexPageAccess::RootPageNumber(*cursor);
        while (number != 0) {
            TPage* page = nullptr;
            EXPECT_TRUE(TIndexPageAccess::GetIndexPage(*cursor, number, page));
            ++depth;
            number = IsInnerPage(page->PageType()) ? page->GetRecordNumber(1) : 0;
            TIndexPageAccess::PutIndexPage(*cursor, page);
        }
        return depth;
    }

    // Declared before the cursor so that it is destroyed after it; the cursor works on this
    // world's directory.
    std::unique_ptr<TableWorld> world;
    std::unique_ptr<TDataCursor> cursor;
};

} // namespace velqor::testing
