// The fuel and expense type registers: duplicates, renames, usage and
// their texts, quirks included; a save that cannot write.

#include "app/registers/fuel_type_windows.h"
#include "app/testing/test_lock_holder.h"
#include "app/testing/test_record_windows.h"

namespace quelmaro::testing {
namespace {

using velqor::mrYes;
using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

const QString Leitura = QStringLiteral("Ocorreu um erro na leitura dos dados. Tente novamente.");

// One register's table, name field and expected messages; Nome merely labels the case in a
// failure.
struct TCasoTipo {
    const char* Nome;
    const char* Tabela;
    const char* Campo;
    QString Vazio;
    QString Duplicado;
    QString Uso;
};

// The messages are spelled out here and not taken from the descriptions, so a changed text or line
// break in either place makes a test fail.
const TCasoTipo Casos[] = {
    {"combustivel", "T05_COMB", "T05_Combustivel", "A descrição do combustível precisa ser informada.",
     "Este tipo de combustível já foi cadastrado anteriormente.\n\rA gravação dos dados não pode ser "
     "efetuada.",
     "Este tipo de combustível foi utilizado em abastecimentos de veículos.\r\rPor este motivo a exclusão "
     "não pode "
     "ser realizada."},
    {"despesa", "T06_DESP", "T06_Descricao", "A descrição do tipo de despesa precisa ser informada.",
     "Este tipo de despesa já foi cadastrada anteriormente.\rA gravação dos dados não pode ser efetuada.",
     "Este tipo de despesa foi utilizado no laçamentos de outras despesas do veículo.\r\rPor este motivo a "
     "exclusão "
     "não pode ser realizada."},
};

// Lets one test body run for both registers: the helpers pick the window class by the case's table
// and return it as a type the two classes share.
class TypeWindowsTest : public RecordWindowsTest {
  protected:
    std::unique_ptr<TForm940> Inclusao(const TCasoTipo& Caso) {
        if (QString(Caso.Tabela) == "T05_COMB") return Abre<TForm100>();
        return Abre<TForm110>();
    }
    std::unique_ptr<TForm942> Alteracao(const TCasoTipo& Caso) {
        if (QString(Caso.Tabela) == "T05_COMB") return Abre<TForm102>();
        return Abre<TForm112>();
    }
    std::unique_ptr<TExclusaoDescrita> Exclusao(const TCasoTipo& Caso) {
        if (QString(Caso.Tabela) == "T05_COMB") return Abre<TForm104>();
        return Abre<TForm114>();
    }
    // The name goes into the statement as it stands, so it must hold no apostrophe.
    void Insere(const TCasoTipo& Caso, const QString& Nome) {
        Sql(QStringLiteral("INSERT INTO %1 (%2) VALUES ('%3')").arg(Caso.Tabela, Caso.Campo, Nome));
    }
    // Reads the rows not marked as deleted, sorted by name. The first four characters of the field
    // are the table's prefix: "T05_Combustivel" gives "T05_", hence "T05_Exclusao".
    std::vector<QString> Nomes(const TCasoTipo& Caso) {
        return Linhas(QStringLiteral("Select %1 From %2 Where %3 is Null Order By %1")
                          .arg(Caso.Campo, Caso.Tabela, QString(Caso.Campo).left(4) + "Exclusao"));
    }
};

TEST_F(TypeWindowsTest, AnInsertIsCheckedForAnEmptyNameAndDuplicatesAsTyped) {
    for (const TCasoTipo& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        Insere(Caso, "PEDAGIO");
        auto Janela = Inclusao(Caso);
        // Both refusals happen in the same window, which shows that a refused insert leaves the
        // row open for another try.
        for (const QString& Digitado : {QString("   "), QString("PEDAGIO")}) {
            Digita(*Janela, Caso.Campo, Digitado);
            // Clears the focus first, so that finding it on "frNome" afterwards proves the refusal
            // put it there.
            Janela->Controls.SetFocus("");
            Janela->BotaoOKClick();
            EXPECT_EQ(Janela->Controls.FocusedName(), "frNome");
        }
        EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{
                                         {Caso.Vazio, TMessageButtons::Ok, TMessageType::Error},
                                         {Caso.Duplicado, TMessageButtons::Ok, TMessageType::Error}}));
        // Surrounding spaces count: " PEDAGIO" is another name.
        Digita(*Janela, Caso.Campo, " PEDAGIO");
        Janela->BotaoOKClick();
        EXPECT_EQ(Recorder.Texts().back(), "Inclusão efetuada com sucesso.");
        // The space sorts before the letters, so the new name comes first although it was inserted
        // last.
        EXPECT_EQ(Nomes(Caso), (std::vector<QString>{" PEDAGIO", "PEDAGIO"}));
    }
}

TEST_F(TypeWindowsTest, AnEditMayKeepItsOwnNameButNotTakeAnother) {
    for (const TCasoTipo& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        Insere(Caso, "LAVAGEM");
        Insere(Caso, "PEDAGIO");
        auto Janela = Alteracao(Caso);
        Janela->BotaoAlteraClick();
        // The list is ordered by name, so LAVAGEM is the current row when "Altera" is clicked.
        ASSERT_EQ(Campo(*Janela, Caso.Campo), "LAVAGEM");
        Digita(*Janela, Caso.Campo, "PEDAGIO");
        Janela->BotaoOKClick();
        EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{
                                         {Caso.Duplicado, TMessageButtons::Ok, TMessageType::Error}}));
        // A refused edit has to stay on the edit page, with the row still open for the next
        // attempt.
        EXPECT_EQ(Janela->PaginaAtiva(), TPagina::TabSheet2);
        Digita(*Janela, Caso.Campo, " ");
        Janela->BotaoOKClick();
        EXPECT_EQ(Recorder.Texts().back(), Caso.Vazio);
        // The same name, with the deactivation ticked: the row itself is
        // not a duplicate.
        Digita(*Janela, Caso.Campo, "LAVAGEM");
        // Uses the same prefix rule as Nomes: "T06_Descricao" leads to "T06_Desativado".
        Janela->ClientDS1()
            .FieldByName(QString(Caso.Campo).left(4).toStdString() + "Desativado")
            ->SetAsBoolean(true);
        Janela->BotaoOKClick();
        EXPECT_EQ(Recorder.Texts().back(), "Alteração efetuada com sucesso.");
        // Two names as before: the save updated the row and did not add another.
        EXPECT_EQ(Nomes(Caso), (std::vector<QString>{"LAVAGEM", "PEDAGIO"}));
    }
}

TEST_F(TypeWindowsTest, OnlyEntriesNotDeletedStopADeletion) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    Sql("INSERT INTO T06_DESP (T06_Descricao) VALUES ('PEDAGIO')");
    // The entries refer to key 1, which the single row inserted above into each register is
    // expected to have. They are deleted from the start, so they must not count beside the live
    // ones added in the loop.
    Sql("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Exclusao) VALUES (1, 1, CURRENT_DATE)");
    Sql("INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_Exclusao) VALUES (1, 1, CURRENT_DATE)");
    for (const TCasoTipo& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        const bool Combustivel = QString(Caso.Tabela) == "T05_COMB";
        // Used by a live entry: refused, the row stays.
        Sql(Combustivel ? "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust) VALUES (1, 1)"
                        : "INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa) VALUES (1, 1)");
        auto Janela = Exclusao(Caso);
        Janela->BotaoExcluiClick();
        // The usage message stands alone: the check comes before the question, so the user is not
        // asked to confirm a deletion that cannot happen.
        EXPECT_EQ(Recorder.Messages,
                  (std::vector<TRecordedMessage>{{Caso.Uso, TMessageButtons::Ok, TMessageType::Error}}));
        EXPECT_EQ(Janela->Controls.FocusedName(), "DBGrid1");
        EXPECT_EQ(Nomes(Caso).size(), 1u);

        // Named by deleted entries only: deleted.
        Sql(Combustivel ? "UPDATE T07_ABAS SET T07_Exclusao = CURRENT_DATE"
                        : "UPDATE T08_OUTR SET T08_Exclusao = CURRENT_DATE");
        // The answer is queued only now, since the refused attempt above asks nothing.
        Recorder.Script({mrYes});
        Janela->BotaoExcluiClick();
        EXPECT_EQ(Recorder.Texts().back(), "Confirma a exclusão ?");
        // Nomes leaves out rows marked as deleted, so this holds whether the row was marked or
        // removed.
        EXPECT_TRUE(Nomes(Caso).empty());
        // The last row is gone, so the window has to show its notice for an empty list without
        // being opened again.
        EXPECT_EQ(Janela->Controls["frAviso"].Caption(), Janela->Descricao().AvisoVazio);
    }
}

TEST_F(TypeWindowsTest, CaptionsAndColumnTitlesOfTheFamily) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    Sql("INSERT INTO T06_DESP (T06_Descricao) VALUES ('PEDAGIO')");
    struct {
        // The windows are of different classes, so each is opened through a function that returns
        // their common base type.
        std::function<std::unique_ptr<TJanelaLista>()> Abre;
        QString Caption;
        QString Titulo;
    } Janelas[] = {
        {[this] { return Abre<TForm104>(); }, "Exclusão dos Tipos de Combustíveis",
         "Selecione o combustível e clique no botão \"Exclui"},
        {[this] { return Abre<TForm106>(); }, "Consulta dos Tipos de Combustíveis", "Tipo de Combustível"},
        {[this] { return Abre<TForm112>(); }, "Alteração de Outros Tipos de Despesas",
         "Selecione o tipo de despesa e clique no botão \"Altera\""},
        {[this] { return Abre<TForm114>(); }, "Exclusão de Outros Tipos de Despesas",
         "Selecione o tipo de despesa e clique no botão \"Exclui\""},
        {[this] { return Abre<TForm116>(); }, "Consulta de Outros Tipos de Despesas", "Tipo de Despesa"},
    };
    for (const auto& Caso : Janelas) {
        auto Janela = Caso.Abre();
        // The window's caption is kept among its controls under the window's own name, such as
        // "Form104".
        EXPECT_EQ(Janela->Controls[Janela->Nome()].Caption(), Caso.Caption);
        // These registers have no filter statement, so the filter panel stays hidden even when
        // there are rows.
        EXPECT_FALSE(Janela->Controls["Panel6"].Visible());
        const std::string& Primeira = Janela->ColunasGrade().at(0);
        // A grid title is the display label of the column's field; it is held as ANSI text and has
        // to be converted before the comparison.
        EXPECT_EQ(velqor::TextFromAnsi(Janela->ClientDS1().FieldByName(Primeira)->DisplayLabel()),
                  Caso.Titulo);
    }
    // The browse window of a type is a list only.
    auto Consulta = Abre<TForm106>();
    EXPECT_FALSE(Consulta->Controls["BotaoDetalhaConsulta"].Visible());
    // Hiding the button is not enough: a direct call of its handler must also leave the window on
    // the list and show no message.
    Consulta->BotaoDetalhaConsultaClick();
    EXPECT_EQ(Consulta->PaginaAtiva(), TPagina::TabSheet1);
    EXPECT_TRUE(Recorder.Messages.empty());
}

// A save while another process holds the table's write lock fails as a
// whole: the saving message, the row kept for another try, nothing
// written.
TEST_F(TypeWindowsTest, ASaveThatCannotWriteKeepsTheRowAndSaysSo) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    // Both windows are opened, and the edit begun, before the lock is taken, so what fails below
    // is the writing.
    auto Insercao = Abre<TForm100>();
    auto Alteracao = Abre<TForm102>();
    Alteracao->BotaoAlteraClick();
    {
        // The block bounds the lock's life: both saves are tried while it is held, and it is given
        // up before the table is read again.
        TLockHolder Outro(folder.Path(), "T05_COMB", "UPDATE T05_COMB SET T05_Desativado = TRUE");
        ASSERT_TRUE(Outro.Holding());
        TQuickLockWaits Breve(*DM->Database1);
        Digita(*Insercao, "T05_Combustivel", "GASOLINA");
        Insercao->BotaoOKClick();
        Digita(*Alteracao, "T05_Combustivel", "BIODIESEL");
        Alteracao->BotaoOKClick();
        const TRecordedMessage Falha{"Ocorreu um erro na gravação dos dados. Tente novamente.",
                                     TMessageButtons::Ok, TMessageType::Error};
        // One message for each window: the two saves fail separately and in the same way.
        EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{Falha, Falha}));
        EXPECT_EQ(Campo(*Insercao, "T05_Combustivel"), "GASOLINA");
        EXPECT_EQ(Insercao->Controls.FocusedName(), "frNome");
        EXPECT_EQ(Campo(*Alteracao, "T05_Combustivel"), "BIODIESEL");
        EXPECT_EQ(Alteracao->PaginaAtiva(), TPagina::TabSheet2);
        ASSERT_TRUE(Outro.LetGo());
    }
    // "False" shows that the other process's update did not stay either, and DIESEL that neither
    // typed name was written.
    EXPECT_EQ(Linhas("Select T05_Combustivel, T05_Desativado From T05_COMB"),
              std::vector<QString>{"DIESEL|False"});

    // With the lock gone the same rows save.
    Insercao->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts().back(), "Inclusão efetuada com sucesso.");
    Alteracao->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts().back(), "Alteração efetuada com sucesso.");
    // By key, the renamed row comes first and the inserted one second, so the edit changed the old
    // row in place.
    EXPECT_EQ(LinhasPorChave("Select T05_NumCombust, T05_Combustivel From T05_COMB Order By T05_NumCombust"),
              (std::vector<QString>{"BIODIESEL", "GASOLINA"}));
}

// A post that fails is a failed save, not an empty apply reported as done.
TEST_F(TypeWindowsTest, APostThatFailsIsAFailedSave) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    auto Insercao = Abre<TForm100>();
    auto Alteracao = Abre<TForm102>();
    Alteracao->BotaoAlteraClick();
    // The two pointers have different types, so they are cast to the shared base to stand in one
    // list.
    for (TJanelaRegistro* Janela :
         {static_cast<TJanelaRegistro*>(Insercao.get()), static_cast<TJanelaRegistro*>(Alteracao.get())}) {
        Recorder.Messages.clear();
        // Throwing here stops the row from being posted, so the failure comes before there is any
        // change to send to the table.
        Janela->ClientDS1().BeforePost = [](velqor::TDataSet*) { throw velqor::EDatabaseError("recusado"); };
        Digita(*Janela, "T05_Combustivel", "GASOLINA");
        // Comparing the pointers tells which window's turn it is, so that the click goes through
        // its own type.
        if (Janela == Insercao.get())
            Insercao->BotaoOKClick();
        else
            Alteracao->BotaoOKClick();
        EXPECT_EQ(Recorder.Texts(),
                  std::vector<QString>{"Ocorreu um erro na gravação dos dados. Tente novamente."});
        // The typed name must survive the failed save, so that the user can try again without
        // entering it anew.
        EXPECT_EQ(Campo(*Janela, "T05_Combustivel"), "GASOLINA");
        // The insert window does its work on the first page and the edit window on the second;
        // neither may leave it after a failure.
        EXPECT_EQ(Janela->PaginaAtiva(), Janela == Insercao.get() ? TPagina::TabSheet1 : TPagina::TabSheet2);
    }
    EXPECT_EQ(Linhas("Select T05_Combustivel From T05_COMB"), std::vector<QString>{"DIESEL"});
}

} // namespace
} // namespace quelmaro::testing
