/*
 * Inserts sample registers by SQL and builds on them the objects through which a register list
 * reads its data. SetUp works in order of dependence: the connection, the rows, the settings table
 * and queries, then Dados over those three, and finally the data module. The table and queries
 * name their database instead of holding a pointer to it, so Database1 is connected before them
 * and released after them in TearDown. Once a list has run, Valores reads one column back for
 * comparison.
 */
#pragma once
// Test support for the register lists: an installed program folder holding
// a few registers of each kind (active, deactivated and deleted rows, vehicles
// and equipment), the settings table and the scratch queries on its
// "Database1", a data module with the message recorder in place, and a
// report window's view as a fake.

#include "app/install/test_installed_tables.h"
#include "app/reports/register_list.h"
#include "app/reports/report_data_module.h"
#include "app/reports/test_report_window.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"

#include <memory>
#include <string>
#include <vector>

namespace quelmaro::testing {

// The services of the lists' data module: a clock fixed on 1 February 2023.
inline TDMServices ServicosDasListas() {
    TDMServices Result;
    // The date equals the T10_DATACADASTRO of POSTO ZETA below, so that supplier counts as
    // registered today. Repeated calls give the same time, and the other services keep their
    // defaults.
    Result.Now = [] { return QDateTime(QDate(2023, 2, 1), QTime(9, 30)); };
    return Result;
}

class RegisterListTest : public InstalledTablesTest {
  protected:
    // Recorder is declared before Dialog, so it is already built when Dialog receives it and is
    // destroyed after it.
    RegisterListTest() : Dialog(Recorder) {}

    void SetUp() override {
        InstalledTablesTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // checked here before its tables are used.
        if (HasFatalFailure()) return;
        Database1 = Connect();
        // The rows are chosen to tell filters apart. Of the four suppliers, ZETA and GAMA are
        // active, ALFA is deactivated and BETA is deleted: a list without deleted rows shows three
        // of them, one of active rows two. Vehicles and equipment differ by T04_Horimetro, TRUE
        // for TRATOR and GERADOR. A statement must return 1, or SetUp stops there and prints it.
        // The texts are UTF-8 here and converted to ANSI first, which matters for SÃO PAULO.
        for (const char* Sql : {
                 "INSERT INTO T05_COMB (T05_Combustivel, T05_Desativado) VALUES ('GASOLINA', TRUE)",
                 "INSERT INTO T05_COMB (T05_Combustivel, T05_Desativado) VALUES ('ETANOL', TRUE)",
                 "INSERT INTO T05_COMB (T05_Combustivel, T05_Desativado, T05_Exclusao) "
                 "VALUES ('QUEROSENE', TRUE, '2022-05-01')",
                 "INSERT INTO T06_DESP (T06_Descricao, T06_Desativado) VALUES ('PEDAGIO', FALSE)",
                 "INSERT INTO T06_DESP (T06_Descricao, T06_Desativado) VALUES ('LAVAGEM', TRUE)",
                 "INSERT INTO T06_DESP (T06_Descricao, T06_Desativado, T06_Exclusao) "
                 "VALUES ('MULTA', FALSE, '2022-05-01')",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Ano, T04_Modelo, T04_COR, T04_Renavam, "
                 "T04_ValorAquis, "
                 "T04_Desativado, T04_Horimetro) VALUES ('CAMINHAO ABC-1234', 2019, 2020, 'BRANCO', "
                 "'00123456789', "
                 "150000.5, FALSE, FALSE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Ano, T04_Modelo, T04_COR, T04_Renavam, "
                 "T04_ValorAquis, "
                 "T04_Desativado, T04_Horimetro) VALUES ('CARRO XYZ-9876', 2015, 2015, 'PRATA', '98765', "
                 "42000, "
                 "TRUE, FALSE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Ano, T04_Desativado, T04_Horimetro, T04_Exclusao) "
                 "VALUES ('VELHO DEL-0001', 1990, FALSE, FALSE, '2021-01-01')",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Ano, T04_COR, T04_ValorAquis, T04_Desativado, "
                 "T04_Horimetro) VALUES ('TRATOR T-01', 2018, 'VERDE', 310000, FALSE, TRUE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Ano, T04_Desativado, T04_Horimetro) "
                 "VALUES ('GERADOR G-02', 2010, TRUE, TRUE)",
                 "INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado, T10_Telefone1, T10_CIDADE, "
                 "T10_DATACADASTRO) VALUES ('POSTO ZETA', FALSE, '(11) 5555-0001', 'SÃO PAULO', "
                 "'2023-02-01')",
                 "INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado) VALUES ('AUTO PECAS ALFA', TRUE)",
                 "INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado, T10_Exclusao) "
                 "VALUES ('OFICINA BETA', FALSE, '2022-05-01')",
                 "INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado) VALUES ('MECANICA GAMA', FALSE)",
             })
            ASSERT_EQ(RunSql(*Database1, velqor::AnsiFromText(QString::fromUtf8(Sql))), 1) << Sql;

        // The table is only given its names here; it is not opened.
        T03_Config = std::make_unique<velqor::TVELQORTable>();
        T03_Config->SetDatabaseName("Database1");
        T03_Config->SetTableName("T03_CONF");
        // The loop runs over the addresses of the two members, so that both get the same setup.
        for (auto* Query : {&Query0, &Query1}) {
            *Query = std::make_unique<velqor::TVELQORQuery>();
            (*Query)->SetDatabaseName("Database1");
        }
        // Built on the table and queries themselves, not on copies, so TearDown releases it before
        // them.
        Dados = std::make_unique<TDadosRelatorio>(*T03_Config, *Query0, *Query1);
        DM = std::make_unique<TDM>(ServicosDasListas(), DadosPrincipal);
        DM->vCabecalho = QStringLiteral("Quelmaro 3.3");
        // The settings are put in directly, without reading T03_CONF. Fields not named here keep
        // their defaults, and the accented footer lets a test check text beyond ASCII.
        DM->SubstituiConfiguracao(
            {.MarSup = 12, .Rodape = QStringLiteral("Transportes Ação Ltda."), .Relatorio = true});
    }

    // Releases in the reverse order of creation. GoogleTest also calls this after a failed SetUp,
    // when some pointers may still be null; reset accepts that. DM is left to the fixture's
    // destruction.
    void TearDown() override {
        Dados.reset();
        Query1.reset();
        Query0.reset();
        T03_Config.reset();
        Database1.reset();
    }

    // The values of Field of the client dataset's rows, in their order.
    static std::vector<std::string> Valores(velqor::TDataSet& Rows, const char* Field) {
        std::vector<std::string> Result;
        // Starting at the first row makes the result independent of where the cursor stood.
        // Afterwards the cursor stays at the end, and an empty dataset gives an empty vector.
        Rows.First();
        while (!Rows.Eof()) {
            Result.push_back(Rows.FieldByName(Field)->AsString());
            Rows.Next();
        }
        return Result;
    }

    velqor::TMessageRecorder Recorder;
    velqor::TScopedMessageDialog Dialog;
    // Declared before DM, which is built on it, and therefore destroyed after it.
    TDadosFalsos DadosPrincipal;
    std::unique_ptr<velqor::TVELQORDatabase> Database1;
    std::unique_ptr<velqor::TVELQORTable> T03_Config;
    std::unique_ptr<velqor::TVELQORQuery> Query0;
    std::unique_ptr<velqor::TVELQORQuery> Query1;
    std::unique_ptr<TDadosRelatorio> Dados;
    std::unique_ptr<TDM> DM;
    TJanelaRelatorioFalsa Janela;
};

} // namespace quelmaro::testing
