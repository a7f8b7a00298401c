#pragma once
// Test support for the query component: a fixture on the database "Frota"
// of a temporary folder with a vehicle table of two rows, queries made on
// it in one line, and the values of a column over an open query.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/test_tables.h"
#include "components/velqor_query.h"

namespace velqor::testing {

class QueryTest : public TableTest {
  protected:
    QueryTest() {
        Run("CREATE TABLE Veiculo (Codigo INTEGER, Placa VARCHAR(10), Km FLOAT)");
        Run("INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (1, 'AAA1111', 1500.5)");
        Run("INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (2, 'BBB2222', 20000)");
    }

    static std::unique_ptr<TVELQORQuery> Query(std::string_view SQL = {}) {
        auto query = std::make_unique<TVELQORQuery>();
        query->SetDatabaseName("Frota");
        query->SetSQL(SQL);
        return query;
    }

    static int32_t Run(std::string_view SQL) {
        auto query = Query(SQL);
        query->ExecSQL();
        return query->RowsAffected();
    }

    // The column's values over the open query, first to last.
    static std::vector<std::string> Column(TVELQORQuery& Q, std::string_view Name) {
        std::vector<std::string> values;
        for (Q.First(); !Q.Eof(); Q.Next())
            values.push_back(Q.FieldByName(Name)->AsString());
        return values;
    }

    // The column's values of a fresh select.
    static std::vector<std::string> Select(std::string_view SQL, std::string_view Name) {
        auto query = Query(SQL);
        query->Open();
        return Column(*query, Name);
    }
};

} // namespace velqor::testing
