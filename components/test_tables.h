/*
 * Takes a test from one-line definitions to a usable table: CreateEngineTable writes it through a
 * short-lived engine cursor, and the fixture's Table then gives a dataset that reaches it by
 * database and table name. The fixture opens its database in the constructor, so derived fixtures
 * can create tables in their own constructors.
 */
#pragma once
// Test support for the datasets over tables: engine field and index
// definitions in one line each, a table made from them, and a fixture with
// the database component "Frota" on a temporary folder.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "components/test_components.h"
#include "components/velqor_table.h"
#include "engine/storage/index_definition.h"

namespace velqor::testing {

// FieldNum is not set here; CreateEngineTable numbers the fields by their place in the list.
inline TFieldDefinition EngineField(const std::string& Name, uint8_t DataType, uint16_t Length = 0,
                                    uint8_t SubType = 0, uint8_t Decimals = 0) {
    TFieldDefinition field;
    field.FieldName = Name;
    field.DataType = DataType;
    field.Length = Length;
    field.SubType = SubType;
    field.Decimals = Decimals;
    return field;
}

// The defaults let a test name just the options it needs, as in {.Unique = true}.
struct TIndexOptionsForTest {
    bool Unique = false;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// Fields by their 1-based numbers.
inline TIndexDefinition EngineIndex(const std::string& Name, std::initializer_list<uint16_t> Fields,
                                    TIndexOptionsForTest Options = {}) {
    TIndexDefinition index;
    index.IndexName = Name;
    index.KeyUnique = Options.Unique;
    index.KeyDescending = Options.Descending;
    index.KeyCaseInsensitive = Options.CaseInsensitive;
    for (uint16_t field : Fields) {
        // KeyFieldCount is the next free place and advances in the following statement, so the
        // descending flag has to be stored first to land beside its field.
        index.KeyDescendingFields[index.KeyFieldCount] = Options.Descending;
        index.KeyFields[index.KeyFieldCount++] = field;
    }
    return index;
}

// Indexes[0] is the primary index; an empty list leaves the automatic one
// on the record ID.
inline void CreateEngineTable(TDataDirectory& Directory, const std::string& Name,
                              std::vector<TFieldDefinition> Fields,
                              std::vector<TIndexDefinition> Indexes = {}) {
    TCursorCreateParams create;
    create.Table.IndexPageSize = 1024;
    create.Table.BlobBlockSize = 512;
    // Numbers start at 1 and replace whatever FieldNum held, so the first field is 1 in an index's
    // field list.
    for (size_t i = 0; i < Fields.size(); ++i)
        Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    create.Table.FieldDefinitions = std::move(Fields);
    if (!Indexes.empty()) {
        // The count leaves out the primary index: two entries give 1. An empty list must skip
        // this, since 0 - 1 would wrap to 255 in the byte.
        create.Table.NumberOfIndexes = static_cast<uint8_t>(Indexes.size() - 1);
        create.Table.IndexDefinitions.resize(IndexSlotCount);
        for (size_t i = 0; i < Indexes.size(); ++i)
            create.Table.IndexDefinitions[i] = Indexes[i];
    }
    TDataCursor maker(Directory);
    maker.SetTableName(Name);
    // Exclusive use is requested before the table is created, and the cursor ends with this
    // function, so tests open the table through cursors of their own.
    maker.SetExclusive(true);
    maker.CreateTable(create);
}

class TableTest : public ComponentsTest {
  protected:
    // The base fixture's members are built first, so the components are started and the folder
    // exists before the database opens.
    TableTest() {
        database = std::make_unique<TVELQORDatabase>();
        database->SetDatabaseName("Frota");
        database->SetDirectory(folder.Path());
        database->Open();
    }
    // The database goes before the base fixture's members do, while the components and the folder
    // it uses still exist.
    ~TableTest() override {
        database->CloseDataSets();
        database.reset();
    }

    // Valid only while the database is open.
    TDataDirectory& Directory() { return *database->Handle(); }

    // The dataset is returned closed, so a test can set more properties before Open.
    std::unique_ptr<TVELQORTable> Table(const std::string& Name) {
        auto table = std::make_unique<TVELQORTable>();
        table->SetDatabaseName("Frota");
        table->SetTableName(Name);
        return table;
    }

    std::unique_ptr<TVELQORDatabase> database;
};

} // namespace velqor::testing
