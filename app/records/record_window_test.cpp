// The generic record windows' flows, on the fuel types' windows over an
// installed folder.

#include "app/registers/fuel_type_windows.h"
#include "app/registers/supplier_windows.h"
#include "app/registers/vehicle_windows.h"
#include "app/testing/test_record_windows.h"
#include "components/velqor_query.h"
#include "platform/data/dataset_provider.h"
#include "platform/ui/db_lookup_combo.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmaro::testing {
namespace {

using velqor::mrNo;
using velqor::mrYes;
using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;
using Estado = velqor::TDataSetState;

class GenericWindowsTest : public RecordWindowsTest {
  protected:
    // Writes the rows straight into the table, past the windows' own checks. The names go into the
    // SQL text as they are, so they must hold no quote. Keys rise in the order given, which the
    // tests that order by T05_NumCombust rely on.
    void Combustiveis(std::initializer_list<const char*> Nomes) {
        for (const char* Nome : Nomes)
            Sql(QStringLiteral("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('%1')").arg(Nome));
    }
};

// Two inserts run through the same window without reopening it: after the first save it must
// already stand on a new, empty row, ready for the second name.
TEST_F(GenericWindowsTest, InsertSavesTheRowAndWaitsWithTheNext) {
    auto Janela = Abre<TForm100>();
    ASSERT_TRUE(Janela->ClientDS1().Active());
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsInsert);
    EXPECT_EQ(Janela->Controls.FocusedName(), "frNome");
    EXPECT_EQ(Janela->Controls["Form100"].Caption(), "Inclusão dos Tipos de Combustíveis");
    EXPECT_FALSE(Janela->Controls["TabSheet2"].Visible());

    Digita(*Janela, "T05_Combustivel", "GASOLINA");
    Janela->BotaoOKClick();
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{
                  {"Inclusão efetuada com sucesso.", TMessageButtons::Ok, TMessageType::Information}}));
    // T05_Desativado was not typed, yet the saved row must read False and not blank.
    EXPECT_EQ(Linhas("Select T05_Combustivel, T05_Desativado From T05_COMB"),
              std::vector<QString>{"GASOLINA|False"});
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsInsert);
    EXPECT_EQ(Campo(*Janela, "T05_Combustivel"), "");

    Digita(*Janela, "T05_Combustivel", "ÁLCOOL");
    Janela->BotaoOKClick();
    // The key is selected to fix the order; the expected rows hold just the names.
    EXPECT_EQ(LinhasPorChave("Select T05_NumCombust, T05_Combustivel From T05_COMB Order By T05_NumCombust"),
              (std::vector<QString>{"GASOLINA", "ÁLCOOL"}));
}

// The window's set read through a query that records the statements the
// provider runs on it and counts its opens.
class TConsultaContada : public velqor::TVELQORQuery {
  public:
    // The count hangs on BeforeOpen, so a test that sets its own BeforeOpen on this query loses
    // it.
    TConsultaContada() {
        BeforeOpen = [this](velqor::TDataSet*) { ++Aberturas; };
    }
    int32_t PSExecuteStatement(std::string_view SQL, velqor::TParams* Params,
                               velqor::TDataSet** ResultSet = nullptr) override {
        // Keeps the first word, so that a test compares the kind of statement and not its full
        // text: "INSERT INTO ..." is kept as "INSERT". Without a space, find gives npos and the
        // whole text is kept.
        Comandos.push_back(std::string(SQL.substr(0, SQL.find(' '))));
        // The statement still runs, so the row really reaches the table and the window goes on as
        // usual.
        return velqor::TVELQORQuery::PSExecuteStatement(SQL, Params, ResultSet);
    }
    std::vector<std::string> Comandos;
    int Aberturas = 0;
};

// The provider's source is swapped after the window has opened, so the counts cover what the save
// does and leave out the first reading.
TEST_F(GenericWindowsTest, AnInsertReadsTheTableOnceForTheCheckAndOnceForTheRefresh) {
    auto Janela = Abre<TForm100>();
    TConsultaContada Consulta;
    Consulta.SetSessionName(DM->Database1->SessionName());
    Consulta.SetDatabaseName("Database1");
    Consulta.SetReadOnly(true);
    // The same text as the window's own query, so the provider finds the same fields and rows.
    Consulta.SetSQL(Janela->Query1().SQL().Text());
    // Query1's own handler does not fire for this query. Without this one its fields would get
    // neither the update flags nor the key flag that Query1AfterOpen sets.
    Consulta.AfterOpen = [&Janela](velqor::TDataSet* DataSet) { Janela->Query1AfterOpen(DataSet); };
    Janela->DSprovider1().SetDataSet(&Consulta);
    int Verificacoes = 0;
    // Counted on Query0, apart from the window's set, so that the check for duplicates and the
    // refresh can be told apart.
    Janela->CheckQuery().BeforeOpen = [&Verificacoes](velqor::TDataSet*) { ++Verificacoes; };

    Digita(*Janela, "T05_Combustivel", "GASOLINA");
    Janela->BotaoOKClick();
    EXPECT_EQ(Verificacoes, 1) << "the duplicate check";
    // The new row is written and not read back: the refresh that follows
    // reads the window's set anew.
    EXPECT_EQ(Consulta.Comandos, std::vector<std::string>{"INSERT"});
    EXPECT_EQ(Consulta.Aberturas, 1);
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsInsert);
    EXPECT_EQ(Linhas("Select T05_Combustivel From T05_COMB"), std::vector<QString>{"GASOLINA"});
    // Consulta is declared after Janela and so is destroyed first. The provider gets its own query
    // back here, or it would be left pointing at a destroyed one while the window closes.
    Janela->DSprovider1().SetDataSet(&Janela->Query1());
}

TEST_F(GenericWindowsTest, CancellingAnInsertAsksWithTheRegistersIcon) {
    // Both registers go through the same steps and differ in the window, the name field and the
    // icon of the question.
    struct {
        bool Despesa;
        TMessageType Icone;
    } Casos[] = {{false, TMessageType::Error}, {true, TMessageType::Confirmation}};
    for (const auto& Caso : Casos) {
        std::unique_ptr<TInclusaoTipo> Janela;
        if (Caso.Despesa)
            Janela = Abre<TForm110>();
        else
            Janela = Abre<TForm100>();
        const char* Nome = Caso.Despesa ? "T06_Descricao" : "T05_Combustivel";
        // The recorder lives through both rounds, so the messages of the round before are dropped
        // here.
        Recorder.Messages.clear();
        // Nothing typed: nothing asked.
        Janela->BotaoCancelaClick();
        EXPECT_TRUE(Recorder.Messages.empty());

        Digita(*Janela, Nome, "PEDAGIO");
        // No keeps the typed text and puts the focus back on the name, so the user can go on where
        // they were.
        Recorder.Script({mrNo});
        Janela->BotaoCancelaClick();
        const TRecordedMessage Pergunta{"Confirma o cancelamento da inclusão ?", TMessageButtons::YesNo,
                                        Caso.Icone};
        EXPECT_EQ(Recorder.Messages, std::vector<TRecordedMessage>{Pergunta});
        EXPECT_EQ(Campo(*Janela, Nome), "PEDAGIO");
        EXPECT_EQ(Janela->Controls.FocusedName(), "frNome");

        // Yes empties the row but does not close the window: it stands in a new insert, as after a
        // save.
        Recorder.Script({mrYes});
        Janela->BotaoCancelaClick();
        EXPECT_EQ(Campo(*Janela, Nome), "");
        EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsInsert);
    }
    // Neither answer may have posted anything, so both tables are still empty.
    EXPECT_TRUE(Linhas("Select * From T05_COMB").empty());
    EXPECT_TRUE(Linhas("Select * From T06_DESP").empty());
}

TEST_F(GenericWindowsTest, EditWithNothingModifiedReturnsToTheListSilently) {
    Combustiveis({"DIESEL", "ETANOL"});
    auto Janela = Abre<TForm102>();
    EXPECT_TRUE(Janela->Controls["DBGrid1"].Visible());
    EXPECT_TRUE(Janela->Controls["BotaoAltera"].Visible());
    EXPECT_FALSE(Janela->Controls["BotaoOK"].Visible());
    // Two rows were inserted and the list opens on the first, hence "1 de 2".
    EXPECT_EQ(Janela->Controls["Label5"].Caption(), "1 de 2");
    EXPECT_EQ(Janela->ColunasGrade(), (std::vector<std::string>{"T05_Combustivel", "T05_Desativado"}));
    EXPECT_EQ(Janela->ClientDS1().FieldByName("T05_Combustivel")->DisplayLabel(),
              velqor::AnsiFromText("Selecione o combustível e clique no botão \"Altera\""));

    Janela->BotaoAlteraClick();
    EXPECT_EQ(Janela->PaginaAtiva(), TPagina::TabSheet2);
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsEdit);
    EXPECT_TRUE(Janela->Controls["BotaoOK"].Visible());
    EXPECT_FALSE(Janela->Controls["BotaoAltera"].Visible());
    // Grava answers False when nothing is logged, so an untouched row must not end in the message
    // of a failed save. The window has to leave the edit and go back to the list without a word.
    Janela->BotaoOKClick();
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_EQ(Janela->PaginaAtiva(), TPagina::TabSheet1);
    EXPECT_FALSE(Janela->Controls["TabSheet2"].Visible());
    EXPECT_TRUE(Janela->Controls["BotaoAltera"].Visible());
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsBrowse);

    // The same window edits again, which also shows that the silent return left it usable.
    Janela->BotaoAlteraClick();
    Digita(*Janela, "T05_Combustivel", "BIODIESEL");
    Janela->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Alteração efetuada com sucesso."});
    // BIODIESEL stands where DIESEL stood in key order: the row itself was changed, and none was
    // added.
    EXPECT_EQ(LinhasPorChave("Select T05_NumCombust, T05_Combustivel From T05_COMB Order By T05_NumCombust"),
              (std::vector<QString>{"BIODIESEL", "ETANOL"}));
    EXPECT_EQ(Janela->PaginaAtiva(), TPagina::TabSheet1);
}

// The names are inserted as C, A, B and listed as A, B, C, so the last row of the list is the
// first one inserted; acting by insertion order would give B. After the move to the end the set
// may stand at Eof, where SelecionaRegistro steps back to row 2 and forth to row 3 to make C
// current.
TEST_F(GenericWindowsTest, AfterTheLastButtonEveryWindowActsOnTheLastRow) {
    Combustiveis({"C", "A", "B"});
    auto Alteracao = Abre<TForm102>();
    Alteracao->Navega(TNavegacao::Ultimo);
    EXPECT_EQ(Alteracao->Controls["Label5"].Caption(), "3 de 3");
    Alteracao->BotaoAlteraClick();
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_EQ(Campo(*Alteracao, "T05_Combustivel"), "C");

    auto Exclusao = Abre<TForm104>();
    Exclusao->Navega(TNavegacao::Ultimo);
    Recorder.Script({mrNo});
    Exclusao->BotaoExcluiClick();
    // True although the answer was No, while the test on an empty list expects false: it tells
    // that a row was picked, not that one was deleted.
    EXPECT_TRUE(Exclusao->vExclui);
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Confirma a exclusão ?"});
    EXPECT_EQ(Campo(*Exclusao, "T05_Combustivel"), "C");
}

// An empty list hides the grid and the navigation panel and puts the register's notice in frAviso.
// The delete button still answers: SelecionaRegistro finds no row, calls SemRegistro for the
// message and sends the focus to the filter.
TEST_F(GenericWindowsTest, DeletingOnAnEmptyListSaysSoInThePlainBox) {
    auto Janela = Abre<TForm104>();
    EXPECT_FALSE(Janela->Controls["DBGrid1"].Visible());
    EXPECT_FALSE(Janela->Controls["PanelNavegacao"].Visible());
    EXPECT_EQ(Janela->Controls["frAviso"].Caption(),
              "Não há informações cadastradas no cadastro dos tipos de combustíveis.");
    Janela->BotaoExcluiClick();
    EXPECT_FALSE(Janela->vExclui);
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"Não há registro selecionado para ser excluído.",
                                              TMessageButtons::Ok, TMessageType::Information}}));
    EXPECT_EQ(Janela->Controls.FocusedName(), "frFiltro");

    Recorder.Messages.clear();
    auto Alteracao = Abre<TForm102>();
    Alteracao->BotaoAlteraClick();
    // The edit window reports the same situation with the error icon, where the delete window uses
    // the information icon.
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"Não há registro selecionado para ser alterado.",
                                              TMessageButtons::Ok, TMessageType::Error}}));
}

TEST_F(GenericWindowsTest, DeletingTheOnlyRowMarksItAndReopensTheList) {
    Combustiveis({"GNV"});
    auto Janela = Abre<TForm104>();
    // The answer is scripted before the click, because the question is asked and answered inside
    // it.
    Recorder.Script({mrYes});
    Janela->BotaoExcluiClick();
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{
                  {"Confirma a exclusão ?", TMessageButtons::YesNo, TMessageType::Confirmation}}));
    EXPECT_FALSE(Janela->Controls["DBGrid1"].Visible());
    EXPECT_EQ(Janela->Controls["frAviso"].Caption(),
              "Não há informações cadastradas no cadastro dos tipos de combustíveis.");
    // The row keeps its data and gains the day of its deletion.
    EXPECT_EQ(Linhas("Select T05_Combustivel, T05_Exclusao From T05_COMB"),
              std::vector<QString>{"GNV|05/01/2023"});
    // The dated row is still in the table, so an empty browse list shows that its query leaves
    // such rows out.
    auto Lista = Abre<TForm106>();
    EXPECT_TRUE(Lista->ClientDS1().IsEmpty());
    // The check for duplicates has to pass over dated rows too, or the name of a deleted row could
    // not be used again.
    auto Insercao = Abre<TForm100>();
    Digita(*Insercao, "T05_Combustivel", "GNV");
    Insercao->BotaoOKClick();
    // The recorder still holds the question of the deletion, so the last message is the one to
    // look at.
    EXPECT_EQ(Recorder.Texts().back(), "Inclusão efetuada com sucesso.");
}

// With rows left, the list is kept and refreshed instead of giving way to the notice. The counter
// has to follow although the user moved nowhere, which is what the AfterRefresh handler is for.
TEST_F(GenericWindowsTest, DeletingAmongOthersRefreshesAndStaysNearby) {
    Combustiveis({"A", "B", "C"});
    auto Janela = Abre<TForm104>();
    Janela->ClientDS1().First();
    Janela->ClientDS1().Next();
    EXPECT_EQ(Janela->Controls["Label5"].Caption(), "2 de 3");
    Recorder.Script({mrYes});
    // Which neighbour becomes current is left open: the check takes the number from RecNo and
    // fixes just the total, 2.
    Janela->BotaoExcluiClick();
    // The counter counts the rows left.
    EXPECT_EQ(Janela->Controls["Label5"].Caption(), QString::number(Janela->ClientDS1().RecNo()) + " de 2");
    EXPECT_EQ(Coluna(*Janela, "T05_Combustivel"), (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(Janela->Controls.FocusedName(), "DBGrid1");
}

// The list's own order is by name: A, B, C. The keys follow the insertion, so sorting by key gives
// B, C, A, which cannot be mistaken for the order by name.
TEST_F(GenericWindowsTest, ATitleClickSortsUntilTheListReopens) {
    Combustiveis({"B", "C", "A"});
    auto Janela = Abre<TForm102>();
    EXPECT_EQ(Coluna(*Janela, "T05_Combustivel"), (std::vector<QString>{"A", "B", "C"}));
    velqor::TField* Chave = Janela->ClientDS1().FieldByName("T05_NumCombust");
    Janela->DBGrid1TitleClick(Chave);
    EXPECT_EQ(Coluna(*Janela, "T05_Combustivel"), (std::vector<QString>{"B", "C", "A"}));
    // A second click on the same title changes nothing: DBGrid1TitleClick returns when the index
    // already has that name, so the order is not reversed.
    Janela->DBGrid1TitleClick(Chave);
    EXPECT_EQ(Coluna(*Janela, "T05_Combustivel"), (std::vector<QString>{"B", "C", "A"}));
    // Reopening brings the order of the SQL text back.
    Janela->BotaoFiltrarClick();
    EXPECT_EQ(Coluna(*Janela, "T05_Combustivel"), (std::vector<QString>{"A", "B", "C"}));
}

TEST_F(GenericWindowsTest, ReactivatingOnTheFormPageKeepsThePendingChange) {
    Combustiveis({"DIESEL"});
    auto Janela = Abre<TForm102>();
    Janela->BotaoAlteraClick();
    Digita(*Janela, "T05_Combustivel", "DIESEL S10");
    // Activation normally reads the list. On the form page that would throw away the text being
    // typed, so page, state and value must all stay as they were.
    Janela->FormActivate();
    EXPECT_EQ(Janela->PaginaAtiva(), TPagina::TabSheet2);
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsEdit);
    EXPECT_EQ(Campo(*Janela, "T05_Combustivel"), "DIESEL S10");

    // Back to the list page: the change goes.
    Janela->PageControl1Change(TPagina::TabSheet1);
    EXPECT_EQ(Janela->ClientDS1().State(), Estado::dsBrowse);
    EXPECT_EQ(Campo(*Janela, "T05_Combustivel"), "DIESEL");
    // The change had lived in the client dataset alone: VoltaLista cancels it there, and the table
    // still holds the name it had.
    EXPECT_EQ(Linhas("Select T05_Combustivel From T05_COMB"), std::vector<QString>{"DIESEL"});
}

// While vProgramaAberto is false, activation opens no dataset, neither for an insert nor for a
// list. The window is not spoiled by that: once the flag is true, its next activation opens the
// list.
TEST_F(GenericWindowsTest, NoActivationWorkWhileTheProgramIsNotInUse) {
    Combustiveis({"DIESEL"});
    DM->vProgramaAberto = false;
    auto Insercao = Abre<TForm100>();
    EXPECT_FALSE(Insercao->ClientDS1().Active());
    auto Lista = Abre<TForm102>();
    EXPECT_FALSE(Lista->ClientDS1().Active());
    DM->vProgramaAberto = true;
    Lista->FormActivate();
    EXPECT_TRUE(Lista->ClientDS1().Active());
}

// The list's repaint lets other events run: one of them activating the
// window again, or asking for the list again, must not start another
// activation or reading inside the first (each would start the next).
TEST_F(GenericWindowsTest, AnActivationOrRefreshAskedForDuringTheListsRepaintIsNotStarted) {
    Combustiveis({"DIESEL"});
    // The first round asks for another activation from inside the repaint, the second for another
    // reading of the list.
    for (bool PelaAtivacao : {true, false}) {
        SCOPED_TRACE(PelaAtivacao);
        // Made here and not through Abre, so that the handlers are in place before the first
        // activation.
        TForm102 Janela(*DM);
        Janela.OnActivate = [&Janela] { Janela.FormActivate(); };
        Janela.FormCreate();
        int Repinturas = 0;
        Janela.OnRepinta = [&] {
            // Bounded, so that a window without the guards ends the test.
            if (++Repinturas > 20) return;
            if (PelaAtivacao)
                Janela.Activate();
            else
                Janela.BotaoFiltrarClick();
        };
        Janela.Activate();
        // The request made inside the repaint has to return without a repaint of its own, so the
        // count stays at 1. In the second round that is the work of FAbrindo, which is still set
        // while OnRepinta runs.
        EXPECT_EQ(Repinturas, 1);
        // With no OnGradeNaTela set, GradeVisivel goes by the state of DBGrid1 alone.
        EXPECT_TRUE(Janela.GradeVisivel());
        EXPECT_EQ(Janela.ClientDS1().RecordCount(), 1);
        // Once it is over, the next activation runs again.
        Janela.Activate();
        // A guard left set after the first activation would keep this count at 1.
        EXPECT_EQ(Repinturas, 2);
    }
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(GenericWindowsTest, EscClosesTheWindow) {
    auto Janela = Abre<TForm106>();
    int Fechadas = 0;
    // The handler counts and closes nothing, so the window can be asked again.
    Janela->OnFecha = [&Fechadas] { ++Fechadas; };
    EXPECT_FALSE(Janela->FormKeyDown(Qt::Key_A));
    EXPECT_TRUE(Janela->FormKeyDown(Qt::Key_Escape));
    Janela->BotaoFecharClick();
    // One from Esc and one from the button; the A key is not used and adds none.
    EXPECT_EQ(Fechadas, 2);
}

// Every register deletes by dating the row: it keeps its data, gains today's
// date and leaves the lists of the register's windows and the lookups of the
// entry windows, active or not; the other row stays everywhere.
TEST_F(GenericWindowsTest, ASoftDeletedRowKeepsItsDataAndLeavesEveryListAndLookup) {
    using TLista = std::function<std::unique_ptr<TJanelaLista>()>;
    // One entry for each register. Prefixo builds the names of the _Desativado and _Exclusao
    // columns. Extra is added to the SET part of an UPDATE: two registers share T04_VEIC and are
    // told apart by T04_Horimetro. Consulta names the lookup to fill and differs from Tabela in
    // the second of those two, T04_EQUI.
    const struct {
        const char* Tabela;
        const char* Campo;
        const char* Prefixo;
        const char* Chave;
        const char* Extra;
        std::function<std::unique_ptr<TForm944>()> Exclusao;
        std::vector<TLista> Listas;
        const char* Consulta;
    } Casos[] = {
        {"T05_COMB",
         "T05_Combustivel",
         "T05",
         "T05_NumCombust",
         "",
         [this] { return Abre<TForm104>(); },
         {[this] { return Abre<TForm102>(); }, [this] { return Abre<TForm106>(); }},
         "T05_COMB"},
        {"T06_DESP",
         "T06_Descricao",
         "T06",
         "T06_NumDespesa",
         "",
         [this] { return Abre<TForm114>(); },
         {[this] { return Abre<TForm112>(); }, [this] { return Abre<TForm116>(); }},
         "T06_DESP"},
        {"T04_VEIC",
         "T04_Veiculo",
         "T04",
         "T04_NumVeiculo",
         ", T04_Horimetro = FALSE",
         [this] { return Abre<TForm124>(); },
         {[this] { return Abre<TForm122>(); }, [this] { return Abre<TForm126>(); }},
         "T04_VEIC"},
        {"T04_VEIC",
         "T04_Veiculo",
         "T04",
         "T04_NumVeiculo",
         ", T04_Horimetro = TRUE",
         [this] { return Abre<TForm144>(); },
         {[this] { return Abre<TForm142>(); }, [this] { return Abre<TForm146>(); }},
         "T04_EQUI"},
        {"T10_FORN",
         "T10_Fornecedor",
         "T10",
         "T10_NumFornec",
         "",
         [this] { return Abre<TForm134>(); },
         {[this] { return Abre<TForm132>(); }, [this] { return Abre<TForm136>(); }},
         "T10_FORN"},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Consulta);
        Recorder.Messages.clear();
        // The two registers on T04_VEIC run one after the other, so rows of the first would still
        // be there in the second and leave more than one FICA and SAI in the table.
        Sql("DELETE FROM T04_VEIC");
        for (const char* Nome : {"FICA", "SAI"})
            Sql(QStringLiteral("INSERT INTO %1 (%2) VALUES ('%3')").arg(Caso.Tabela, Caso.Campo, Nome));
        // An empty Extra skips the update. For the T04_EQUI entry it reads "UPDATE T04_VEIC SET
        // T04_Desativado = FALSE, T04_Horimetro = TRUE" and, having no Where, reaches both rows,
        // so both belong to the register under test.
        if (*Caso.Extra)
            Sql(QStringLiteral("UPDATE %1 SET %2_Desativado = FALSE%3")
                    .arg(Caso.Tabela, Caso.Prefixo, Caso.Extra));
        const QString Dados = QStringLiteral("Select %1, %2_Desativado, %2_Exclusao From %3 Where %1 = 'SAI'")
                                  .arg(Caso.Campo, Caso.Prefixo, Caso.Tabela);
        auto Exclusao = Caso.Exclusao();
        Exclusao->BotaoFiltrarClick();
        // An assertion that stops the test: if SAI were not found, the deletion below would act on
        // whichever row is current.
        ASSERT_TRUE(Exclusao->ClientDS1().Locate(Caso.Campo, velqor::Variant("SAI"), {}));
        Recorder.Script({mrYes});
        Exclusao->BotaoExcluiClick();
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Confirma a exclusão ?"});
        EXPECT_EQ(Linhas(Dados), std::vector<QString>{"SAI|False|05/01/2023"});
        // The other row has no date, so the deletion reached the selected row alone.
        EXPECT_EQ(Linhas(QStringLiteral("Select %1_Exclusao From %2 Where %3 = 'FICA'")
                             .arg(Caso.Prefixo, Caso.Tabela, Caso.Campo)),
                  std::vector<QString>{""});

        // Gathers the names from all the places into one vector, starting with the delete window's
        // own list as it stands after the deletion.
        std::vector<QString> Listadas = Coluna(*Exclusao, Caso.Campo);
        for (const TLista& Lista : Caso.Listas) {
            auto Janela = Lista();
            Janela->BotaoFiltrarClick();
            const std::vector<QString> Nomes = Coluna(*Janela, Caso.Campo);
            Listadas.insert(Listadas.end(), Nomes.begin(), Nomes.end());
        }
        // The lookups are filled once for an insert and once for an edit, as either could bring
        // the deleted row back.
        for (const char* Opcao : {"Inclusão", "Alteração"}) {
            velqor::TDBLookupCombo Combo;
            Combo.SetKeyField(Caso.Chave);
            DM->PreencheDBlookup(Combo, Caso.Consulta, Opcao);
            velqor::TDataSet* Lookup = Combo.ListSource()->DataSet();
            for (Lookup->First(); !Lookup->Eof(); Lookup->Next())
                Listadas.push_back(velqor::TextFromAnsi(Lookup->FieldByName(Caso.Campo)->AsString()));
        }
        // FICA is counted once in the delete window, once in each of the two other lists and once
        // in each of the two lookups: 1 + 2 + 2 = 5. A lower count would mean that a place lost
        // the row that stays, which the zero for SAI could not show.
        EXPECT_EQ(std::count(Listadas.begin(), Listadas.end(), "FICA"), 5);
        EXPECT_EQ(std::count(Listadas.begin(), Listadas.end(), "SAI"), 0);
    }
}

} // namespace
} // namespace quelmaro::testing
