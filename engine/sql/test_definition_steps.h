#pragma once
// Test support: random definition steps run on two engines at once. Tables
// are created, altered (columns added and dropped), indexed, renamed and
// dropped by SQL, with rows added between, and after every step both
// engines' tables must describe themselves alike and hold the same rows at
// the same positions. The engines are VELQOR in process, VELQOR through a
// client session, or SQLite.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

// One engine the steps run on.
class TDefinitionEngine {
  public:
    virtual ~TDefinitionEngine() = default;
    // Runs the statement in the engine's own dialect; what it raised, code
    // 0 when it ran.
    virtual TRaised Execute(const std::string& Velqor, const std::string& Sqlite) = 0;
    virtual void Insert(const std::string& Table, const std::vector<TRow>& Rows) = 0;
    virtual bool TableExists(const std::string& Table) = 0;
    // The table's definition as far as the engine tells it.
    virtual std::vector<std::string> Definition(const std::string& Table) = 0;
    // The rows in the order they were added.
    virtual std::vector<TRow> Rows(const std::string& Table) = 0;
};

// VELQOR on a database, in process or a client session's.
class TVelqorDefinitionEngine : public TDefinitionEngine {
  public:
    // NamesOnly: the definition is the column names alone, as far as
    // SQLite can match it; else the columns' types and sizes and every
    // index too.
    TVelqorDefinitionEngine(TDataDirectory& Database, bool NamesOnly)
        : FDatabase(Database), FNamesOnly(NamesOnly) {}

    TRaised Execute(const std::string& Velqor, const std::string&) override {
        try {
            TQueryStatement statement(FDatabase);
            statement.PrepareStatement(Velqor, 1, 1);
            TDataCursor* result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        } catch (const EVELQOREngineError& e) {
            return {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
        }
        return {};
    }
    void Insert(const std::string& Table, const std::vector<TRow>& Rows) override {
        TSqlTableWorld::InsertInto(FDatabase, Table, Rows);
    }
    bool TableExists(const std::string& Table) override {
        return FDatabase.DataTableExists(Table, false, false);
    }
    std::vector<std::string> Definition(const std::string& Table) override {
        TDataCursor cursor(FDatabase);
        cursor.SetTableName(Table);
        cursor.OpenCursor();
        const TCursorCreateParams made = cursor.TableDefinitionCopy();
        cursor.CloseCursor();
        std::vector<std::string> lines;
        for (const TFieldDefinition& field : made.Table.FieldDefinitions)
            lines.push_back(FNamesOnly ? field.FieldName
                                       : field.FieldName + " type " + std::to_string(field.DataType) +
                                             " size " + std::to_string(field.DataSize) + " decimals " +
                                             std::to_string(field.Decimals));
        if (FNamesOnly) return lines;
        lines.push_back("indexes " + std::to_string(made.Table.NumberOfIndexes));
        for (size_t slot = 0; slot < made.Table.IndexDefinitions.size(); ++slot) {
            const TIndexDefinition& index = made.Table.IndexDefinitions[slot];
            if (index.KeySize == 0 && index.KeyFieldCount == 0) continue;
            std::string line = "slot " + std::to_string(slot) + " index " + index.IndexName + " unique " +
                               std::to_string(index.KeyUnique) + " size " + std::to_string(index.KeySize) +
                               " on";
            for (uint8_t k = 0; k < index.KeyFieldCount; ++k)
                line +=
                    " " + std::to_string(index.KeyFields[k]) + (index.KeyDescendingFields[k] ? " desc" : "");
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<TRow> Rows(const std::string& Table) override {
        TDataCursor cursor(FDatabase);
        cursor.SetTableName(Table);
        cursor.OpenCursor();
        std::vector<TRow> rows = TSqlTableWorld::ReadRows(cursor);
        cursor.CloseCursor();
        return rows;
    }

  private:
    TDataDirectory& FDatabase;
    bool FNamesOnly;
};

// SQLite in memory; the definition is the column names.
class TSqliteDefinitionEngine : public TDefinitionEngine {
  public:
    TRaised Execute(const std::string&, const std::string& Sqlite) override {
        return FLite.Succeeds(Sqlite) ? TRaised{} : TRaised{1, "refused", 0, 0};
    }
    void Insert(const std::string& Table, const std::vector<TRow>& Rows) override {
        FLite.Insert(Table, Rows);
    }
    bool TableExists(const std::string& Table) override {
        return !FLite.Select("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" + Table + "'")
                    .empty();
    }
    std::vector<std::string> Definition(const std::string& Table) override {
        std::vector<std::string> names;
        for (const TRow& info : FLite.Select("PRAGMA table_info(" + Table + ")"))
            names.push_back(info[1].Text);
        return names;
    }
    std::vector<TRow> Rows(const std::string& Table) override {
        return FLite.Select("SELECT * FROM " + Table + " ORDER BY rowid");
    }

  private:
    TSqliteTable FLite;
};

class TDefinitionSteps {
  public:
    // SameFailures: both engines are VELQOR, so a refusal must come with
    // the same code, message, line and column at both; else only refusing
    // or not must agree.
    TDefinitionSteps(uint32_t Seed, TDefinitionEngine& Mine, TDefinitionEngine& Theirs, bool SameFailures)
        : FRandom(Seed), FMine(Mine), FTheirs(Theirs), FSameFailures(SameFailures) {}

    void Run(int Steps) {
        CreateTable();
        for (int step = 0; step < Steps && !::testing::Test::HasFailure(); ++step) {
            switch (Pick(8)) {
            case 0:
            case 1:
                AddRows();
                break;
            case 2:
                AddColumn();
                break;
            case 3:
                DropColumn();
                break;
            case 4:
                CreateIndex();
                break;
            case 5:
                CreateUniqueIndex();
                break;
            case 6:
                RenameTable();
                break;
            default:
                Both("drop table " + FTable, "DROP TABLE " + FTable);
                EXPECT_FALSE(FMine.TableExists(FTable));
                EXPECT_FALSE(FTheirs.TableExists(FTable));
                CreateTable();
                break;
            }
            Compare();
        }
    }

    int RefusedUniqueIndexes() const { return FRefusedUniqueIndexes; }

  private:
    struct TColumn {
        std::string Name;
        uint8_t Type;
        bool Indexed = false;
    };

    static std::string VelqorType(uint8_t Type) {
        switch (Type) {
        case dtInteger:
            return "integer";
        case dtFloat:
            return "float";
        case dtBCD:
            return "decimal(10,2)";
        case dtString:
            return "varchar(8)";
        case dtDate:
            return "date";
        default:
            return "boolean";
        }
    }
    uint8_t AnyType() {
        static const uint8_t types[] = {dtInteger, dtFloat, dtBCD, dtString, dtDate, dtBoolean};
        return types[Pick(6)];
    }
    // Every value exact in binary and in two decimals; no empty text, which
    // the engine stores as NULL.
    TCell Value(uint8_t Type) {
        if (Pick(6) == 0) return {};
        switch (Type) {
        case dtString:
            return TCell::Of(std::string(1 + Pick(3), static_cast<char>('a' + Pick(4))));
        case dtFloat:
        case dtBCD:
            return TCell::Of((Pick(81) - 40) * 0.25);
        case dtDate:
            return TCell::Of(730000 + Pick(60));
        case dtBoolean:
            return TCell::Of(Pick(2));
        default:
            return TCell::Of(Pick(41) - 20);
        }
    }
    std::string NewColumn(uint8_t Type) {
        FColumns.push_back({"c" + std::to_string(++FColumnNumber), Type});
        return FColumns.back().Name;
    }

    // Runs on both; whether it ran, which must agree, and so must the
    // failure where both are VELQOR.
    bool BothOrNeither(const std::string& Velqor, const std::string& Sqlite) {
        SCOPED_TRACE(Velqor);
        const TRaised mine = FMine.Execute(Velqor, Sqlite);
        const TRaised theirs = FTheirs.Execute(Velqor, Sqlite);
        EXPECT_EQ(mine.Code == 0, theirs.Code == 0) << mine.Message << " / " << theirs.Message;
        if (FSameFailures) {
            EXPECT_EQ(mine.Code, theirs.Code);
            EXPECT_EQ(mine.Message, theirs.Message);
            EXPECT_EQ(mine.Line, theirs.Line);
            EXPECT_EQ(mine.Column, theirs.Column);
        }
        return mine.Code == 0 && theirs.Code == 0;
    }
    // Both must run.
    void Both(const std::string& Velqor, const std::string& Sqlite) {
        EXPECT_TRUE(BothOrNeither(Velqor, Sqlite)) << Velqor;
    }

    void CreateTable() {
        FColumns.clear();
        FTable = "t" + std::to_string(++FTableNumber);
        std::string velqor = "create table " + FTable + " (";
        std::string sqlite = "CREATE TABLE " + FTable + " (";
        const int count = 1 + Pick(4);
        for (int i = 0; i < count; ++i) {
            const uint8_t type = AnyType();
            const std::string name = NewColumn(type);
            velqor += (i > 0 ? ", " : "") + name + " " + VelqorType(type);
            sqlite += (i > 0 ? ", " : "") + name + (type == dtString ? " TEXT" : " NUMERIC");
        }
        Both(velqor + ")", sqlite + ")");
        AddRows();
    }
    void AddRows() {
        std::vector<TRow> rows(static_cast<size_t>(Pick(12)));
        for (TRow& row : rows)
            for (const TColumn& column : FColumns)
                row.push_back(Value(column.Type));
        FMine.Insert(FTable, rows);
        FTheirs.Insert(FTable, rows);
    }
    void AddColumn() {
        if (FColumns.size() >= 12) return;
        const uint8_t type = AnyType();
        const std::string name = NewColumn(type);
        Both("alter table " + FTable + " add " + name + " " + VelqorType(type),
             "ALTER TABLE " + FTable + " ADD COLUMN " + name + (type == dtString ? " TEXT" : " NUMERIC"));
    }
    // SQLite drops no indexed column and no last column.
    void DropColumn() {
        std::vector<size_t> free;
        for (size_t i = 0; i < FColumns.size(); ++i)
            if (!FColumns[i].Indexed) free.push_back(i);
        if (FColumns.size() < 2 || free.empty()) return;
        const size_t at = free[static_cast<size_t>(Pick(static_cast<int>(free.size())))];
        const std::string name = FColumns[at].Name;
        FColumns.erase(FColumns.begin() + static_cast<ptrdiff_t>(at));
        Both("alter table " + FTable + " drop " + name, "ALTER TABLE " + FTable + " DROP COLUMN " + name);
    }
    TColumn& AnyColumn() { return FColumns[static_cast<size_t>(Pick(static_cast<int>(FColumns.size())))]; }
    void CreateIndex() {
        TColumn& column = AnyColumn();
        if (column.Indexed) return;
        const std::string name = "i" + std::to_string(++FIndexNumber);
        Both("create index " + name + " on " + FTable + " (" + column.Name + ")",
             "CREATE INDEX " + name + " ON " + FTable + " (" + column.Name + ")");
        column.Indexed = true;
    }
    // Refused by both over a duplicate value; where it is made, it goes
    // again at once so that later rows need not be unique.
    void CreateUniqueIndex() {
        const TColumn& column = AnyColumn();
        const size_t position = static_cast<size_t>(&column - FColumns.data());
        int nulls = 0;
        for (const TRow& row : FMine.Rows(FTable))
            nulls += row[position].Null ? 1 : 0;
        // VELQOR and SQLite differ on several NULLs in a unique index.
        if (nulls > 1) return;
        const std::string name = "u" + std::to_string(++FIndexNumber);
        if (BothOrNeither("create unique index " + name + " on " + FTable + " (" + column.Name + ")",
                          "CREATE UNIQUE INDEX " + name + " ON " + FTable + " (" + column.Name + ")")) {
            Compare();
            Both("drop index " + FTable + "." + name, "DROP INDEX " + name);
        } else {
            ++FRefusedUniqueIndexes;
        }
    }
    void RenameTable() {
        const std::string name = "t" + std::to_string(++FTableNumber);
        Both("rename table " + FTable + " to " + name, "ALTER TABLE " + FTable + " RENAME TO " + name);
        FTable = name;
    }

    void Compare() {
        EXPECT_EQ(FMine.Definition(FTable), FTheirs.Definition(FTable));
        const std::vector<TRow> mine = FMine.Rows(FTable);
        const std::vector<TRow> theirs = FTheirs.Rows(FTable);
        EXPECT_EQ(mine, theirs) << "first:\n" << ShowRows(mine) << "second:\n" << ShowRows(theirs);
    }

    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint32_t>(N)); }

    std::mt19937 FRandom;
    TDefinitionEngine& FMine;
    TDefinitionEngine& FTheirs;
    bool FSameFailures;
    std::vector<TColumn> FColumns;
    std::string FTable;
    int FTableNumber = 0;
    int FColumnNumber = 0;
    int FIndexNumber = 0;
    int FRefusedUniqueIndexes = 0;
};

} // namespace velqor::testing
