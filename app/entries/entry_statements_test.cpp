// Every statement the six entries run, as built, on the installed folder:
// the insert windows' empty sets, each list (edit; delete and browse) with
// and without the filter, and the order queries with their parameters by
// position. None is refused; each list has the columns its grids show and
// keeps the rows of its own fleet.
#include "app/entries/expense_windows.h"
#include "app/entries/fuelling_windows.h"
#include "app/entries/oil_change_windows.h"
#include "app/testing/test_entry_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quelmaro::testing {
namespace {

class EntryStatementsTest : public EntryWindowsTest {
  protected:
    void SetUp() override {
        EntryWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        // One entry of each kind for a vehicle and for the equipment.
        for (int32_t Veiculo : {Carro, Trator}) {
            const QString V = QString::number(Veiculo);
            Sql("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Data, T07_Km, T07_Litros, "
                "T07_Valor) "
                "VALUES (" +
                V + ", 1, '2023-03-20', 100, 10, 50)");
            Sql("INSERT INTO T09_OLEO (T09_NumVeiculo, T09_Data, T09_Km, T09_ProxTroca, T09_Valor) VALUES (" +
                V + ", '2023-03-20', 100, 200, 80)");
            Sql("INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_Data, T08_Km, T08_Valor) VALUES "
                "(" +
                V + ", 1, '2023-03-20', 100, 30)");
        }
    }

    // Opens Text on a query of the data module's database; ":pFiltro" and
    // ":P0" on get the values given.
    std::unique_ptr<velqor::TVELQORQuery> Abre(const std::string& Text,
                                               std::initializer_list<velqor::Variant> Valores) {
        auto Query = std::make_unique<velqor::TVELQORQuery>();
        Query->SetSessionName(DM->Database1->SessionName());
        Query->SetDatabaseName("Database1");
        Query->SetSQL(Text);
        // The values go to the names in the order they first appear.
        std::vector<std::string> Nomes;
        for (int32_t Indice = 0; Indice < Query->Params().Count(); ++Indice) {
            const std::string& Nome = Query->Params().Own(Indice)->Name();
            if (std::find(Nomes.begin(), Nomes.end(), Nome) == Nomes.end()) Nomes.push_back(Nome);
        }
        size_t Indice = 0;
        for (const velqor::Variant& Valor : Valores)
            Query->ParamByName(Nomes.at(Indice++))->SetValue(Valor);
        Query->Open();
        return Query;
    }
};

struct Entrada {
    const char* Nome;
    const TDescricaoLancamento& Descricao;
    int32_t Veiculo;
};

TEST_F(EntryStatementsTest, EveryStatementOfTheSixEntriesRunsWithItsGridColumns) {
    const Entrada Entradas[] = {
        {"abastecimentos", AbastecimentosVeiculos(), Carro},
        {"abastecimentos horimetro", AbastecimentosEquipamentos(), Trator},
        {"oleo", TrocasOleoVeiculos(), Carro},
        {"oleo horimetro", TrocasOleoEquipamentos(), Trator},
        {"despesas", DespesasVeiculos(), Carro},
        {"despesas horimetro", DespesasEquipamentos(), Trator},
    };
    const velqor::TDateTime De = Data(2023, 3, 1);
    const velqor::TDateTime Ate = Data(2023, 3, 31);
    for (const Entrada& E : Entradas) {
        SCOPED_TRACE(E.Nome);
        const TDescricaoLancamento& D = E.Descricao;
        EXPECT_TRUE(Abre(D.Cadastro.SqlVazio, {})->IsEmpty());
        for (TTipoJanela Tipo : {TTipoJanela::Alteracao, TTipoJanela::Exclusao, TTipoJanela::Consulta}) {
            const std::vector<TColunaLista>& Colunas =
                Tipo == TTipoJanela::Alteracao  ? D.Cadastro.ColunasAlteracao
                : Tipo == TTipoJanela::Exclusao ? D.Cadastro.ColunasExclusao
                                                : D.Cadastro.ColunasConsulta;
            for (const bool Filtrada : {false, true}) {
                SCOPED_TRACE(static_cast<int>(Tipo) * 10 + Filtrada);
                const std::string Texto = SqlListaLancamento(D, Tipo, De, Ate, Filtrada);
                std::unique_ptr<velqor::TVELQORQuery> Lista;
                if (Filtrada)
                    Lista = Abre(Texto, {velqor::Variant(std::string("AB%"))});
                else
                    Lista = Abre(Texto, {});
                ASSERT_EQ(Lista->RecordCount(), 1);
                EXPECT_EQ(Lista->FieldByName("T04_Veiculo")->AsString(),
                          E.Veiculo == Carro ? "AB CARRO" : "AB TRATOR");
                for (const TColunaLista& Coluna : Colunas)
                    EXPECT_NE(Lista->FindField(Coluna.Campo), nullptr) << Coluna.Campo;
                for (const auto& [Campo, Formato] : D.Formatos)
                    EXPECT_NE(Lista->FindField(Campo), nullptr) << Campo;
                const std::vector<std::string>& SemGravar =
                    Tipo == TTipoJanela::Alteracao ? D.SemGravarAlteracao : D.SemGravarExclusao;
                for (const std::string& Campo : SemGravar)
                    EXPECT_NE(Lista->FindField(Campo), nullptr) << Campo;
            }
        }
        if (D.SqlOrdem.empty()) continue;
        // The entry itself, dated the day before and read 100: as high.
        const velqor::Variant Dia = velqor::Variant::FromDateTime(Data(2023, 3, 20));
        const velqor::Variant Seguinte = velqor::Variant::FromDateTime(Data(2023, 3, 21));
        EXPECT_FALSE(Abre(D.SqlOrdem, {E.Veiculo, Seguinte, 100})->IsEmpty());
        EXPECT_TRUE(Abre(D.SqlOrdem, {E.Veiculo, Seguinte, 101})->IsEmpty());
        if (D.OrdemNaAlteracao) {
            EXPECT_TRUE(
                Abre(D.SqlOrdemAlteracao, {E.Veiculo, Dia, 100, E.Veiculo == Carro ? 1 : 2})->IsEmpty());
            EXPECT_FALSE(Abre(D.SqlOrdemAlteracao, {E.Veiculo, Dia, 100, 99})->IsEmpty());
        }
    }
}

} // namespace
} // namespace quelmaro::testing
