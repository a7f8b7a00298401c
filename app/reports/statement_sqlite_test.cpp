// The statements against SQLite: a generated fleet (vehicles and equipment,
// some deactivated or deleted; suppliers with names alike in their first 30
// characters; entries over two years, some deleted) loaded in both, and
// every row of TForm370, TForm375 and TForm385 equal to SQLite's grouped
// sums under the same conditions, to the cent. The entries per table come
// from QUELMARO_STATEMENT_ENTRIES (default 150).
#include "app/reports/statement_costs.h"
#include "app/reports/statement_supplier.h"
#include "app/reports/test_statements.h"
#include "engine/support/test_random_count.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quelmaro::testing {
namespace {

// An in-memory SQLite database that lives as long as the object and serves as the reference. Exec
// and Rows report errors as test failures rather than by a return value. A failed ASSERT inside
// Exec leaves only Exec, so the calling test goes on.
class TSqlite {
  public:
    TSqlite() { sqlite3_open(":memory:", &Db); }
    ~TSqlite() { sqlite3_close(Db); }
    void Exec(const std::string& Sql) {
        char* Error = nullptr;
        ASSERT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error), SQLITE_OK)
            << (Error ? Error : "") << Sql;
    }
    // Rows of Sql as "name|fuel|oil|other|total" (cents rounded).
    std::vector<std::string> Rows(const std::string& Sql) {
        // Sql has to select the name first and then fuellings, oil changes and other expenses, in
        // that order; the fourth amount is added up here and not selected.
        std::vector<std::string> Result;
        sqlite3_stmt* St = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Db, Sql.c_str(), -1, &St, nullptr), SQLITE_OK)
            << sqlite3_errmsg(Db) << Sql;
        while (sqlite3_step(St) == SQLITE_ROW) {
            std::string Line = reinterpret_cast<const char*>(sqlite3_column_text(St, 0));
            double Sum = 0;
            for (int i = 1; i <= 3; ++i) {
                const double v = sqlite3_column_double(St, i);
                // The total adds the unrounded values and is rounded once at the end, so rounding
                // each part cannot shift it by a cent.
                Sum += v;
                Line += "|" + QString::number(v, 'f', 2).toStdString();
            }
            Result.push_back(Line + "|" + QString::number(Sum, 'f', 2).toStdString());
        }
        // SQLite refuses to close a connection that still has unfinalized statements, so this has
        // to happen before the destructor runs.
        sqlite3_finalize(St);
        return Result;
    }
    sqlite3* Db = nullptr;
};

// A random day as yyyy-MM-dd. 365 days of 2023 and 366 of 2024 make 731, so the largest offset,
// 730, is 31/12/2024. In this form the order of the texts is the order of the days, on which the
// BETWEEN in SQLite and the comparison of De with Ate rely.
std::string Dia(std::mt19937& Random) {
    const QDate Data = QDate(2023, 1, 1).addDays(static_cast<int>(Random() % 731));
    return Data.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// Loads the same random fleet into both databases, then runs the three windows over every set of
// choices and compares their rows with one SQLite query per case. The rows must agree in order as
// well as in value.
TEST_F(StatementsTest, TheStatementsEqualSqlitesGroupedSums) {
    const int Entradas = velqor::testing::RandomCaseCount("QUELMARO_STATEMENT_ENTRIES", 150);
    // The fixed seed brings the same fleet and periods back on the next run, so a failing case can
    // be repeated.
    std::mt19937 Random(55);
    TSqlite Lite;
    Lite.Exec(
        "CREATE TABLE T04_VEIC (T04_NumVeiculo INTEGER PRIMARY KEY, T04_Veiculo TEXT, T04_Desativado INT, "
        "T04_Horimetro INT, T04_Exclusao TEXT)");
    Lite.Exec("CREATE TABLE T10_FORN (T10_NumFornec INTEGER PRIMARY KEY, T10_Fornecedor TEXT)");
    // Supplier 1 is added on this side only. The loop below starts at 2 for both, so the tables
    // under test need to hold a supplier 1 already. Its name matters only for the order of the
    // rows, where it sorts before every "POSTO".
    Lite.Exec("INSERT INTO T10_FORN VALUES (1, 'FORNECEDOR PADRÃO')");
    // One shape does for all three kinds here, because only the columns that decide a sum are
    // kept.
    for (const char* T : {"T07", "T08", "T09"})
        Lite.Exec(std::string("CREATE TABLE ") + T +
                  "(Veiculo INT, Fornec INT, Data TEXT, Valor REAL, Exclusao TEXT)");
    for (int v = 1; v <= 9; ++v) {
        // Vehicles 4 and 8 are deactivated, 3, 6 and 9 are equipment, and 7 is deleted.
        const std::string Nome = "VEICULO " + std::to_string(v), Desativado = v % 4 == 0 ? "TRUE" : "FALSE",
                          Horimetro = v % 3 == 0 ? "TRUE" : "FALSE",
                          Exclusao = v == 7 ? "'2022-01-01'" : "NULL";
        // No number is given here, while SQLite gets v explicitly. The two sides match only if the
        // vehicles are numbered from 1 in the order they are inserted.
        Run("INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro, T04_Exclusao) VALUES ('" +
            Nome + "', " + Desativado + ", " + Horimetro + ", " + Exclusao + ")");
        Lite.Exec("INSERT INTO T04_VEIC VALUES (" + std::to_string(v) + ", '" + Nome + "', " + Desativado +
                  ", " + Horimetro + ", " + Exclusao + ")");
    }
    for (int f = 2; f <= 5; ++f) {
        // The first piece is exactly 30 characters long, so the four names differ only after that.
        // 7 - f turns the order round: supplier 2 is UNID 5 and supplier 5 is UNID 2, so sorting
        // by number in place of name would show.
        const std::string Nome =
            "POSTO SERVICOS AUTOMOTIVOS LTD" + std::string("A UNID ") + std::to_string(7 - f);
        Run("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('" + Nome + "')");
        Lite.Exec("INSERT INTO T10_FORN VALUES (" + std::to_string(f) + ", '" + Nome + "')");
    }
    const struct {
        const char* Prefixo;
        const char* Insert;
        // Closes the INSERT with the columns the SQLite tables do not have.
        const char* Resto;
    } Tabelas[] = {
        {"T07",
         "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumFornec, T07_Data, T07_Valor, T07_Exclusao, "
         "T07_NumCombust, T07_Km, T07_Litros) VALUES (",
         ", 1, 100, 10)"},
        {"T08",
         "INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumFornec, T08_Data, T08_Valor, T08_Exclusao, "
         "T08_NumDespesa, T08_Km) VALUES (",
         ", 1, 100)"},
        {"T09",
         "INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Valor, T09_Exclusao, T09_Km, "
         "T09_ProxTroca) VALUES (",
         ", 100, 110)"},
    };
    for (const auto& Tabela : Tabelas)
        for (int i = 0; i < Entradas; ++i) {
            // Vehicle 7 is deleted: its entries are too.
            int Veiculo = 1 + static_cast<int>(Random() % 9);
            // Besides those of vehicle 7, about one entry in twenty is marked deleted, and neither
            // side may count it.
            const bool Excluida = Veiculo == 7 || Random() % 20 == 0;
            // Built once and used in both INSERTs, so the two sides cannot differ in an entry. The
            // amounts run from 0.00 to 999.99 and the suppliers from 1 to 5.
            const std::string Valores = std::to_string(Veiculo) + ", " + std::to_string(1 + Random() % 5) +
                                        ", '" + Dia(Random) + "', " +
                                        std::to_string(Random() % 100000 / 100.0) + ", " +
                                        (Excluida ? "'2024-12-31'" : "NULL");
            Run(Tabela.Insert + Valores + Tabela.Resto);
            Lite.Exec(std::string("INSERT INTO ") + Tabela.Prefixo + " VALUES (" + Valores + ")");
        }

    auto Condicoes = [](const TRelatorioFrota& Form, bool PorVeiculo) {
        std::string Sql;
        // A chosen vehicle returns at once, leaving out the box and the kind, as the windows do.
        // The supplier statement passes false, since its lookup holds a supplier and the other
        // choices still apply there.
        if (PorVeiculo && Form.Lookup.Escolhido())
            return " AND v.T04_NumVeiculo = " + std::to_string(Form.Lookup.Chave());
        if (!Form.IncluirDesativados) Sql += " AND NOT v.T04_Desativado";
        if (Form.Inclusao == TRelatorioFrota::SomenteVeiculos) Sql += " AND NOT v.T04_Horimetro";
        if (Form.Inclusao == TRelatorioFrota::SomenteEquipamentos) Sql += " AND v.T04_Horimetro";
        return Sql;
    };
    // COALESCE turns the NULL that SUM gives over no entries into 0, matching the zeros the
    // statement prints for a vehicle without costs.
    auto Soma = [](const char* T, const std::string& De, const std::string& Ate) {
        return std::string("(SELECT COALESCE(SUM(Valor), 0) FROM ") + T +
               " WHERE Veiculo = v.T04_NumVeiculo AND Exclusao IS NULL AND Data BETWEEN '" + De + "' AND '" +
               Ate + "')";
    };
    int Casos = 0;
    for (int Janela370 : {370, 375, 385})
        for (TRelatorioFrota::TInclusao Inclusao :
             {TRelatorioFrota::SomenteVeiculos, TRelatorioFrota::SomenteEquipamentos, TRelatorioFrota::Tudo})
            for (bool Desativados : {false, true})
                for (int32_t Escolhido : {-1, 4}) {
                    std::unique_ptr<TRelatorioFrota> Form;
                    if (Janela370 == 370) Form = Abre<TForm370>();
                    if (Janela370 == 375) Form = Abre<TForm375>();
                    if (Janela370 == 385) Form = Abre<TForm385>();
                    // Drawn for the year window as well, although it then replaces both with the
                    // first and last day of 2024.
                    std::string De = Dia(Random), Ate = Dia(Random);
                    if (De > Ate) std::swap(De, Ate);
                    if (Janela370 == 375) {
                        De = "2024-01-01";
                        Ate = "2024-12-31";
                        Form->Controls[TForm375::frAno].SetText(QStringLiteral("2024"));
                    } else {
                        auto Texto = [](const std::string& Iso) {
                            return QDate::fromString(QString::fromStdString(Iso),
                                                     QStringLiteral("yyyy-MM-dd"))
                                .toString(QStringLiteral("dd/MM/yyyy"));
                        };
                        Form->Controls[TRelatorioFrota::frData1].SetText(Texto(De));
                        Form->Controls[TRelatorioFrota::frData2].SetText(Texto(Ate));
                    }
                    Form->Inclusao = Inclusao;
                    Form->IncluirDesativados = Desativados;
                    // Vehicle 4 is deactivated, so choosing it with the box not ticked also tests
                    // that the choice overrides the box. For 385 the key is supplier 3, the number
                    // written into its SQL below.
                    if (Escolhido > 0) Form->Lookup.Escolhe(Janela370 == 385 ? 3 : Escolhido);
                    SCOPED_TRACE(std::to_string(Janela370) + " " + De + " " + Ate + " inclusion " +
                                 std::to_string(Inclusao) + (Desativados ? " ticked" : "") +
                                 (Escolhido > 0 ? " chosen" : ""));
                    std::string Sql;
                    if (Janela370 != 385) {
                        // T09 comes before T08 because the rows are compared as fuellings, oil
                        // changes, other expenses.
                        Sql = "SELECT v.T04_Veiculo, " + Soma("T07", De, Ate) + ", " + Soma("T09", De, Ate) +
                              ", " + Soma("T08", De, Ate) + " FROM T04_VEIC v WHERE v.T04_Exclusao IS NULL" +
                              Condicoes(*Form, true) + " ORDER BY v.T04_Veiculo";
                    } else {
                        // One kind's entries with the amount in its own column and 0 in the other
                        // two. Stacking the three parts lets one GROUP BY sum them, where joining
                        // the tables would repeat amounts.
                        auto Parte = [&](const char* T, int Coluna) {
                            return std::string("SELECT Veiculo, Fornec, ") + (Coluna == 0 ? "Valor" : "0") +
                                   " AS a, " + (Coluna == 1 ? "Valor" : "0") + " AS o, " +
                                   (Coluna == 2 ? "Valor" : "0") + " AS x FROM " + T +
                                   " WHERE Exclusao IS NULL AND Data BETWEEN '" + De + "' AND '" + Ate + "'";
                        };
                        // UNION ALL keeps entries that are alike; a plain UNION would drop one of
                        // two equal fuellings and lower the sum. Vehicle 7 needs no condition of
                        // its own here, because all its entries are marked deleted. Grouping by
                        // number keeps apart suppliers whose names are nearly the same.
                        Sql = "SELECT v.T04_Veiculo, SUM(a), SUM(o), SUM(x) FROM (" + Parte("T07", 0) +
                              " UNION ALL " + Parte("T09", 1) + " UNION ALL " + Parte("T08", 2) +
                              ") AS e JOIN T04_VEIC v ON v.T04_NumVeiculo = "
                              "e.Veiculo "
                              "JOIN T10_FORN f ON f.T10_NumFornec = e.Fornec WHERE 1" +
                              Condicoes(*Form, false) + (Escolhido > 0 ? " AND f.T10_NumFornec = 3" : "") +
                              " GROUP BY f.T10_NumFornec, v.T04_NumVeiculo ORDER BY f.T10_Fornecedor, "
                              "v.T04_Veiculo";
                    }
                    const std::vector<std::string> Esperadas = Lite.Rows(Sql);
                    Recorder.Messages.clear();
                    // A refusal is right only when SQLite finds no rows either. Such a case does
                    // not count in Casos.
                    if (!Form->Validacao()) {
                        EXPECT_TRUE(Esperadas.empty());
                        continue;
                    }
                    EXPECT_EQ(Linhas(Form->ClientDS1,
                                     {"T04_Veiculo", "qAbastec", "qTrocaOleo", "qOutrasDesp", "qTotal"}),
                              Esperadas);
                    ++Casos;
                }
    // Of the 3 x 3 x 2 x 2 = 36 cases more than 20 must have compared rows, so the test cannot
    // pass by having its windows refuse nearly everything.
    EXPECT_GT(Casos, 20);
}

} // namespace
} // namespace quelmaro::testing
