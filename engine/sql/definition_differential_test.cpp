// Definition statements against SQLite: random tables are created,
// altered, indexed, renamed and dropped by SQL in both engines, with rows
// added between through the cursor, and after every step both tables must
// hold the same columns and the same rows at the same positions. And the
// relation that must hold between two ways of reaching one table: indexes
// defined before the rows came and indexes built over the rows afterwards
// answer every query alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_live_table_generator.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/field_types.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;
using testing::TSqliteTable;
using testing::TSqlTableWorld;

void Execute(TSqlTableWorld& World, const std::string& Text) {
    TQueryStatement& statement = World.Prepare(Text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
}

struct TColumn {
    std::string Name;
    uint8_t Type;
    bool Indexed = false;
};

class TDefinitionSteps {
  public:
    explicit TDefinitionSteps(uint32_t Seed) : FRandom(Seed) {}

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
                EXPECT_FALSE(FWorld.Database->DataTableExists(FTable, false, false));
                CreateTable();
                break;
            }
            Compare();
        }
    }

  private:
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

    void Both(const std::string& Velqor, const std::string& Sqlite) {
        SCOPED_TRACE(Velqor);
        Execute(FWorld, Velqor);
        FLite.Run(Sqlite);
    }
    // Both must refuse, or both must run.
    bool BothOrNeither(const std::string& Velqor, const std::string& Sqlite) {
        bool velqor = true;
        try {
            Execute(FWorld, Velqor);
        } catch (const EVELQOREngineError&) {
            velqor = false;
        }
        const bool sqlite = FLite.Succeeds(Sqlite);
        EXPECT_EQ(velqor, sqlite) << Velqor;
        return velqor && sqlite;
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
        FWorld.Insert(FTable, rows);
        FLite.Insert(FTable, rows);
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
        for (const TRow& row : Rows())
            nulls += row[position].Null ? 1 : 0;
        // The engines differ on several NULLs in a unique index.
        if (nulls > 1) return;
        const std::string name = "u" + std::to_string(++FIndexNumber);
        if (BothOrNeither("create unique index " + name + " on " + FTable + " (" + column.Name + ")",
                          "CREATE UNIQUE INDEX " + name + " ON " + FTable + " (" + column.Name + ")"))
            Both("drop index " + FTable + "." + name, "DROP INDEX " + name);
        else
            ++FRefusedUniqueIndexes;
    }
    void RenameTable() {
        const std::string name = "t" + std::to_string(++FTableNumber);
        Both("rename table " + FTable + " to " + name, "ALTER TABLE " + FTable + " RENAME TO " + name);
        FTable = name;
    }

    std::vector<TRow> Rows() {
        TDataCursor cursor(*FWorld.Database);
        cursor.SetTableName(FTable);
        cursor.OpenCursor();
        std::vector<TRow> rows = TSqlTableWorld::ReadRows(cursor);
        cursor.CloseCursor();
        return rows;
    }
    void Compare() {
        std::vector<TRow> names;
        for (const TRow& info : FLite.Select("PRAGMA table_info(" + FTable + ")"))
            names.push_back({info[1]});
        TDataCursor cursor(*FWorld.Database);
        cursor.SetTableName(FTable);
        cursor.OpenCursor();
        std::vector<TRow> fields;
        for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos)
            fields.push_back({TCell::Of(cursor.Layout().GetFieldDefinitionByPos(pos).FieldName)});
        cursor.CloseCursor();
        EXPECT_EQ(fields, names);
        const std::vector<TRow> rows = Rows();
        const std::vector<TRow> expected = FLite.Select("SELECT * FROM " + FTable + " ORDER BY rowid");
        EXPECT_EQ(rows, expected) << "velqor:\n"
                                  << testing::ShowRows(rows) << "sqlite:\n"
                                  << testing::ShowRows(expected);
    }

    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint32_t>(N)); }

    std::mt19937 FRandom;
    TSqlTableWorld FWorld;
    TSqliteTable FLite;
    std::vector<TColumn> FColumns;
    std::string FTable;
    int FTableNumber = 0;
    int FColumnNumber = 0;
    int FIndexNumber = 0;

  public:
    int FRefusedUniqueIndexes = 0;
};

TEST(DefinitionDifferentialTest, RandomDefinitionStepsAgreeWithSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_DEFINITION_COUNT", 12);
    int refused = 0;
    for (int round = 0; round < count && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        TDefinitionSteps steps(static_cast<uint32_t>(round));
        steps.Run(25);
        refused += steps.FRefusedUniqueIndexes;
    }
    // The seeds meet duplicate keys, so the refusal was compared too.
    EXPECT_GT(refused, 0);
}

// One table gets its indexes before the rows (the primary key in CREATE
// TABLE, the others by CREATE INDEX), the other after them (ALTER TABLE
// ADD PRIMARY KEY and CREATE INDEX over the rows); both answer the same.
TEST(DefinitionDifferentialTest, IndexesMadeBeforeOrAfterTheRowsAnswerAlike) {
    const int count = testing::RandomCaseCount("VELQOR_DEFINITION_COUNT", 12);
    for (int round = 0; round < count && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        testing::TLiveTableGenerator generator(static_cast<uint32_t>(1000 + round));
        TSqlTableWorld world;
        auto run = [&world](const std::string& Text) { Execute(world, Text); };
        std::string columns;
        std::vector<std::string> indexes;
        for (const auto& c : generator.Columns()) {
            columns += (columns.empty() ? "" : ", ") + c.Name + " " +
                       (c.Type == dtString    ? "varchar(8)"
                        : c.Type == dtBCD     ? "decimal(10,2)"
                        : c.Type == dtFloat   ? "float"
                        : c.Type == dtDate    ? "date"
                        : c.Type == dtBoolean ? "boolean"
                                              : "integer");
            if (c.Indexed) indexes.push_back(c.Name);
        }
        const std::vector<TRow> rows = generator.Rows(150);
        // The first column takes duplicates, the record ID keeps the key
        // unique.
        run("create table a (" + columns + ", primary key (c1, RecordID))");
        for (const std::string& column : indexes)
            run("create index i" + column + " on a (" + column + ")");
        world.Insert("a", rows);
        run("create table b (" + columns + ")");
        world.Insert("b", rows);
        run("alter table b add primary key (c1, recordid)");
        for (const std::string& column : indexes)
            run("create index i" + column + " on b (" + column + ")");

        for (int q = 0; q < 40; ++q) {
            std::string order;
            const testing::TSelectPair query = generator.Next("x", &order);
            const std::string text = query.Velqor;
            const size_t from = text.find(" from x");
            ASSERT_NE(from, std::string::npos);
            std::string onA = text, onB = text;
            onA.replace(from, 7, " from a");
            onB.replace(from, 7, " from b");
            SCOPED_TRACE(onA);
            std::vector<TRow> first = world.Select(onA);
            std::vector<TRow> second = world.Select(onB);
            if (!order.empty()) {
                ASSERT_EQ(first.size(), second.size());
                for (size_t r = 0; r < first.size(); ++r)
                    EXPECT_EQ(first[r][0], second[r][0]);
            }
            std::sort(first.begin(), first.end());
            std::sort(second.begin(), second.end());
            EXPECT_EQ(first, second);
        }
    }
}

} // namespace
} // namespace velqor
