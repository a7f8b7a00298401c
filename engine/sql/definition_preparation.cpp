// Preparation of CREATE TABLE, CREATE INDEX and ALTER TABLE: the field and
// index definition arrays their table operation takes, built from the
// parsed column and index items. Names are resolved here, so that a
// misspelt column is reported at its place in the text rather than by the
// table operation later.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

constexpr size_t kMaxDescriptionLength = 100;
constexpr size_t kMaxConstraintLength = 100;

// The index of the field named so in Fields, ignoring case; -1 when none.
ptrdiff_t FindFieldByName(const std::vector<TFieldDefinition>& Fields, const std::string& Name) {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (CompareTextCI(Fields[i].FieldName, Name) == 0) return static_cast<ptrdiff_t>(i);
    return -1;
}

// The type a column item was given; an item without a type leaves the
// definition's as it is.
void ApplyColumnType(const TCreateField& Item, TFieldDefinition& Field) {
    Field.DataType = Item.DataType();
    Field.SubType = Item.SubType();
    Field.Length = 0;
    Field.Decimals = 0;
    if (Item.DataType() == dtString || Item.DataType() == dtBytes || Item.DataType() == dtVarBytes)
        Field.Length = Item.Length();
    else if (Item.DataType() == dtBCD)
        Field.Decimals = Item.Decimals();
}

// A new field as a column item defines it.
TFieldDefinition NewFieldDefinition(const TCreateField& Item, uint16_t FieldNum) {
    TFieldDefinition field;
    field.FieldNum = FieldNum;
    ApplyColumnType(Item, field);
    field.FieldName = Item.FieldName();
    field.Description = Item.Description().substr(0, kMaxDescriptionLength);
    field.Required = Item.Required();
    field.CharCase = Item.CharCase();
    field.Default = Item.DefaultValue().substr(0, kMaxConstraintLength);
    field.Minimum = Item.MinimumValue().substr(0, kMaxConstraintLength);
    field.Maximum = Item.MaximumValue().substr(0, kMaxConstraintLength);
    field.Compression = Item.Compression();
    field.ExpressionField = false;
    return field;
}

// What a REDEFINE gives replaces the field's attribute; true when it gave
// anything.
bool RedefineFieldDefinition(const TCreateField& Item, TFieldDefinition& Field) {
    bool changed = false;
    auto replace = [&changed](bool Given, auto& Attribute, const auto& Value) {
        if (!Given) return;
        Attribute = Value;
        changed = true;
    };
    if (Item.DataType() != 0) {
        ApplyColumnType(Item, Field);
        changed = true;
    }
    replace(!Item.NewFieldName().empty(), Field.FieldName, Item.NewFieldName());
    replace(Item.DescriptionSet(), Field.Description, Item.Description().substr(0, kMaxDescriptionLength));
    replace(Item.CharCaseSet(), Field.CharCase, Item.CharCase());
    replace(Item.RequiredSet(), Field.Required, Item.Required());
    replace(Item.DefaultValueSet(), Field.Default, Item.DefaultValue().substr(0, kMaxConstraintLength));
    replace(Item.MinimumValueSet(), Field.Minimum, Item.MinimumValue().substr(0, kMaxConstraintLength));
    replace(Item.MaximumValueSet(), Field.Maximum, Item.MaximumValue().substr(0, kMaxConstraintLength));
    replace(Item.CompressionSet(), Field.Compression, Item.Compression());
    return changed;
}

} // namespace

void TDataQuery::OpenTargetTable() {
    // A cursor keeps 60 characters of a table name: a longer name would
    // act on another table whose name begins the same.
    constexpr size_t kMaxTableNameLength = 60;
    const std::string& extension = DataDirectory().DataEngine().DataExtension();
    for (const std::string& name : {ResultTableName(), NewResultTableName()})
        if (TableNameFromFileName(name, extension).size() > kMaxTableNameLength)
            Verifier().GeneralError(StatementLine(), StatementColumn(),
                                    "Maximum table name length (60) exceeded");
    OpenResultTable();
    SetResultTable(FCannedResultCursor.get());
}

bool TDataQuery::TargetTableExists() const {
    return FResultDataDirectory->DataTableExists(FResultTable->TableName(), false, false);
}

void TDataQuery::ClearDefinitionArrays() {
    FFieldDefinitions.clear();
    ClearIndexDefinitions();
    FIndexCount = 0;
}

TIndexDefinition TDataQuery::MakeIndexDefinition(TCreateIndex& Item,
                                                 const std::vector<TFieldDefinition>& Fields) const {
    TIndexDefinition index;
    index.IndexName = Item.IndexName();
    index.KeyUnique = Item.Unique();
    index.KeyCaseInsensitive = Item.CaseInsensitive();
    index.KeyCompressionType = Item.CompressionLevel();
    index.NoKeyStatistics = Item.NoKeyStats();
    // The grammar keeps the key columns within the key's size.
    for (const auto& column : Item.FieldsList()) {
        uint16_t fieldNum = 0;
        if (CompareTextCI(column->FieldName(), "RecordID") == 0) {
            fieldNum = RecordIDFieldNum;
        } else if (CompareTextCI(column->FieldName(), "RecordHash") == 0) {
            fieldNum = RecordHashFieldNum;
        } else {
            const ptrdiff_t found = FindFieldByName(Fields, column->FieldName());
            if (found < 0) Verifier().ExpectedExpressionError(column->ExpressionTokens(), "column name");
            fieldNum = Fields[static_cast<size_t>(found)].FieldNum;
        }
        index.KeyFields[index.KeyFieldCount] = fieldNum;
        index.KeyDescendingFields[index.KeyFieldCount] = column->Descending();
        if (column->Descending()) index.KeyDescending = true;
        ++index.KeyFieldCount;
    }
    return index;
}

TIndexDefinition TDataQuery::MakeTextIndexDefinition(const std::vector<TFieldDefinition>& Fields) const {
    if (FCreateTextIndex == nullptr) return MakeDefaultTextIndex();
    TIndexDefinition index = MakeIndexDefinition(*FCreateTextIndex, Fields);
    index.IndexName = TextIndexName;
    index.KeyUnique = false;
    index.KeyCaseInsensitive = false;
    index.KeyCompressionType = icFull;
    index.NoKeyStatistics = true;
    return index;
}

std::vector<TFieldDefinition> TDataQuery::PreparedFields() const {
    std::vector<TFieldDefinition> fields;
    fields.reserve(FFieldDefinitions.size());
    for (const auto& field : FFieldDefinitions)
        fields.push_back(*field);
    return fields;
}

void TDataQuery::SetPreparedFields(const std::vector<TFieldDefinition>& Fields) {
    FFieldDefinitions.clear();
    for (const TFieldDefinition& field : Fields)
        FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>(field));
}

void TDataQuery::PrepareCreateTable() {
    OpenTargetTable();
    ClearDefinitionArrays();
    std::vector<TFieldDefinition> fields;
    for (const auto& item : FCreateFields) {
        const auto fieldNum = static_cast<uint16_t>(fields.size() + 1);
        item->SetFieldNum(fieldNum);
        fields.push_back(NewFieldDefinition(*item, fieldNum));
    }
    // The PRIMARY KEY (the one item without a name) is the primary index
    // wherever it was written, and the UNIQUE columns follow in order:
    // taken strictly in the order written, a UNIQUE column before it would
    // become the primary index and leave the primary key a secondary index
    // without a name, which the table cannot have. Without a PRIMARY KEY the
    // first UNIQUE column is the primary index.
    std::vector<TCreateIndex*> items;
    for (const auto& item : FCreateIndexes)
        items.push_back(item.get());
    std::stable_partition(items.begin(), items.end(),
                          [](const TCreateIndex* Item) { return Item->IndexName().empty(); });
    if (items.empty()) FIndexDefinitions[0] = std::make_unique<TIndexDefinition>(MakeAutoPrimaryIndex());
    for (size_t i = 0; i < items.size(); ++i) {
        FIndexDefinitions[i] = std::make_unique<TIndexDefinition>(MakeIndexDefinition(*items[i], fields));
        if (i > 0) ++FIndexCount;
    }
    FIndexDefinitions[TextIndexPos] = std::make_unique<TIndexDefinition>(MakeTextIndexDefinition(fields));
    SetPreparedFields(fields);
}

// The target's definitions as stored, read through an exclusive system
// open that ends before the statement runs.
TCursorCreateParams TDataQuery::ReadTargetDefinitions(bool& AutoPrimaryIndex) {
    TDataCursor& cursor = *FResultTable;
    cursor.SetExclusive(true);
    cursor.SetSystemOpen(true);
    cursor.SetTemporary(false);
    cursor.SetResultSet(false);
    cursor.OpenCursor();
    TCursorCreateParams table;
    try {
        table = cursor.TableDefinitionCopy();
        AutoPrimaryIndex = cursor.AutoPrimaryIndex();
    } catch (...) {
        cursor.CloseCursor();
        throw;
    }
    cursor.CloseCursor();
    return table;
}

void TDataQuery::PrepareCreateIndex() {
    OpenTargetTable();
    ClearDefinitionArrays();
    bool autoPrimaryIndex = false;
    const std::vector<TFieldDefinition> fields =
        ReadTargetDefinitions(autoPrimaryIndex).Table.FieldDefinitions;
    FIndexCount = 1;
    FIndexDefinitions[FIndexCount] =
        std::make_unique<TIndexDefinition>(MakeIndexDefinition(*FCreateIndexes.front(), fields));
}

void TDataQuery::PrepareAlterTable() {
    OpenTargetTable();
    ClearDefinitionArrays();
    if (OnlyIfExists() && !TargetTableExists()) return;
    bool autoPrimaryIndex = false;
    TCursorCreateParams table = ReadTargetDefinitions(autoPrimaryIndex);
    const bool ownPrimaryIndex = !autoPrimaryIndex;
    CopyUnchangedTableSettings(table.Table);
    std::vector<TFieldDefinition> fields = AlterFields(table.Table.FieldDefinitions);
    AlterPrimaryIndex(table.Table, fields, ownPrimaryIndex);
    FIndexCount = table.Table.NumberOfIndexes;
    for (uint8_t pos = 0; pos <= FIndexCount; ++pos)
        FIndexDefinitions[pos] = std::make_unique<TIndexDefinition>(table.Table.IndexDefinitions[pos]);
    if (FCreateTextIndex != nullptr) {
        FIndexDefinitions[TextIndexPos] = std::make_unique<TIndexDefinition>(MakeTextIndexDefinition(fields));
        SetStructureAltered(true);
    } else {
        FIndexDefinitions[TextIndexPos] =
            std::make_unique<TIndexDefinition>(table.Table.IndexDefinitions[TextIndexPos]);
    }
    SetPreparedFields(fields);
}

// A setting the statement gives alters the table; every other one stays as
// the table has it.
void TDataQuery::CopyUnchangedTableSettings(const TCreateTableParams& Table) {
    if (EncryptedSet() || LocaleIDSet() || IndexPageSizeSet() || BlobBlockSizeSet() || DescriptionSet() ||
        UserMajorVersionSet() || UserMinorVersionSet() || StopWordsSet() || SpaceCharsSet() ||
        IncludeCharsSet())
        SetStructureAltered(true);
    if (!EncryptedSet()) {
        SetEncrypted(Table.Encrypted);
        SetEncryptionPassword(Table.Password);
    }
    if (!LocaleIDSet()) SetLocaleID(Table.LocaleID);
    if (!IndexPageSizeSet()) SetIndexPageSize(Table.IndexPageSize);
    if (!BlobBlockSizeSet()) SetBlobBlockSize(Table.BlobBlockSize);
    if (!DescriptionSet()) SetDescription(Table.Description);
    if (!UserMajorVersionSet()) SetUserMajorVersion(Table.UserMajorVersion);
    if (!UserMinorVersionSet()) SetUserMinorVersion(Table.UserMinorVersion);
}

// The table's visible fields with the column changes applied in order. A
// field keeps its number wherever it moves; a new field takes a number no
// field had, which tells the alter that it starts empty.
std::vector<TFieldDefinition> TDataQuery::AlterFields(const std::vector<TFieldDefinition>& TableFields) {
    std::vector<TFieldDefinition> fields;
    uint16_t highestFieldNum = 0;
    for (const TFieldDefinition& field : TableFields) {
        highestFieldNum = std::max(highestFieldNum, field.FieldNum);
        if (!field.Hidden) fields.push_back(field);
    }
    for (const auto& item : FCreateFields) {
        const TExpToken* name = item->ExpressionTokens();
        const ptrdiff_t found = FindFieldByName(fields, item->FieldName());
        if (item->AddField()) {
            item->SetFieldNum(static_cast<uint16_t>(fields.size() + 1));
            if (found >= 0) {
                if (item->OnlyIfNotExists()) continue;
                Verifier().GeneralError(name, "Duplicate " + item->FieldName() + " column not allowed");
            }
            if (fields.size() >= static_cast<size_t>(MaxFieldCount))
                Verifier().GeneralError(name, "Maximum number of columns (1024) exceeded");
            TFieldDefinition field = NewFieldDefinition(*item, ++highestFieldNum);
            const size_t at = item->AtPos();
            if (at >= 1 && at <= fields.size() + 1)
                fields.insert(fields.begin() + static_cast<ptrdiff_t>(at - 1), field);
            else
                fields.push_back(field);
            SetStructureAltered(true);
            continue;
        }
        if (found < 0) {
            if (item->OnlyIfExists()) continue;
            Verifier().ExpectedExpressionError(name, "column name");
        }
        if (item->DropField()) {
            fields.erase(fields.begin() + found);
            SetStructureAltered(true);
            continue;
        }
        TFieldDefinition field = fields[static_cast<size_t>(found)];
        if (RedefineFieldDefinition(*item, field)) SetStructureAltered(true);
        const size_t at = item->AtPos();
        if (at >= 1 && at != static_cast<size_t>(found) + 1) {
            fields.erase(fields.begin() + found);
            if (at <= fields.size() + 1)
                fields.insert(fields.begin() + static_cast<ptrdiff_t>(at - 1), field);
            else
                fields.push_back(field);
            SetStructureAltered(true);
        } else {
            fields[static_cast<size_t>(found)] = field;
        }
    }
    return fields;
}

// The primary key clauses of ALTER TABLE replace slot 0; DROP gives the
// table back its automatic primary index.
void TDataQuery::AlterPrimaryIndex(TCreateTableParams& Table, const std::vector<TFieldDefinition>& Fields,
                                   bool OwnPrimaryIndex) {
    bool dropped = false;
    for (const auto& item : FCreateIndexes) {
        SetStructureAltered(true);
        if (item->AddIndex() || item->RedefineIndex()) {
            if (item->AddIndex() && OwnPrimaryIndex && !dropped)
                Verifier().GeneralError(item->Line(), item->Column(),
                                        "Cannot REDEFINE an existing primary index using the ADD keyword");
            Table.IndexDefinitions[0] = MakeIndexDefinition(*item, Fields);
        } else {
            Table.IndexDefinitions[0] = MakeAutoPrimaryIndex();
            dropped = true;
        }
    }
}

} // namespace velqor
