// Every statement of the register windows, as the windows build them, run
// on an installed folder: none is refused, and the filter given as a
// parameter lists what the text with the filter written in it lists.

#include "app/records/record_list_window.h"
#include "app/registers/fuel_type_windows.h"
#include "app/registers/supplier_windows.h"
#include "app/registers/vehicle_windows.h"
#include "app/testing/test_record_windows.h"

namespace quelmaro::testing {
namespace {

using TParametros = std::vector<std::pair<std::string, velqor::Variant>>;

// Runs statements through a query bound to DM's session and database by name, so a test can run
// the text of any window without opening that window.
class RegisterStatementsTest : public RecordWindowsTest {
  protected:
    // The rows of Text with those parameters, as "key|name".
    std::vector<std::string> Executa(const std::string& Text, const TParametros& Parametros) {
        velqor::TVELQORQuery Query;
        Query.SetSessionName((*DM->Database1).SessionName());
        Query.SetDatabaseName("Database1");
        Query.SetSQL(Text);
        for (const auto& [Nome, Valor] : Parametros)
            Query.ParamByName(Nome)->SetValue(Valor);
        Query.Open();
        std::vector<std::string> Result;
        // Just the first column of each row is kept, in the order the query gives them, so
        // comparing two results also compares their sort order and their number of rows.
        for (; !Query.Eof(); Query.Next())
            Result.push_back(Query.Fields()[0]->AsString());
        return Result;
    }
};

// The list text as the register's Part writes it, with the filter spliced
// in.
std::string ListaLiteral(const TDescricaoCadastro& Descricao, const std::string& Filtro) {
    // Keeps the filter text up to its parameter and puts a quoted pattern there. For suppliers and
    // AB, "and T10_Fornecedor like :pFiltro" becomes "and T10_Fornecedor like 'AB%'", followed by
    // the order clause.
    std::string Teste = Descricao.SqlFiltro.substr(0, Descricao.SqlFiltro.find(":pFiltro"));
    return Descricao.SqlLista + Teste + "'" + Filtro + "%'" + Descricao.SqlOrdem;
}

TEST_F(RegisterStatementsTest, EveryStatementRunsOnTheInstalledTables) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    Sql("INSERT INTO T04_VEIC (T04_Veiculo, T04_Renavam) VALUES ('ABC', '1')");
    struct TCaso {
        std::string Sql;
        TParametros Parametros;
    };
    std::vector<TCaso> Casos;
    // The usage statements take the record's key as P0. The supplier one names :P0 three times,
    // yet it is given once here.
    const TParametros Chave{{"P0", 1}};
    for (const TDescricaoCadastro* Descricao :
         {&TiposCombustivel().Cadastro, &TiposDespesa().Cadastro, &Veiculos().Cadastro,
          &Equipamentos().Cadastro, &Fornecedores()}) {
        Casos.push_back({Descricao->SqlVazio, {}});
        Casos.push_back({Descricao->SqlLista + Descricao->SqlOrdem, {}});
        // A register without a filter text has no pFiltro to bind, so it gets no third case.
        if (!Descricao->SqlFiltro.empty())
            Casos.push_back(
                {Descricao->SqlLista + Descricao->SqlFiltro + Descricao->SqlOrdem, {{"pFiltro", "A%"}}});
        for (const TUsoRegistro& Uso : Descricao->Usos)
            Casos.push_back({Uso.Sql, Chave});
    }
    // Here the edit form keeps the name in P0 and adds P1. The vehicle and supplier edit forms
    // below put the number in P0 and the name in P1.
    for (const TDescricaoTipo* Tipo : {&TiposCombustivel(), &TiposDespesa()}) {
        Casos.push_back({Tipo->SqlDuplicado, {{"P0", "DIESEL"}}});
        Casos.push_back({Tipo->SqlDuplicadoAlteracao, {{"P0", "DIESEL"}, {"P1", 1}}});
    }
    for (bool Renavam : {false, true}) {
        TParametros Inclusao{{"P0", "ABC"}};
        TParametros Alteracao{{"P0", 2}, {"P1", "ABC"}};
        if (Renavam) {
            Inclusao.emplace_back("P1", "1");
            Alteracao.emplace_back("P2", "1");
        }
        Casos.push_back({SqlRepetidoVeiculo(false, Renavam), Inclusao});
        Casos.push_back({SqlRepetidoVeiculo(true, Renavam), Alteracao});
    }
    // The two low bits choose the optional conditions, so 0 to 3 cover the four combinations: 1
    // adds the state registration, 2 the CNPJ.
    for (int Mascara = 0; Mascara < 4; ++Mascara) {
        const bool Inscricao = Mascara & 1;
        const bool CNPJ = Mascara & 2;
        TParametros Inclusao{{"P0", "X"}};
        TParametros Alteracao{{"P0", 2}, {"P1", "X"}};
        // The registration is P1 on insert but P3 on edit, while the CNPJ is P2 in both. With
        // Mascara 2 the insert form therefore binds P0 and P2 and no P1.
        if (Inscricao) {
            Inclusao.emplace_back("P1", "1");
            Alteracao.emplace_back("P3", "1");
        }
        if (CNPJ) {
            Inclusao.emplace_back("P2", "1");
            Alteracao.emplace_back("P2", "1");
        }
        Casos.push_back({SqlRepetidoFornecedor(false, Inscricao, CNPJ), Inclusao});
        Casos.push_back({SqlRepetidoFornecedor(true, Inscricao, CNPJ), Alteracao});
    }
    for (const TCaso& Caso : Casos) {
        // Caught case by case, so a refused statement is reported with its text and the remaining
        // ones still run.
        try {
            Executa(Caso.Sql, Caso.Parametros);
        } catch (const std::exception& E) {
            ADD_FAILURE() << Caso.Sql << ": " << E.what();
        }
    }
    // The name X differs from the inserted ABC, so this row has to come from the renavam
    // condition.
    EXPECT_EQ(Executa(SqlRepetidoVeiculo(false, true), {{"P0", "X"}, {"P1", "1"}}),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Executa(TiposCombustivel().Cadastro.Usos[0].Sql, Chave), std::vector<std::string>{});
}

TEST_F(RegisterStatementsTest, TheFilterAsAParameterListsWhatTheSplicedTextLists) {
    // The names cover an exact match (AB), a space inside the pattern (A B) and lower case. The
    // test does not fix whether like minds the case, only that both forms agree; for X both lists
    // may be empty.
    for (const char* Nome : {"ABC", "ABD", "AB", "BCA", "A B", "a minusculo"}) {
        Sql(QStringLiteral("INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro) VALUES ('%1', FALSE)")
                .arg(Nome));
        Sql(QStringLiteral("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('%1')").arg(Nome));
    }
    for (const TDescricaoCadastro* Descricao : {&Veiculos().Cadastro, &Fornecedores()}) {
        for (const char* Filtro : {"AB", "A", "B", "A B", "X", "a"}) {
            SCOPED_TRACE(std::string(Filtro) + " " + Descricao->SqlLista);
            const std::vector<std::string> Literal = Executa(ListaLiteral(*Descricao, Filtro), {});
            const std::vector<std::string> Parametro =
                Executa(Descricao->SqlLista + Descricao->SqlFiltro + Descricao->SqlOrdem,
                        {{"pFiltro", std::string(Filtro) + "%"}});
            EXPECT_EQ(Parametro, Literal);
        }
    }
}

} // namespace
} // namespace quelmaro::testing
