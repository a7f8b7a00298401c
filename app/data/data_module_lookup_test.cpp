// The lookup lists of the record windows, filled by the data module from
// the installed tables (working folder elsewhere): for each register, the
// rows an insert window and the other windows see over active, deactivated
// and deleted rows, the name field shown and the list chosen; vehicles and
// equipment together whatever the window; a table it does not know; and a
// failing statement that leaves the shared query as it found it.
#include "app/data/data_module.h"

#include "app/testing/test_data_module.h"
#include "components/velqor_query.h"
#include "engine/support/engine_error.h"
#include "platform/data/data_source.h"
#include "platform/data/memory_dataset.h"
#include "platform/ui/db_lookup_combo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmaro::testing {
namespace {

using TNomes = std::vector<std::string>;

// Puts rows in known states beside the installed ones, so that a test can tell from the names in a
// list which states it took in. The final letter of a name tells suppliers (F), fuels (C) and
// expenses (D) apart; in the shared table T04_VEIC a leading V marks a vehicle and a leading E an
// equipment, the latter stored with T04_Horimetro true.
class DataModuleLookupTest : public DataModuleOnTablesTest {
  protected:
    void SetUp() override {
        DataModuleOnTablesTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // inserts would run on a fixture that is not ready.
        if (HasFatalFailure()) return;
        // Per register an active row, a deactivated one and a deleted one
        // (its exclusion dated), each of vehicles and equipment.
        for (const char* Sql : {
                 "INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('ATIVO F')",
                 "INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado) VALUES ('DESATIVADO F', TRUE)",
                 "INSERT INTO T10_FORN (T10_Fornecedor, T10_Exclusao) VALUES ('EXCLUIDO F', "
                 "'2023-01-02')",
                 "INSERT INTO T05_COMB (T05_Combustivel) VALUES ('ATIVO C')",
                 "INSERT INTO T05_COMB (T05_Combustivel, T05_Desativado) VALUES ('DESATIVADO C', TRUE)",
                 "INSERT INTO T05_COMB (T05_Combustivel, T05_Exclusao) VALUES ('EXCLUIDO C', "
                 "'2023-01-02')",
                 "INSERT INTO T06_DESP (T06_Descricao) VALUES ('ATIVO D')",
                 "INSERT INTO T06_DESP (T06_Descricao, T06_Desativado) VALUES ('DESATIVADO D', TRUE)",
                 "INSERT INTO T06_DESP (T06_Descricao, T06_Exclusao) VALUES ('EXCLUIDO D', '2023-01-02')",
                 "INSERT INTO T04_VEIC (T04_Veiculo) VALUES ('V ATIVO')",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado) VALUES ('V DESATIVADO', TRUE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Exclusao) VALUES ('V EXCLUIDO', '2023-01-02')",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro) VALUES ('E ATIVO', TRUE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro, T04_Desativado) VALUES ('E DESATIVADO', "
                 "TRUE, "
                 "TRUE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro, T04_Exclusao) VALUES ('E EXCLUIDO', "
                 "TRUE, "
                 "'2023-01-02')",
             })
            RunSql(*DM->Database1, Sql);
    }

    // Keeps the combo's own order, so comparing the result with an expected list checks the
    // sorting as well as which rows are there. The texts stay in the engine's single-byte
    // encoding, which is why an expected name spells Ã as \xC3.
    static TNomes Nomes(const velqor::TDBLookupCombo& Combo) {
        TNomes Result;
        for (const velqor::TDBLookupCombo::TItem& Item : Combo.Items())
            Result.push_back(Item.Text);
        return Result;
    }
};

// Runs one filling per case and checks the combo, the list behind it and the shared query. The
// supplier lists also expect a FORNECEDOR PADRÃO that SetUp does not insert: it comes with the
// installed tables, and as an active row it belongs in both lists.
TEST_F(DataModuleLookupTest, EachRegisterListsItsRowsForTheKindOfWindow) {
    struct Case {
        QString Tabela;
        QString Opcao;
        const char* Chave;
        const char* Campo;
        // Pointers to members let the table name a list and its source without a module; the loop
        // applies them to the fixture's DM.
        velqor::TMemoryDataSet* TDM::*Dados;
        velqor::TDataSource* TDM::*Fonte;
        TNomes Nomes;
    };
    // The order is by name over both kinds, so the E rows come before the V rows. Deactivated rows
    // stay in, because T04_TUDO has no test of active rows, and the two EXCLUIDO rows are left
    // out.
    const TNomes TodosVeiculos = {"E ATIVO", "E DESATIVADO", "V ATIVO", "V DESATIVADO"};
    // Each list of the other windows is filled before its insert one, as an
    // edit window opened first would.
    const Case Cases[] = {
        {"T10_FORN",
         "Alteração",
         "T10_NumFornec",
         "T10_Fornecedor",
         &TDM::MemDataLook01_Alt,
         &TDM::DataSourceLook01_Alt,
         {"ATIVO F", "DESATIVADO F", "FORNECEDOR PADR\xC3O"}},
        {"T10_FORN",
         "Inclusão",
         "T10_NumFornec",
         "T10_Fornecedor",
         &TDM::MemDataLook01_Inc,
         &TDM::DataSourceLook01_Inc,
         {"ATIVO F", "FORNECEDOR PADR\xC3O"}},
        {"T05_COMB",
         "Consulta",
         "T05_NumCombust",
         "T05_Combustivel",
         &TDM::MemDataLook02_Alt,
         &TDM::DataSourceLook02_Alt,
         {"ATIVO C", "DESATIVADO C"}},
        {"T05_COMB",
         "Inclusão",
         "T05_NumCombust",
         "T05_Combustivel",
         &TDM::MemDataLook02_Inc,
         &TDM::DataSourceLook02_Inc,
         {"ATIVO C"}},
        {"T06_DESP",
         "",
         "T06_NumDespesa",
         "T06_Descricao",
         &TDM::MemDataLook03_Alt,
         &TDM::DataSourceLook03_Alt,
         {"ATIVO D", "DESATIVADO D"}},
        {"T06_DESP",
         "Inclusão",
         "T06_NumDespesa",
         "T06_Descricao",
         &TDM::MemDataLook03_Inc,
         &TDM::DataSourceLook03_Inc,
         {"ATIVO D"}},
        {"T04_VEIC",
         "Alteração",
         "T04_NumVeiculo",
         "T04_Veiculo",
         &TDM::MemDataLook04_Alt,
         &TDM::DataSourceLook04_Alt,
         {"V ATIVO", "V DESATIVADO"}},
        {"T04_VEIC",
         "Inclusão",
         "T04_NumVeiculo",
         "T04_Veiculo",
         &TDM::MemDataLook04_Inc,
         &TDM::DataSourceLook04_Inc,
         {"V ATIVO"}},
        {"T04_EQUI",
         "Alteração",
         "T04_NumVeiculo",
         "T04_Veiculo",
         &TDM::MemDataLook11_Alt,
         &TDM::DataSourceLook11_Alt,
         {"E ATIVO", "E DESATIVADO"}},
        {"T04_EQUI",
         "Inclusão",
         "T04_NumVeiculo",
         "T04_Veiculo",
         &TDM::MemDataLook11_Inc,
         &TDM::DataSourceLook11_Inc,
         {"E ATIVO"}},
        // "inclusão" is not "Inclusão": an edit window's list.
        {"T04_EQUI",
         "inclusão",
         "T04_NumVeiculo",
         "T04_Veiculo",
         &TDM::MemDataLook11_Alt,
         &TDM::DataSourceLook11_Alt,
         {"E ATIVO", "E DESATIVADO"}},
        {"T04_TUDO", "Inclusão", "T04_NumVeiculo", "T04_Veiculo", &TDM::MemDataLook04_ALL,
         &TDM::DataSourceLook04_ALL, TodosVeiculos},
        {"T04_TUDO", "Alteração", "T04_NumVeiculo", "T04_Veiculo", &TDM::MemDataLook04_ALL,
         &TDM::DataSourceLook04_ALL, TodosVeiculos},
    };
    for (const Case& C : Cases) {
        // The cases share the same expectations, so a failure needs the table and the option to
        // show which case it belongs to.
        SCOPED_TRACE(C.Tabela.toStdString() + " " + C.Opcao.toStdString());
        // A new combo for each case, so that a field or source set by the case before cannot make
        // this one pass.
        velqor::TDBLookupCombo Combo;
        // The filling sets only the list field and the list source; the key field is the caller's
        // to set.
        Combo.SetKeyField(C.Chave);
        DM->PreencheDBlookup(Combo, C.Tabela, C.Opcao);
        EXPECT_EQ(Combo.ListField(), C.Campo);
        EXPECT_EQ(Combo.ListSource(), (*DM).*C.Fonte);
        EXPECT_EQ(Combo.ListSource()->DataSet(), (*DM).*C.Dados);
        // For T04_EQUI with "Inclusão", for example, the statement asks for rows not deleted with
        // T04_Horimetro true and T04_Desativado false, so of the six T04_VEIC rows inserted in
        // SetUp only E ATIVO remains.
        EXPECT_EQ(Nomes(Combo), C.Nomes);
        // The list holds the statement's three fields.
        EXPECT_EQ(((*DM).*C.Dados)->Fields().Count(), 3);
        // The shared query is left closed and unfiltered.
        EXPECT_FALSE(DM->Query0->Active());
        // The active rows are picked by a condition in the SQL text; a filter left on Query0 would
        // hide rows from the next window that uses it.
        EXPECT_FALSE(DM->Query0->Filtered());
        EXPECT_EQ(DM->Query0->Filter(), "");
    }
}

// Fills the same list twice with the table changed in between, which shows that the second call
// reads the table again instead of keeping the rows already loaded.
TEST_F(DataModuleLookupTest, AListIsFilledAfreshEachTime) {
    velqor::TDBLookupCombo Combo;
    Combo.SetKeyField("T05_NumCombust");
    DM->PreencheDBlookup(Combo, "T05_COMB", "Inclusão");
    EXPECT_EQ(Nomes(Combo), (TNomes{"ATIVO C"}));
    // The two updates swap the parts of the rows: DESATIVADO C becomes active, and ATIVO C becomes
    // deleted through its exclusion date.
    RunSql(*DM->Database1,
           "UPDATE T05_COMB SET T05_Desativado = FALSE WHERE T05_Combustivel = 'DESATIVADO C'");
    RunSql(*DM->Database1,
           "UPDATE T05_COMB SET T05_Exclusao = '2023-01-03' WHERE T05_Combustivel = 'ATIVO C'");
    DM->PreencheDBlookup(Combo, "T05_COMB", "Inclusão");
    // Rows kept from the first filling would still show ATIVO C, and rows added to them would show
    // both names.
    EXPECT_EQ(Nomes(Combo), (TNomes{"DESATIVADO C"}));
}

TEST_F(DataModuleLookupTest, AnUnknownTableDoesNothing) {
    // The name is compared as a whole and with its case, so lower letters or a trailing space miss
    // T10_FORN just as a foreign name does.
    for (const QString& Tabela :
         {QString("T99_NADA"), QString("t10_forn"), QString("T10_FORN "), QString("")}) {
        velqor::TDBLookupCombo Combo;
        DM->PreencheDBlookup(Combo, Tabela, "Inclusão");
        // The method returns before it touches the combo, so the source and field keep their
        // initial values.
        EXPECT_EQ(Combo.ListSource(), nullptr) << Tabela.toStdString();
        EXPECT_EQ(Combo.ListField(), "") << Tabela.toStdString();
    }
    // Had a near miss such as "t10_forn" been accepted, "Inclusão" would have loaded
    // MemDataLook01_Inc.
    for (velqor::TMemoryDataSet* Dados :
         {DM->MemDataLook01_Inc, DM->MemDataLook01_Alt, DM->MemDataLook04_ALL})
        EXPECT_FALSE(Dados->Active()) << Dados->Name();
}

TEST_F(DataModuleLookupTest, AFailingStatementPropagatesAndLeavesTheQueryClosed) {
    // Without its table the statement fails when Query0 opens, which is before the lookup list is
    // closed or loaded.
    RunSql(*DM->Database1, "DROP TABLE T06_DESP");
    velqor::TDBLookupCombo Combo;
    EXPECT_THROW(DM->PreencheDBlookup(Combo, "T06_DESP", "Inclusão"), velqor::EVELQOREngineError);
    // The handler in the filling closes Query0 before it passes the exception on.
    EXPECT_FALSE(DM->Query0->Active());
    EXPECT_FALSE(DM->Query0->Filtered());
    EXPECT_EQ(DM->Query0->Filter(), "");
    // The next filling works.
    Combo.SetKeyField("T05_NumCombust");
    // The same combo moves to another register here: Query0 has its old statement cleared first,
    // and the list field and source set by the failed call are replaced.
    DM->PreencheDBlookup(Combo, "T05_COMB", "Inclusão");
    EXPECT_EQ(Nomes(Combo), (TNomes{"ATIVO C"}));
}

} // namespace
} // namespace quelmaro::testing
