/*
 * Edits which actions a user is denied, as marks on a two-level tree. The logic keeps the tree as
 * a flat list in which each group is followed by its actions; showing the window loads the marks
 * from T02_ACES, clicks change them in memory, and confirming replaces the user's rows with the
 * marked nodes. The dialog mirrors that list item by item, so the position of an item in tree
 * order is also its index in the list. After each load or click the logic calls OnMarcas and the
 * dialog redraws the check boxes from the list.
 */
#include "app/users/rights_window.h"

#include "app/data/sql_change.h"
#include "app/forms/dialog_buttons.h"
#include "app/main_window/main_window_actions.h"
#include "components/velqor_query.h"
#include "platform/data/field.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/check_item_delegate.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace quelmaro {

using velqor::TMessageType;

namespace {

// A group's caption with the names, not the captions, of its actions. The captions are looked up
// when the tree is built.
struct TGrupo {
    const char* Texto;
    std::vector<const char*> Acoes;
};

// The window's menu: the groups and their actions, in order.
const std::vector<TGrupo>& Menu() {
    // The order here is the order of the nodes and of the saved rows. The group captions are
    // themselves stored in T02_ACES, so changing one leaves its existing rows matching no node.
    static const std::vector<TGrupo> Grupos = {
        {"- Cadastro",
         {"CAD_Veiculos_Inc", "CAD_Veiculos_Alt", "CAD_Veiculos_Con", "CAD_Veiculos_Exc",
          "CAD_Fornecedor_Inc", "CAD_Fornecedor_Alt", "CAD_Fornecedor_Con", "CAD_Fornecedor_Exc",
          "CAD_TipoCombustivel_Inc", "CAD_TipoCombustivel_Alt", "CAD_TipoCombustivel_Con",
          "CAD_TipoCombustivel_Exc", "CAD_TipoDespesa_Inc", "CAD_TipoDespesa_Alt", "CAD_TipoDespesa_Con",
          "CAD_TipoDespesa_Exc"}},
        {"Lançamentos",
         {"LCT_Abastecimento_Inc", "LCT_Abastecimento_Alt", "LCT_Abastecimento_Con", "LCT_Abastecimento_Exc",
          "LCT_TrocaOleo_Inc", "LCT_TrocaOleo_Alt", "LCT_TrocaOleo_Con", "LCT_TrocaOleo_Exc",
          "LCT_OutrasDespesas_Inc", "LCT_OutrasDespesas_Alt", "LCT_OutrasDespesas_Con",
          "LCT_OutrasDespesas_Exc"}},
        {"- Relatórios Gerais",
         {"REL1_TiposCombustiveis", "REL1_TiposDespesas", "REL1_Veiculos", "REL1_FornecedoresResumido",
          "REL1_FornecedoresCompleto"}},
        {"- Relatórios Demonstrativos",
         {"REL4_DemostrativoPeriodo", "REL4_DemonstrativoAnual", "REL4_DemonstrativoFornecedor"}},
        {"- Relatórios Operacionais", {}},
        {"- Gráficos", {"GRF_Abastecimentos", "GRF_TrocaOleo", "GRG_OutrasDespesas"}},
        {"- Ferramentas",
         {"FER_AlteraSenha", "FER_CadastraUsuario_Inc", "FER_CadastraUsuario_Alt", "FER_CadastraUsuario_Exc",
          "FER_Backup", "FER_Restore", "FER_Reordena"}},
        {"- Sistemas", {"SIS_Atualiza", "SIS_Skin", "SIS_Configura", "SIS_Historico"}},
    };
    return Grupos;
}

// Captions are shown, stored and compared without the shortcut mark, so both the tree and the rows
// must use this form.
QString SemAtalho(QString Texto) {
    return Texto.remove('&');
}

} // namespace

TForm052::TForm052(TDM& DM, int32_t NumUsuario) : FDM(DM), FNumUsuario(NumUsuario) {
    Controls["Form052"].SetCaption("Marque somente as opções que o usuário NÃO pode acessar");
    Controls["BotaoOK"].SetCaption("Confirmar");
    Controls["BotaoOK"].SetHint("Efetua a gravação dos dados.");
    for (const TGrupo& Grupo : Menu()) {
        const QString Texto = SemAtalho(QString::fromUtf8(Grupo.Texto));
        // A group's caption serves as both its text and its MenuName. It is read as UTF-8 because
        // of its accents; the action names below are plain ASCII.
        FNos.push_back({Texto, 0, {0, Texto}});
        for (const char* Nome : Grupo.Acoes) {
            const TAcaoPrincipal* Acao = AcaoPrincipal(QString::fromLatin1(Nome));
            // A name without an action gets no node, while its group stays even if it ends up with
            // no actions, as "- Relatórios Operacionais" does.
            if (!Acao) continue;
            FNos.push_back({SemAtalho(Acao->Caption), 1, {0, Acao->Nome}});
        }
    }
}

// Reads the user's rows into a set first and then sets every node from it, so marks left from
// before are replaced, not added to.
void TForm052::FormShow() {
    velqor::TVELQORQuery& Query = *FDM.Query0;
    std::set<QString> Negadas;
    AbreSql(Query, "Select * From T02_ACES Where T02_NumUsuario = :P00", {FNumUsuario});
    // Query0 is shared with the save and with other windows, so it is closed on the error path too
    // before the exception goes on.
    try {
        velqor::TField* Acao = Query.FieldByName("T02_ACAO");
        for (; !Query.Eof(); Query.Next())
            Negadas.insert(velqor::TextFromAnsi(Acao->AsString()));
    } catch (...) {
        Query.Close();
        throw;
    }
    Query.Close();
    // Nodes match by caption, not by MenuName. A row that names no node is ignored here, and a
    // stored action does not mark its group.
    for (TNoAcesso& No : FNos)
        No.Dados.Selecionado = Negadas.count(No.Texto) > 0 ? 1 : 0;
    if (OnMarcas) OnMarcas();
}

// Descendants follow their node directly and have a higher level, so the run ends at the next node
// of the same or a lower level. "- Cadastro" at 0 with its 16 actions gives 17; a leaf at 4 gives
// 5.
size_t TForm052::FimDescendentes(size_t Indice) const {
    size_t Fim = Indice + 1;
    while (Fim < FNos.size() && FNos[Fim].Nivel > FNos[Indice].Nivel)
        ++Fim;
    return Fim;
}

// Sends no notice, so that a click that changes several nodes redraws the tree once.
void TForm052::Marca(size_t Indice, int Valor) {
    FNos[Indice].Dados.Selecionado = Valor;
}

void TForm052::TreeView1Click(int Indice) {
    // The view passes the number of nodes when it does not find the item, and that index is
    // dropped here.
    if (Indice < 0 || static_cast<size_t>(Indice) >= FNos.size()) return;
    const size_t No = static_cast<size_t>(Indice);
    if (FNos[No].Dados.Selecionado == 0) {
        // Marked with every ancestor up to its group.
        Marca(No, 1);
        int Nivel = FNos[No].Nivel;
        // Walks back to the nearest node of a lower level and goes on from there until level 0.
        // From "Exclusão de Veículos" at 4 it passes 3, 2 and 1, which are level 1 too, and marks
        // 0. A group starts at level 0, so the loop ends at once and its actions stay unmarked.
        for (size_t Anterior = No; Anterior-- > 0 && Nivel > 0;)
            if (FNos[Anterior].Nivel < Nivel) {
                Marca(Anterior, 1);
                Nivel = FNos[Anterior].Nivel;
            }
    } else {
        // Unmarked with every descendant (a leaf has none).
        for (size_t Filho = No; Filho < FimDescendentes(No); ++Filho)
            Marca(Filho, 0);
    }
    if (OnMarcas) OnMarcas();
}

void TForm052::BotaoOKClick() {
    velqor::TVELQORQuery& Query = *FDM.Query0;
    try {
        GravaEmTransacao(*FDM.Database1, [&] {
            // The old rows go first and the marked nodes are written anew. Both happen in one
            // transaction, so a failed insert also brings the deleted rows back. With nothing
            // marked, only the delete runs and the user ends up without rows.
            ExecutaSql(Query, "Delete From T02_ACES Where T02_NumUsuario = :P00", {FNumUsuario});
            for (const TNoAcesso& No : FNos)
                if (No.Dados.Selecionado == 1)
                    ExecutaSql(
                        Query,
                        "Insert Into T02_ACES  (T02_NumUsuario ,     T02_Acao       ,     T02_Acesso      "
                        ") Values (:P00, :P01, :P02 )",
                        {FNumUsuario, velqor::AnsiFromText(No.Texto), "N"});
        });
    } catch (const std::exception&) {
        // The window stays open with its marks, so the user can confirm again.
        FDM.MyMessage("Ocorreu um erro na gravação dos dados. Tente novamente.", "OK", TMessageType::Error,
                      this);
        return;
    }
    FDM.MyMessage(
        "As alterações nas permissões estarão disponíveis na próxima vez que você entrar no programa.", "OK",
        TMessageType::Information, this);
    if (OnFecha) OnFecha();
}

TForm052View::TForm052View(TDM& DM, int32_t NumUsuario, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm052>(DM, NumUsuario)) {
    setObjectName("Form052");
    auto* Layout = new QVBoxLayout(this);
    FArvore = new QTreeWidget(this);
    FArvore->setObjectName("TreeView1");
    FArvore->setHeaderHidden(true);
    FArvore->setItemDelegate(new velqor::TCheckItemDelegate(FArvore));
    // The list begins with a group, so this is set before the first action needs it as its parent.
    QTreeWidgetItem* Grupo = nullptr;
    for (const TNoAcesso& No : FLogic->Nos()) {
        auto* Item = No.Nivel == 0 ? new QTreeWidgetItem(FArvore) : new QTreeWidgetItem(Grupo);
        if (No.Nivel == 0) Grupo = Item;
        Item->setText(0, No.Texto);
        // Qt::ItemIsUserCheckable is left out: the marks come from the logic's click rules, which
        // may change other nodes as well.
        Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    FArvore->expandAll();
    FArvore->scrollToTop();
    Layout->addWidget(FArvore, 1);
    auto* Botoes = new QHBoxLayout;
    auto* BotaoOK = new QPushButton(this);
    BotaoOK->setObjectName("BotaoOK");
    Botoes->addStretch();
    Botoes->addWidget(BotaoOK);
    AdicionaBotaoFechar(this, Botoes);
    Layout->addLayout(Botoes);
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    connect(FArvore, &QTreeWidget::itemClicked, this, velqor::Guarded([this](QTreeWidgetItem* Item, int) {
                // The node's index in tree order.
                int Indice = 0;
                // Counts the items before the clicked one, parents before their children and
                // collapsed ones included, which is the order of Nos().
                for (QTreeWidgetItemIterator It(FArvore); *It && *It != Item; ++It)
                    ++Indice;
                FLogic->TreeView1Click(Indice);
            }));
    FLogic->OnMarcas = [this] { MostraMarcas(); };
    FLogic->OnFecha = [this] {
        if (isVisible()) accept();
    };
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    new velqor::TControlBinder(this, FLogic->Controls);
    // Gives every item a check state before the rows are read; without one Qt draws no box.
    MostraMarcas();
    resize(460, 560);
}

// Walks the items and the nodes in step. This holds because the constructor made one item for each
// node in the same order.
void TForm052View::MostraMarcas() {
    size_t Indice = 0;
    const std::vector<TNoAcesso>& Nos = FLogic->Nos();
    for (QTreeWidgetItemIterator It(FArvore); *It && Indice < Nos.size(); ++It, ++Indice)
        (*It)->setCheckState(0, Nos[Indice].Dados.Selecionado == 1 ? Qt::Checked : Qt::Unchecked);
}

void TForm052View::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Qt sends this event at every showing. Reading the rows again would throw away marks not yet
    // saved.
    if (FMostrada) return;
    FMostrada = true;
    velqor::Guarded([this] { FLogic->FormShow(); })();
}

} // namespace quelmaro
