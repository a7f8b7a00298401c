// The style window's logic on an installed folder: the stored choice
// selected, a choice stored on closing and used again by the next start,
// a stored index outside the list, and settings that cannot be read.
#include "app/tools/style_window.h"

#include "app/testing/test_tool_windows.h"
#include "app/tools/visual_styles.h"

namespace quelmaro::testing {
namespace {

using velqor::TMessageType;

using Form090Test = ToolWindowTest;

int32_t SkinGravado(TModuloConfiguracao& Modulo) {
    Modulo.T03_Config.Open();
    const int32_t Skin = Modulo.T03_Config.FieldByName("T03_Skin")->AsInteger();
    Modulo.T03_Config.Close();
    return Skin;
}

TEST_F(Form090Test, TheChoiceIsStoredOnClosingAndUsedAgainAtTheNextStart) {
    {
        TForm090 Form(*DM, Modulo->Banco());
        Form.FormCreate();
        // The install step stores 9: "Slate Classico".
        EXPECT_EQ(Form.Texto(), "Slate Classico");
        EXPECT_FALSE(Modulo->T03_Config.Active());
        Form.Controls["ComboBox1"].SetText("Auric");
        int Fechadas = 0;
        Form.OnFecha = [&] { ++Fechadas; };
        Form.BotaoOKClick();
        EXPECT_EQ(Fechadas, 1);
        Form.FormClose();
    }
    EXPECT_EQ(SkinGravado(*Modulo), 3);
    EXPECT_FALSE(Modulo->Database1.InTransaction());

    // A second data module on the same folder, as the next start makes it.
    Modulo.reset();
    DM.reset();
    TDMServices Services;
    Services.ProgramFolder = QString::fromStdString(folder.Path());
    TDM Proximo(std::move(Services), Dados);
    TModuloConfiguracao Outro(folder.Path());
    EXPECT_EQ(EstiloGravado(Proximo, Outro.Banco()), "Auric");
    // Reading it stores nothing.
    EXPECT_EQ(SkinGravado(Outro), 3);
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form090Test, AStoredIndexOutsideTheListKeepsTheActiveStyle) {
    for (const int Skin : {-1, 12, 999}) {
        Modulo->T03_Config.Open();
        Modulo->T03_Config.Edit();
        Modulo->T03_Config.FieldByName("T03_Skin")->SetAsInteger(Skin);
        Modulo->T03_Config.Post();
        Modulo->T03_Config.Close();
        EXPECT_EQ(EstiloGravado(*DM, Modulo->Banco()), EstiloAtivo()) << Skin;
    }
    // The system style is the first of the list.
    {
        TForm090 Form(*DM, Modulo->Banco());
        Form.FormCreate();
        Form.Controls["ComboBox1"].SetText(EstiloSistema);
        Form.FormClose();
    }
    EXPECT_EQ(SkinGravado(*Modulo), 0);
    EXPECT_EQ(EstiloGravado(*DM, Modulo->Banco()), EstiloSistema);
}

TEST_F(Form090Test, SettingsThatCannotBeReadAreReportedAndTheWindowClosesStoringNothing) {
    Modulo->T03_Config.SetTableName("T03_NADA");
    TForm090 Form(*DM, Modulo->Banco());
    int Fechadas = 0;
    Form.OnFecha = [&] { ++Fechadas; };
    Form.FormCreate();
    EXPECT_EQ(Fechadas, 1);
    EXPECT_TRUE(Form.LeituraFalhou());
    EXPECT_EQ(Form.Texto(), EstiloAtivo());
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_TRUE(Recorder.Messages[0].Message.startsWith(
        "Não foi possível acessar os arquivos de dados. Tente novamente.\r"));
    EXPECT_GT(Recorder.Messages[0].Message.size(),
              QString("Não foi possível acessar os arquivos de dados. Tente novamente.\r").size());
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);

    Modulo->T03_Config.SetTableName("T03_CONF");
    Form.FormClose();
    EXPECT_EQ(SkinGravado(*Modulo), 9);
}

TEST_F(Form090Test, AFailedSaveRollsBackSilently) {
    TForm090 Form(*DM, Modulo->Banco());
    Form.FormCreate();
    Form.Controls["ComboBox1"].SetText("Luna");
    {
        TTabelaAusente Ausente(folder.Path(), "T03_CONF");
        Form.FormClose();
    }
    EXPECT_FALSE(Modulo->Database1.InTransaction());
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_EQ(SkinGravado(*Modulo), 9);
}

} // namespace
} // namespace quelmaro::testing
