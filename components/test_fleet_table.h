#pragma once
// Test support for the dataset's filters, searches, streams and cached
// updates: the table "Veiculos" (Codigo under the unique primary index,
// Nome under the index "PorNome", Km, Obs a memo, Consumo) with ten rows,
// Codigo 1 to 10, Nome "Carro 01" to "Carro 10", Km Codigo * 1000,
// Consumo Codigo * 1.5.

#include <memory>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

class FleetTableTest : public TableTest {
  protected:
    FleetTableTest() {
        CreateFleetTable("Veiculos");
        table = Table("Veiculos");
        table->Open();
        for (int32_t codigo = 1; codigo <= 10; ++codigo)
            AddRow(*table, codigo, 1000 * codigo);
        table->First();
    }

    void CreateFleetTable(const std::string& Name) {
        CreateEngineTable(Directory(), Name,
                          {EngineField("Codigo", dtInteger), EngineField("Nome", dtString, 20),
                           EngineField("Km", dtInteger), EngineField("Obs", dtBlob, 0, fsMemo),
                           EngineField("Consumo", dtFloat)},
                          {EngineIndex("", {1}, {.Unique = true}), EngineIndex("PorNome", {2})});
    }

    static std::string NameOf(int32_t Codigo) {
        return std::string(Codigo < 10 ? "Carro 0" : "Carro ") + std::to_string(Codigo);
    }

    static void AddRow(TVELQORTable& Table, int32_t Codigo, int32_t Km) {
        Table.Append();
        Table.FieldByName("Codigo")->SetAsInteger(Codigo);
        Table.FieldByName("Nome")->SetAsString(NameOf(Codigo));
        Table.FieldByName("Km")->SetAsInteger(Km);
        Table.FieldByName("Consumo")->SetAsFloat(Codigo * 1.5);
        Table.Post();
    }

    // The Codigo values of the rows in view, from the first.
    static std::vector<int32_t> Codes(TVELQORTable& Table) {
        std::vector<int32_t> codes;
        for (Table.First(); !Table.Eof(); Table.Next())
            codes.push_back(Table.FieldByName("Codigo")->AsInteger());
        return codes;
    }

    int32_t Current() { return table->FieldByName("Codigo")->AsInteger(); }

    std::unique_ptr<TVELQORTable> table;
};

} // namespace velqor::testing
