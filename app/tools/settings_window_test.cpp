// The settings window's logic on an installed folder: the first activation
// reads T03_CONF and proposes "foto1.jpg" where it lies (a fresh install
// has none and hears nothing of it), a picture chosen elsewhere is
// copied in, the margin keeps to 10-90, confirming writes the row and the
// data module's fields, and a failed save keeps the window.
#include "app/tools/settings_window.h"

#include "app/testing/test_tool_windows.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QSpinBox>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// The message is compared whole, including the carriage return inside it and the blank at its end,
// so a change to either in the window's text must be made here too.
const QString FalhaFoto =
    "Não foi possível exibir a foto selecionada. É possível que o arquivo não exista.\rou "
    "não esteja no formato válido(JPG). Verifique e tente novamente. ";

// Runs the window's logic without a view. With no dialog to hide, Fechadas counts the calls of
// OnFecha, so a test can tell a window that closed (1) from one that stayed open (0).
class Form010Test : public ToolWindowTest {
  protected:
    // The base class goes first because the form is built on its DM and Modulo.
    void SetUp() override {
        ToolWindowTest::SetUp();
        Form = std::make_unique<TForm010>(*DM, Modulo->Banco());
        Form->OnFecha = [this] { ++Fechadas; };
    }
    // The form keeps a reference to the data module, so it has to go before the base class takes
    // its fixture down.
    void TearDown() override {
        Form.reset();
        ToolWindowTest::TearDown();
    }

    // Writes a real JPG of 64 x 48 pixels; the tests recognise the loaded picture by that size.
    // The ASSERT leaves only this helper, not the test that called it, and needs a function
    // returning void.
    static void Foto(const QString& Arquivo) {
        QImage Imagem(64, 48, QImage::Format_RGB32);
        Imagem.fill(Qt::darkCyan);
        ASSERT_TRUE(Imagem.save(Arquivo, "JPG")) << Arquivo.toStdString();
    }
    QString Pasta() const { return QString::fromStdString(folder.Path()); }

    // The text fields hold the bytes as the table stores them, not converted to Unicode, so
    // accented letters are compared as single-byte escapes.
    struct TLinha {
        std::string Rodape;
        int32_t MarSup;
        std::string ArqFoto;
        std::string PastaBackup;
        bool Relatorio;
    };
    // Reads the row from the table itself, independently of the form and of the data module's
    // record. The values are copied into the result before the table is closed, and closing it
    // leaves the table as the tests found it.
    TLinha Linha() {
        velqor::TVELQORTable& T = Modulo->T03_Config;
        T.Open();
        TLinha Result{T.FieldByName("T03_Rodape")->AsString(), T.FieldByName("T03_MarSup")->AsInteger(),
                      T.FieldByName("T03_ArqFoto")->AsString(), T.FieldByName("T03_PastaBackup")->AsString(),
                      T.FieldByName("T03_Relatorio")->AsBoolean()};
        T.Close();
        return Result;
    }

    std::unique_ptr<TForm010> Form;
    int Fechadas = 0;
};

TEST_F(Form010Test, TheFirstActivationOnAFreshInstallReadsTheSettingsAndSaysNothing) {
    Form->Activate();
    EXPECT_EQ(Form->Controls["frRodape"].Text(), "");
    EXPECT_EQ(Form->Margem(), 10);
    EXPECT_TRUE(Form->Relatorio());
    EXPECT_EQ(Form->Controls.FocusedName(), "frRodape");
    // Activation must leave the table closed again once it has read the row.
    EXPECT_FALSE(Modulo->T03_Config.Active());
    // No picture is set and none lies in the folder: none is proposed.
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "");
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_FALSE(Form->Controls["Image1"].Visible());

    // Later activations read nothing again.
    Form->Controls["frRodape"].SetText("Frota Norte");
    // The text typed above would be overwritten if this second activation read the row again.
    Form->Activate();
    EXPECT_EQ(Form->Controls["frRodape"].Text(), "Frota Norte");
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form010Test, WithNoPictureSetFoto1IsProposedAndShownWhereItLies) {
    Foto(Pasta() + "/foto1.jpg");
    Form->Activate();
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "foto1.jpg");
    EXPECT_TRUE(Form->Controls["Image1"].Visible());
    EXPECT_EQ(Form->Imagem().size(), QSize(64, 48));
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form010Test, AStoredPictureThatIsGoneIsReported) {
    // The result is the number of rows changed: 1 shows that the settings row exists and was the
    // only one touched.
    EXPECT_EQ(RunSql(Modulo->Database1, "UPDATE T03_CONF SET T03_ArqFoto = 'sumiu.jpg'"), 1);
    // The UPDATE above changes only the table, so the data module's record is given the same name
    // separately to make the two agree.
    DM->SubstituiConfiguracao({.ArqFoto = "sumiu.jpg"});
    Form->Activate();
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "sumiu.jpg");
    EXPECT_EQ(Recorder.Messages,
              std::vector<TRecordedMessage>({{FalhaFoto, TMessageButtons::Ok, TMessageType::Error}}));
    EXPECT_FALSE(Form->Controls["Image1"].Visible());
}

// An activation while vProgramaAberto is false leaves the fields alone and does not count as the
// first one, so the next activation still reads the row.
TEST_F(Form010Test, AStoredPictureIsShownAndActivationWaitsForNormalUse) {
    Foto(Pasta() + "/fundo.jpg");
    // \xE9 is the single ANSI byte for "é"; the form is expected to show it converted, as
    // "Rodapé". The quote after it ends the escape, since it is not a hexadecimal digit.
    EXPECT_EQ(RunSql(Modulo->Database1,
                     "UPDATE T03_CONF SET T03_ArqFoto = 'fundo.jpg', T03_Rodape = 'Rodap\xE9', "
                     "T03_MarSup = 25, T03_Relatorio = FALSE"),
              1);
    DM->SubstituiConfiguracao({.ArqFoto = "fundo.jpg"});
    DM->vProgramaAberto = false;
    Form->Activate();
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "");
    DM->vProgramaAberto = true;
    Form->Activate();
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "fundo.jpg");
    EXPECT_EQ(Form->Controls["frRodape"].Text(), "Rodapé");
    EXPECT_EQ(Form->Margem(), 25);
    EXPECT_FALSE(Form->Relatorio());
    EXPECT_TRUE(Form->Controls["Image1"].Visible());
    EXPECT_EQ(Form->Imagem().size(), QSize(64, 48));
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form010Test, APictureChosenElsewhereIsCopiedInAndOnlyItsNameKept) {
    // The picture is made outside the program's folder, so finding it there afterwards proves that
    // it was copied.
    WorkingFolderElsewhere Outra;
    const QString Origem = QString::fromStdString(Outra.Path()) + "/minha foto.jpg";
    Foto(Origem);
    Form->ArquivoEscolhido(Origem);
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "minha foto.jpg");
    EXPECT_TRUE(QFileInfo::exists(Pasta() + "/minha foto.jpg"));
    EXPECT_TRUE(Form->Controls["Image1"].Visible());
    // The dialog given up changes nothing.
    Form->ArquivoEscolhido("");
    EXPECT_EQ(Form->Controls["frArquivo"].Text(), "minha foto.jpg");
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form010Test, TheMarginKeepsToTenToNinety) {
    // Each pair is the value given and the value kept: 9 rises to 10 and 91 falls to 90, while
    // both limits stay as they are.
    const std::pair<int, int> Cases[] = {{5, 10}, {9, 10}, {10, 10}, {55, 55}, {90, 90}, {91, 90}, {-3, 10}};
    for (const auto& [Dado, Esperado] : Cases) {
        Form->SetMargem(Dado);
        EXPECT_EQ(Form->Margem(), Esperado) << Dado;
    }
    // The view makes its own TForm010, so its margin is separate from the one the loop above
    // changed in Form.
    TForm010View View(*DM, Modulo->Banco());
    auto* Spin = View.findChild<QSpinBox*>("frMargem");
    EXPECT_EQ(Spin->minimum(), 10);
    EXPECT_EQ(Spin->maximum(), 90);
    // The two are checked in both directions: a value set in the spin box reaches the logic, and
    // one set in the logic reaches the spin box.
    Spin->setValue(42);
    EXPECT_EQ(View.Logic().Margem(), 42);
    View.Logic().SetMargem(77);
    EXPECT_EQ(Spin->value(), 77);
}

TEST_F(Form010Test, ConfirmWritesTheRowAndTheDataModulesFields) {
    Form->Activate();
    // Drops whatever activation reported, so that the later check concerns the save alone.
    Recorder.Messages.clear();
    Form->Controls["frRodape"].SetText("Transportes Ávila");
    Form->SetMargem(33);
    Form->SetRelatorio(false);
    // Given with a folder to show that only the file name is stored: "fotos/fundo.jpg" becomes
    // "fundo.jpg" in the row.
    Form->Controls["frArquivo"].SetText("fotos/fundo.jpg");
    Form->Controls["frDestino3"].SetText("/mnt/copia");
    Form->BotaoOKClick();
    EXPECT_EQ(Fechadas, 1);
    EXPECT_TRUE(Recorder.Messages.empty());
    const TLinha Gravada = Linha();
    // The footer is stored in ANSI, where "Á" is the byte C1; the data module's record below keeps
    // it as Unicode.
    EXPECT_EQ(Gravada.Rodape, "Transportes \xC1vila");
    EXPECT_EQ(Gravada.MarSup, 33);
    EXPECT_EQ(Gravada.ArqFoto, "fundo.jpg");
    EXPECT_EQ(Gravada.PastaBackup, "/mnt/copia");
    EXPECT_FALSE(Gravada.Relatorio);
    EXPECT_FALSE(Modulo->Database1.InTransaction());
    EXPECT_EQ(DM->Configuracao().Rodape, "Transportes Ávila");
    EXPECT_EQ(DM->Configuracao().MarSup, 33);
    EXPECT_EQ(DM->Configuracao().PastaBackup, "/mnt/copia");
    EXPECT_FALSE(DM->Configuracao().Relatorio);
    // The picture takes effect at the next start.
    EXPECT_EQ(DM->Configuracao().ArqFoto, "");
}

TEST_F(Form010Test, ConfirmKeepsTheSettingsTheWindowDoesNotWrite) {
    // The record is replaced as a whole on confirming, so a setting the window does not show, such
    // as PedeSenha, survives only if it is carried over from the old record. MarSup starts at 12
    // so that the 40 set below is a visible change.
    DM->SubstituiConfiguracao({.PedeSenha = true, .MarSup = 12, .ArqFoto = "inicio.jpg"});
    Form->Activate();
    Recorder.Messages.clear();
    Form->Controls["frArquivo"].SetText("outra.jpg");
    Form->SetMargem(40);
    Form->BotaoOKClick();
    EXPECT_EQ(Fechadas, 1);
    EXPECT_EQ(Linha().ArqFoto, "outra.jpg");
    EXPECT_EQ(DM->Configuracao().MarSup, 40);
    EXPECT_TRUE(DM->Configuracao().PedeSenha);
    // The row already has "outra.jpg", but the record keeps the picture the program started with.
    EXPECT_EQ(DM->Configuracao().ArqFoto, "inicio.jpg");
}

TEST_F(Form010Test, AFailedSaveRollsBackAndKeepsTheWindow) {
    Form->Activate();
    Recorder.Messages.clear();
    Form->Controls["frRodape"].SetText("Não gravado");
    {
        // The table is out of reach only within this block; Linha() reads it again further down,
        // after the block has ended.
        TTabelaAusente Ausente(folder.Path(), "T03_CONF");
        Form->BotaoOKClick();
    }
    EXPECT_EQ(Fechadas, 0);
    EXPECT_EQ(Recorder.Messages,
              std::vector<TRecordedMessage>({{"Ocorreu um erro na gravação dos dados. Tente novamente.",
                                              TMessageButtons::Ok, TMessageType::Error}}));
    EXPECT_FALSE(Modulo->Database1.InTransaction());
    // Neither the record in memory nor the row may take the new footer when the save fails.
    EXPECT_EQ(DM->Configuracao().Rodape, "");
    EXPECT_EQ(Linha().Rodape, "");
    // Cancel closes without saving.
    Form->BotaoCancelaClick();
    EXPECT_EQ(Fechadas, 1);
    EXPECT_EQ(Linha().Rodape, "");
}

} // namespace
} // namespace quelmaro::testing
