// Vehicles and equipment: the model year rule, names and registration
// numbers unique across both kinds, the usage checks, the lists and their
// filter.

#include "app/registers/vehicle_windows.h"
#include "app/testing/test_record_windows.h"

namespace quelmaro::testing {
namespace {

using velqor::mrYes;
using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

class VehicleWindowsTest : public RecordWindowsTest {
  protected:
    // Inserts directly, past the window's checks, with the year fixed at 2020; Equipamento decides
    // T04_Horimetro. Apostrophes are doubled in the name only, so Renavam must not contain any.
    void Veiculo(const char* Nome, const char* Renavam = "", bool Equipamento = false) {
        Sql(QStringLiteral(
                "INSERT INTO T04_VEIC (T04_Veiculo, T04_Renavam, T04_Ano, T04_Horimetro) VALUES ('%1', "
                "'%2', 2020, %3)")
                .arg(QString(Nome).replace("'", "''"), Renavam, Equipamento ? "TRUE" : "FALSE"));
    }
    // Unlike the windows' lists, this one includes deleted rows, with the deletion date after a
    // "|". The key only sets the order and is not in the strings.
    std::vector<QString> Todos() {
        return LinhasPorChave(
            "Select T04_NumVeiculo, T04_Veiculo, T04_Exclusao From T04_VEIC Order By T04_NumVeiculo");
    }
};

TEST_F(VehicleWindowsTest, TheModelYearFollowsTheYear) {
    auto Janela = Abre<TForm120>();
    // The test clock stands in 2023, and a new vehicle takes both years from it.
    EXPECT_EQ(Campo(*Janela, "T04_Ano"), "2023");
    EXPECT_EQ(Campo(*Janela, "T04_Modelo"), "2023");
    EXPECT_EQ(Campo(*Janela, "T04_ValorAquis"), "0");
    // The year is 2020 in every case. Only the same year and the next one stay; two years ahead,
    // one year behind and an empty 0 all fall back to 2020.
    const struct {
        int Modelo;
        int Fica;
    } Casos[] = {{2020, 2020}, {2021, 2021}, {2022, 2020}, {2019, 2020}, {0, 2020}};
    for (const auto& Caso : Casos) {
        // Both fields are set again on each pass because the rule overwrites the model year of the
        // same row.
        Janela->ClientDS1().FieldByName("T04_Ano")->SetAsInteger(2020);
        Janela->ClientDS1().FieldByName("T04_Modelo")->SetAsInteger(Caso.Modelo);
        // Called directly, standing in for the focus leaving either field.
        Janela->AnoModeloExit();
        EXPECT_EQ(Janela->ClientDS1().FieldByName("T04_Modelo")->AsInteger(), Caso.Fica) << Caso.Modelo;
    }
}

TEST_F(VehicleWindowsTest, NamesAndRegistrationsAreUniqueAcrossBothKinds) {
    Veiculo("ONIBUS ABC1234", "111");
    Veiculo("TRATOR", "222", true);
    Veiculo("VELHO", "333");
    // Marks the row as deleted the way the windows do, with a date, so its name and number should
    // be free again.
    Sql("UPDATE T04_VEIC SET T04_Exclusao = CURRENT_DATE WHERE T04_Veiculo = 'VELHO'");
    const QString Renavam =
        "Este Renavam já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.";
    const QString NomeVeiculo =
        "Este veículo + placa já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.";
    const QString NomeEquipamento =
        "Um equipamento ou veículo com este mesmo nome já foi cadastrado "
        "anteriormente.\rA descrição precisa ser única para cada equipamento.\rA gravação "
        "dos dados não pode ser efetuada.";
    // The cases cross the two kinds: a vehicle takes an equipment's name or number, and the other
    // way round. The wording follows the window in use, not the row found, so the equipment window
    // refuses ONIBUS ABC1234 with its own text. A null Foco marks the cases that are saved, where
    // no control is checked.
    const struct {
        bool Equipamento;
        const char* Nome;
        const char* Renavam;
        QString Mensagem;
        const char* Foco;
    } Casos[] = {
        {false, "   ", "", "O nome do veículo + placa precisa ser informado.", "frNome"},
        {true, "", "", "O nome único para este equipamento precisa ser informado.", "frNome"},
        {false, "TRATOR", "", NomeVeiculo, "frNome"},
        {true, "ONIBUS ABC1234", "999", NomeEquipamento, "frNome"},
        {false, "NOVO", "222", Renavam, "T04_RENAVAM"},
        {true, "NOVO", "111", Renavam, "T04_RENAVAM"},
        // A deleted vehicle's name and registration are free.
        {false, "VELHO", "333", "Inclusão efetuada com sucesso.", nullptr},
        {true, "GERADOR", "", "Inclusão efetuada com sucesso.", nullptr},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        // Held through the common base class, so both kinds go through exactly the same typing and
        // saving steps.
        std::unique_ptr<TInclusaoVeiculo> Janela;
        if (Caso.Equipamento)
            Janela = Abre<TForm140>();
        else
            Janela = Abre<TForm120>();
        Digita(*Janela, "T04_Veiculo", Caso.Nome);
        Digita(*Janela, "T04_Renavam", Caso.Renavam);
        Janela->BotaoOKClick();
        // Each case gives exactly one message, so a refusal is not followed by a success or by a
        // second complaint.
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{Caso.Mensagem});
        if (Caso.Foco) {
            EXPECT_EQ(Janela->Controls.FocusedName(), Caso.Foco);
        }
    }
    // None of the refused rows got in. VELHO appears once, as the new row, since the deleted one
    // is filtered out, and GERADOR came out marked as equipment without the test setting it.
    EXPECT_EQ(
        LinhasPorChave(
            "Select T04_NumVeiculo, T04_Veiculo, T04_Horimetro From T04_VEIC Where T04_Exclusao is Null "
            "Order By "
            "T04_NumVeiculo"),
        (std::vector<QString>{"ONIBUS ABC1234|False", "TRATOR|True", "VELHO|False", "GERADOR|True"}));

    // The edit window leaves the row itself out, and refuses another's.
    auto Alteracao = Abre<TForm122>();
    // No filter click is needed: this list is already open. It is in order of name and shows
    // vehicles only, so the first row is ONIBUS ABC1234, ahead of VELHO.
    Alteracao->BotaoAlteraClick();
    ASSERT_EQ(Campo(*Alteracao, "T04_Veiculo"), "ONIBUS ABC1234");
    // The number 222 belongs to TRATOR, an equipment that this window does not even list.
    Digita(*Alteracao, "T04_Renavam", "222");
    Recorder.Messages.clear();
    Alteracao->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{Renavam});
    // Back to the row's own number, which must not count as a duplicate, together with a real
    // change in another field.
    Digita(*Alteracao, "T04_Renavam", "111");
    Digita(*Alteracao, "T04_Cor", "AZUL");
    Alteracao->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts().back(), "Alteração efetuada com sucesso.");
}

TEST_F(VehicleWindowsTest, TheUsageChecksRunInOrderOnEntriesNotDeleted) {
    Veiculo("CAMINHAO");
    // Listed in the reverse order of the checks. Each pass adds an entry whose check comes before
    // those already failing: the first pass has only T09, the second reports T08 although T09 is
    // still there, and the third reports T07 with all three present.
    const char* Usos[] = {"INSERT INTO T09_OLEO (T09_NumVeiculo) VALUES (1)",
                          "INSERT INTO T08_OUTR (T08_NumVeiculo) VALUES (1)",
                          "INSERT INTO T07_ABAS (T07_NumVeiculo) VALUES (1)"};
    const QString Mensagens[] = {"Este veículo foi utilizado no cadastro de troca de óleos.\r\rPor este "
                                 "motivo a exclusão não pode ser realizada.",
                                 "Este veículo foi utilizado no cadastro de outras despesas.\r\rPor este "
                                 "motivo a exclusão não pode ser "
                                 "realizada.",
                                 "Este veículo foi utilizado no cadastro de abastecimentos.\r\rPor este "
                                 "motivo a exclusão não pode ser "
                                 "realizada."};
    auto Janela = Abre<TForm124>();
    for (int Index = 0; Index < 3; ++Index) {
        Sql(Usos[Index]);
        Recorder.Messages.clear();
        Janela->BotaoExcluiClick();
        // Comparing the whole list shows that one refusal ends the attempt: neither the other
        // checks nor the confirmation add a message.
        EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{
                                         {Mensagens[Index], TMessageButtons::Ok, TMessageType::Error}}));
    }
    // Each piece completes the statement: the first gives "UPDATE T07_ABAS SET T07_Exclusao =
    // CURRENT_DATE". There is no Where, so every entry of the table becomes deleted.
    for (const char* Tabela : {"T07_ABAS SET T07", "T08_OUTR SET T08", "T09_OLEO SET T09"})
        Sql(QStringLiteral("UPDATE %1_Exclusao = CURRENT_DATE").arg(Tabela));
    // The confirmation comes only now that no live entry is left to block the deletion.
    Recorder.Script({mrYes});
    Janela->BotaoExcluiClick();
    EXPECT_EQ(Todos(), std::vector<QString>{"CAMINHAO|05/01/2023"});
}

TEST_F(VehicleWindowsTest, ListsKeepTheKindsApartAndFilterByTheFirstLetters) {
    Veiculo("ABC CARRO");
    Veiculo("ABRIDOR", "", true);
    Veiculo("XYZ CARRO");
    Veiculo("D'AGUA CARRO");
    Veiculo("DESATIVADO");
    // A deactivated vehicle is expected in the list below all the same; only deletion takes a row
    // out.
    Sql("UPDATE T04_VEIC SET T04_Desativado = TRUE WHERE T04_Veiculo = 'DESATIVADO'");
    auto Veiculos = Abre<TForm122>();
    EXPECT_EQ(Coluna(*Veiculos, "T04_Veiculo"),
              (std::vector<QString>{"ABC CARRO", "D'AGUA CARRO", "DESATIVADO", "XYZ CARRO"}));
    // The vehicle grid has the model year column, and the equipment grid below does not.
    EXPECT_EQ(Veiculos->ColunasGrade(),
              (std::vector<std::string>{"T04_Veiculo", "T04_Ano", "T04_Modelo", "T04_Desativado"}));
    auto Equipamentos = Abre<TForm146>();
    EXPECT_EQ(Coluna(*Equipamentos, "T04_Veiculo"), std::vector<QString>{"ABRIDOR"});
    EXPECT_EQ(Equipamentos->ColunasGrade(),
              (std::vector<std::string>{"T04_Veiculo", "T04_Ano", "T04_Desativado"}));

    // The filter matches the beginning of the name, so CARRO finds nothing although three names
    // end with it. AB finds ABC CARRO but not ABRIDOR, which is an equipment. Blanks alone count
    // as no filter. A typed % keeps its meaning in LIKE and lists everything, while the text
    // holding an SQL statement is just a name that no row has.
    const struct {
        const char* Filtro;
        std::vector<QString> Lista;
    } Casos[] = {
        {"   ", {"ABC CARRO", "D'AGUA CARRO", "DESATIVADO", "XYZ CARRO"}},
        {"AB", {"ABC CARRO"}},
        {"D'A", {"D'AGUA CARRO"}},
        {"CARRO", {}},
        {"'; DELETE FROM T04_VEIC", {}},
        {"%", {"ABC CARRO", "D'AGUA CARRO", "DESATIVADO", "XYZ CARRO"}},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Filtro);
        Recorder.Messages.clear();
        Veiculos->Controls["frFiltro"].SetText(Caso.Filtro);
        Veiculos->BotaoFiltrarClick();
        EXPECT_TRUE(Recorder.Messages.empty());
        // With nothing to list the grid is hidden and the label takes its place; no message box
        // opens in either case.
        EXPECT_EQ(Veiculos->Controls["DBGrid1"].Visible(), !Caso.Lista.empty());
        if (Caso.Lista.empty())
            EXPECT_EQ(Veiculos->Controls["frAviso"].Caption(),
                      "Não há informações cadastradas no cadastro de veículos.");
        else
            EXPECT_EQ(Coluna(*Veiculos, "T04_Veiculo"), Caso.Lista);
    }
    // All five rows, ABRIDOR included, are still there, so the statement typed as a filter was
    // searched for and not executed.
    EXPECT_EQ(Linhas("Select T04_Veiculo From T04_VEIC").size(), 5u);
}

} // namespace
} // namespace quelmaro::testing
