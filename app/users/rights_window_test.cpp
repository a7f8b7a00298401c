// The rights window's logic on an installed folder: its tree of groups and
// actions, the marks its showing reads, the click rules, the save in tree
// order, a failed save; and the main window's next start disabling exactly
// the actions stored.
#include "app/users/rights_window.h"

#include "app/main_window/main_window.h"
#include "app/main_window/main_window_actions.h"
#include "app/testing/test_main_window.h"
#include "app/testing/test_missing_table.h"
#include "app/testing/test_user_windows.h"
#include "app/users/login_window.h"

#include <set>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// Runs the logic without its view for user 2, MARIA, and counts in Fechadas the times it asks to
// close.
class Form052Test : public UserWindowsTest {
  protected:
    void SetUp() override {
        UserWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
    }
    std::unique_ptr<TForm052> Janela() {
        auto Result = std::make_unique<TForm052>(*DM, 2);
        Result->OnFecha = [this] { ++Fechadas; };
        // Called by hand in place of the view's showEvent, so each window starts with the stored
        // marks.
        Result->FormShow();
        return Result;
    }
    // Finds a node by its caption, so the tests do not depend on positions in the tree. A caption
    // that is missing fails the test and gives -1, which TreeView1Click ignores.
    static int Indice(const TForm052& Form, const QString& Texto) {
        const std::vector<TNoAcesso>& Nos = Form.Nos();
        for (size_t I = 0; I < Nos.size(); ++I)
            if (Nos[I].Texto == Texto) return static_cast<int>(I);
        ADD_FAILURE() << "no node " << Texto.toStdString();
        return -1;
    }
    static std::vector<QString> Marcados(const TForm052& Form) {
        std::vector<QString> Result;
        for (const TNoAcesso& No : Form.Nos())
            if (No.Dados.Selecionado == 1) Result.push_back(No.Texto);
        return Result;
    }
    static void Clica(TForm052& Form, const QString& Texto) { Form.TreeView1Click(Indice(Form, Texto)); }
    // Ordered by T02_NUMACESSO to show the order in which the rows were written. The results carry
    // the other two columns joined, as in "Altera Senha|N".
    std::vector<QString> Gravados(int32_t Usuario) {
        return LinhasPorChave(QStringLiteral("Select T02_NUMACESSO, T02_Acao, T02_Acesso From T02_ACES Where "
                                             "T02_NumUsuario = %1 Order By T02_NUMACESSO")
                                  .arg(Usuario));
    }

    int Fechadas = 0;
};

TEST_F(Form052Test, TheTreeHoldsTheGroupsAndTheirActionsCaptionsInOrder) {
    auto Form = Janela();
    const std::vector<TNoAcesso>& Nos = Form->Nos();
    std::vector<QString> Grupos;
    for (const TNoAcesso& No : Nos)
        if (No.Nivel == 0) Grupos.push_back(No.Texto);
    EXPECT_EQ(Grupos, (std::vector<QString>{"- Cadastro", "Lançamentos", "- Relatórios Gerais",
                                            "- Relatórios Demonstrativos", "- Relatórios Operacionais",
                                            "- Gráficos", "- Ferramentas", "- Sistemas"}));
    // 8 groups and 50 actions. A menu name without an action would be skipped silently while the
    // tree is built, and this count would show it.
    ASSERT_EQ(Nos.size(), 58u);
    EXPECT_EQ(Nos[1].Texto, "Inclusão de Veículos");
    EXPECT_EQ(Nos[1].Dados.MenuName, "CAD_Veiculos_Inc");
    EXPECT_EQ(Nos[4].Texto, "Exclusão de Veículos");
    EXPECT_EQ(Nos.back().Texto, "Histórico das Correções e Modificações");
    // Every action node is the caption of its action, which the main window
    // compares with the stored rows; the actions left out cannot be denied.
    std::set<QString> Nomes;
    for (const TNoAcesso& No : Nos) {
        if (No.Nivel == 0) continue;
        const TAcaoPrincipal* Acao = AcaoPrincipal(No.Dados.MenuName);
        ASSERT_NE(Acao, nullptr) << No.Dados.MenuName.toStdString();
        EXPECT_EQ(No.Texto, QString(Acao->Caption).remove('&'));
        Nomes.insert(No.Dados.MenuName);
    }
    // Actions that the main window's list may know but the tree must not offer.
    for (const char* Fora :
         {"SIS_Sobre", "REL4_Equipamentos", "REL2_Abastecimentos_VEI", "REL3_Integrado_EQP",
          "CAD_Equipamentos_Inc", "EQP_TrocaOleo_Alt", "REL4_DemonstrativoConsumo_VEI"})
        EXPECT_EQ(Nomes.count(Fora), 0u) << Fora;
    // The user has no rows yet, so the showing marks nothing.
    EXPECT_TRUE(Marcados(*Form).empty());
}

TEST_F(Form052Test, ClicksMarkTheAncestorsAndUnmarkTheDescendants) {
    struct TCaso {
        std::vector<QString> Cliques;
        std::vector<QString> Marcados;
    };
    // In order: an action marks its group; a click on the marked group clears all its actions;
    // unmarking one action leaves the group and the other action marked; a group alone marks none
    // of its actions; a group without actions goes on and off; two groups do not affect each
    // other.
    const TCaso Casos[] = {
        {{"Exclusão de Veículos"}, {"- Cadastro", "Exclusão de Veículos"}},
        {{"Exclusão de Veículos", "Inclusão de Fornecedores", "- Cadastro"}, {}},
        {{"Exclusão de Veículos", "Inclusão de Fornecedores", "Exclusão de Veículos"},
         {"- Cadastro", "Inclusão de Fornecedores"}},
        {{"- Gráficos"}, {"- Gráficos"}},
        {{"- Relatórios Operacionais", "- Relatórios Operacionais"}, {}},
        {{"Altera Senha", "Skin (Aparência do Programa)"},
         {"- Ferramentas", "Altera Senha", "- Sistemas", "Skin (Aparência do Programa)"}},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(Caso.Cliques.back().toStdString());
        auto Form = Janela();
        int Avisos = 0;
        // Set after Janela has called FormShow, so only the clicks are counted. Each gives one
        // notice, even the click on "- Cadastro" that changes three nodes.
        Form->OnMarcas = [&] { ++Avisos; };
        for (const QString& No : Caso.Cliques)
            Clica(*Form, No);
        EXPECT_EQ(Marcados(*Form), Caso.Marcados);
        EXPECT_EQ(Avisos, static_cast<int>(Caso.Cliques.size()));
    }
}

TEST_F(Form052Test, TheSaveWritesTheMarkedNodesInTreeOrderAndTheShowingReadsThemBack) {
    // A row of another user, which has to survive both saves below.
    Sql("INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) VALUES (1, 'Altera Senha', 'N')");
    {
        auto Form = Janela();
        // Clicked against the tree order on purpose: the rows must come out with "- Cadastro"
        // first, although its action was clicked last.
        Clica(*Form, "Gráfico das Trocas de Óleo");
        Clica(*Form, "Exclusão de Veículos");
        Form->BotaoOKClick();
    }
    const std::vector<QString> Esperados{"- Cadastro|N", "Exclusão de Veículos|N", "- Gráficos|N",
                                         "Gráfico das Trocas de Óleo|N"};
    EXPECT_EQ(Gravados(2), Esperados);
    EXPECT_EQ(Fechadas, 1);
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{
                  {"As alterações nas permissões estarão disponíveis na próxima vez que você "
                   "entrar no programa.",
                   TMessageButtons::Ok, TMessageType::Information}}));
    EXPECT_FALSE(DM->Database1->InTransaction());
    // The delete is limited to the window's own user.
    EXPECT_EQ(Gravados(1), std::vector<QString>{"Altera Senha|N"});

    // The next showing marks what is stored; a row that names no node
    // marks nothing.
    Sql("INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) VALUES (2, 'Nada disso', 'N')");
    // A new window, so these marks can come only from the table.
    auto Form = Janela();
    EXPECT_EQ(Marcados(*Form), (std::vector<QString>{"- Cadastro", "Exclusão de Veículos", "- Gráficos",
                                                     "Gráfico das Trocas de Óleo"}));

    // Nothing marked leaves the user no rows.
    Clica(*Form, "- Cadastro");
    // Both groups were marked by the showing, so one click on each clears it together with its
    // action.
    Clica(*Form, "- Gráficos");
    Form->BotaoOKClick();
    // The row 'Nada disso' goes too: the save deletes all the user's rows, including those that
    // match no node.
    EXPECT_TRUE(Gravados(2).empty());
    EXPECT_EQ(Gravados(1).size(), 1u);
}

TEST_F(Form052Test, AFailedSaveRollsBackSaysSoAndKeepsTheWindow) {
    Sql("INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) VALUES (2, 'Altera Senha', 'N')");
    auto Form = Janela();
    // Marks the action and "- Ferramentas", so a save that went through would leave three rows
    // instead of the one checked below.
    Clica(*Form, "Realiza Cópia de Segurança (Backup)");
    {
        // Covers the save only; the table is back when Gravados reads it.
        TTabelaAusente Ausente(folder.Path(), "T02_ACES");
        Form->BotaoOKClick();
    }
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"Ocorreu um erro na gravação dos dados. Tente novamente.",
                                              TMessageButtons::Ok, TMessageType::Error}}));
    EXPECT_EQ(Fechadas, 0);
    EXPECT_FALSE(DM->Database1->InTransaction());
    // The old row is still there and none of the new marks was written.
    EXPECT_EQ(Gravados(2), std::vector<QString>{"Altera Senha|N"});
}

TEST_F(Form052Test, TheNextStartLogsInAndDisablesExactlyTheStoredActions) {
    // Makes the start ask for a login, which is what puts user 2 into the session before the
    // rights are applied.
    Sql("UPDATE T03_CONF SET T03_PedeSenha = TRUE");
    {
        auto Form = Janela();
        // Stores five rows: these three nodes and the groups "- Cadastro" and "- Ferramentas",
        // marked along with their actions.
        for (const char* No : {"Exclusão de Veículos", "Altera Senha", "- Relatórios Operacionais"})
            Clica(*Form, No);
        Form->BotaoOKClick();
    }
    TJanelasFalsas Janelas;
    Janelas.Existentes = {"TForm070", "TForm080"};
    int Falhas = 0;
    // Stands in for the user at the modal login: the real login logic runs with a good pair and
    // fills the session that the main window then reads.
    Janelas.DuranteModal = [&] {
        TForm070 Login(*DM, Falhas);
        Login.Controls["frUsuario"].SetText("MARIA");
        Login.Controls["frSenha"].SetText("SOL");
        Login.BotaoOKClick();
        Login.FormClose();
    };
    TForm000 Principal(*DM, Janelas);
    Principal.FormShow();
    EXPECT_EQ(Janelas.Modais, std::vector<QString>{"TForm070"});
    EXPECT_EQ(DM->Sessao().NumUsuario(), 2);
    std::vector<QString> Desativadas;
    // Actions for which the main window holds no control are passed over; the others count when
    // they are disabled.
    for (const TAcaoPrincipal& Acao : AcoesPrincipal())
        if (const velqor::TControlState* Estado = Principal.Controls.Find(Acao.Nome);
            Estado && !Estado->Enabled())
            Desativadas.push_back(Acao.Nome);
    // The three group rows disable nothing, since no action has such a caption. The two names come
    // in the order of AcoesPrincipal().
    EXPECT_EQ(Desativadas, (std::vector<QString>{"CAD_Veiculos_Exc", "FER_AlteraSenha"}));
    // Closing the login after a good pair must not ask for the program's end.
    EXPECT_TRUE(Fins.empty());
}

} // namespace
} // namespace quelmaro::testing
