#pragma once
// Test helper: random INSERT, UPDATE and DELETE statements over a table of
// the live-table generator's kind, with their SQLite translations. Values
// are literals of the column's type, NULL, another column of the same type
// or, for integers, a column plus a small number; conditions are the
// generator's own. INSERT ... SELECT reads a second table of the same
// columns; UPDATE ... FROM and DELETE over a join read a third table of a
// unique integer k and an integer v, joined on the first column, and IN
// sub-queries read it or the changed table itself.

#include <cstdio>
#include <random>
#include <string>

#include "engine/sql/test_live_table_generator.h"
#include "engine/support/calendar.h"

namespace velqor::testing {

class TDataChangeGenerator {
  public:
    explicit TDataChangeGenerator(uint32_t Seed) : FTable(Seed), FRandom(Seed * 7919u + 1) {}

    TLiveTableGenerator& Table() { return FTable; }

    // A statement changing Target; Source has Target's columns; Joined,
    // when named, is the table of k and v.
    TSelectPair Next(const std::string& Target, const std::string& Source, const std::string& Joined = {}) {
        if (!Joined.empty() && Chance(4)) {
            switch (Pick(3)) {
            case 0:
                return UpdateFrom(Target, Joined);
            case 1:
                return DeleteJoined(Target, Joined);
            default:
                return ChangeByInSubQuery(Target, Joined);
            }
        }
        switch (Pick(8)) {
        case 0:
        case 1:
            return Insert(Target);
        case 2:
            return InsertSelect(Target, Source);
        case 3:
        case 4:
            return Delete(Target);
        default:
            return Update(Target);
        }
    }

  private:
    using TColumn = TLiveTableGenerator::TColumn;

    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint32_t>(N)); }
    bool Chance(int OneIn) { return Pick(OneIn) == 0; }
    const TColumn& AnyColumn() {
        const auto& columns = FTable.Columns();
        return columns[static_cast<size_t>(Pick(static_cast<int>(columns.size())))];
    }

    TSelectPair Where() {
        if (Chance(6)) return {};
        TSelectPair where{" where ", " WHERE "};
        Add(where, FTable.Condition(2));
        return where;
    }

    TSelectPair Constant(uint8_t Type) {
        if (Chance(6)) return {"null", "NULL"};
        switch (Type) {
        case dtInteger:
            return Same(std::to_string(Pick(61) - 30));
        case dtFloat:
        case dtBCD: {
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", (Pick(161) - 80) * 0.25);
            return Same(text);
        }
        case dtString: {
            static const char* const texts[] = {"a", "abc", "B", "Ab", "new", "x_y", "10"};
            return Same("'" + std::string(texts[Pick(7)]) + "'");
        }
        case dtDate: {
            const int month = 1 + Pick(3), day = 1 + Pick(28);
            int32_t number = 0;
            TryEncodeDayNumber(2001, month, day, number);
            char text[16];
            std::snprintf(text, sizeof text, "'2001-%02d-%02d'", month, day);
            return {text, std::to_string(number)};
        }
        default:
            return Chance(2) ? TSelectPair{"true", "1"} : TSelectPair{"false", "0"};
        }
    }

    // A value for a column: a constant, another column of its type or an
    // integer column moved by a little.
    TSelectPair Value(const TColumn& Column) {
        if (Chance(3)) {
            const TColumn& other = AnyColumn();
            if (other.Type == Column.Type) {
                if (Column.Type == dtInteger && Chance(2)) {
                    const std::string step = std::to_string(1 + Pick(9));
                    return Same(other.Name + " + " + step);
                }
                return Same(other.Name);
            }
        }
        return Constant(Column.Type);
    }

    TSelectPair Insert(const std::string& Target) {
        TSelectPair columns{" (", " ("}, values{" values (", " VALUES ("};
        bool first = true;
        for (const TColumn& column : FTable.Columns()) {
            if (!first && Chance(3)) continue;
            const std::string comma = first ? "" : ", ";
            Add(columns, Same(comma + column.Name));
            Add(values, Same(comma));
            Add(values, Constant(column.Type));
            first = false;
        }
        TSelectPair text{"insert into " + Target, "INSERT INTO " + Target};
        Add(text, columns);
        Add(text, Same(")"));
        Add(text, values);
        Add(text, Same(")"));
        return text;
    }

    TSelectPair InsertSelect(const std::string& Target, const std::string& Source) {
        TSelectPair text{"insert into " + Target + " select * from " + Source,
                         "INSERT INTO " + Target + " SELECT * FROM " + Source};
        Add(text, Where());
        return text;
    }

    TSelectPair Update(const std::string& Target) {
        TSelectPair text{"update " + Target + " set ", "UPDATE " + Target + " SET "};
        const int pairs = 1 + Pick(2);
        std::string used;
        for (int i = 0; i < pairs; ++i) {
            const TColumn& column = AnyColumn();
            if (used.find("," + column.Name + ",") != std::string::npos) continue;
            if (!used.empty()) Add(text, Same(", "));
            used += "," + column.Name + ",";
            Add(text, Same(column.Name + " = "));
            Add(text, Value(column));
        }
        Add(text, Where());
        return text;
    }

    // Each target row meets at most one row of the joined table, whose key
    // is unique, so the value it takes is defined.
    TSelectPair UpdateFrom(const std::string& Target, const std::string& Joined) {
        const std::string on = Target + ".c1 = " + Joined + ".k";
        const std::string value = Chance(2) ? Joined + ".v" : Joined + ".v + c1";
        TSelectPair text{"update " + Target + " set c1 = " + value + " from " + Target + " inner join " +
                             Joined + " on " + on,
                         "UPDATE " + Target + " SET c1 = " + value + " FROM " + Joined + " WHERE " + on};
        if (Chance(2)) {
            const TSelectPair condition = FTable.Condition(1);
            Add(text, {" where " + condition.Velqor, " AND " + condition.Sqlite});
        }
        return text;
    }

    TSelectPair DeleteJoined(const std::string& Target, const std::string& Joined) {
        const TSelectPair condition = FTable.Condition(1);
        return {"delete from " + Target + ", " + Joined + " where " + Target + ".c1 = " + Joined + ".k and " +
                    condition.Velqor,
                "DELETE FROM " + Target + " WHERE (" + condition.Sqlite + ") AND EXISTS (SELECT 1 FROM " +
                    Joined + " WHERE " + Joined + ".k = " + Target + ".c1)"};
    }

    // An UPDATE or DELETE whose rows an IN sub-query chooses, over the
    // joined table or over the changed table itself.
    TSelectPair ChangeByInSubQuery(const std::string& Target, const std::string& Joined) {
        TSelectPair in;
        if (Chance(2)) {
            const std::string v = std::to_string(Pick(41) - 20);
            in = Same("c1 in (select k from " + Joined + " where v > " + v + ")");
        } else {
            const TSelectPair condition = FTable.Condition(1);
            // Without NULLs in the set: the engine's IN finds a NULL in it.
            in = {"c1 in (select c1 from " + Target + " where c1 is not null and " + condition.Velqor + ")",
                  "c1 IN (SELECT c1 FROM " + Target + " WHERE c1 IS NOT NULL AND " + condition.Sqlite + ")"};
        }
        TSelectPair text = Chance(2) ? TSelectPair{"delete from " + Target, "DELETE FROM " + Target}
                                     : TSelectPair{"update " + Target + " set c1 = c1 + 1",
                                                   "UPDATE " + Target + " SET c1 = c1 + 1"};
        Add(text, {" where ", " WHERE "});
        Add(text, in);
        return text;
    }

    TSelectPair Delete(const std::string& Target) {
        TSelectPair text{"delete from " + Target, "DELETE FROM " + Target};
        // Most deletions choose their rows, so that tables stay filled.
        TSelectPair where{" where ", " WHERE "};
        Add(where, FTable.Condition(1));
        Add(text, Chance(10) ? TSelectPair{} : where);
        return text;
    }

    TLiveTableGenerator FTable;
    std::mt19937 FRandom;
};

} // namespace velqor::testing
