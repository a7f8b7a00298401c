/*
 * Selects, stores and applies the program's visual style. The logic class keeps the selection as
 * the text of a named control, which a binder ties to the dialog's widgets, and turns it into an
 * index only to store it. Creation reads the stored index; however the dialog is closed, the path
 * ends in done(), which first stores the choice and then applies it. The same reading serves the
 * program's start without any dialog. A failed read is remembered, so that the window neither
 * shows nor stores anything.
 */
#include "app/tools/style_window.h"

#include "app/tools/visual_styles.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace quelmaro {

namespace {

// The logic's control and the view's combo box must share this name, since the binder is given no
// other link between them.
const QString ComboBox1 = QStringLiteral("ComboBox1");

// The text of the failure being handled.
QString TextoDaFalha() {
    // Rethrows the current exception to find its type, so this may be called only from within a
    // catch block; with no exception being handled, the bare throw would end the program. Anything
    // not derived from std::exception gives an empty text.
    try {
        throw;
    } catch (const std::exception& Falha) {
        return velqor::TextFromAnsi(Falha.what());
    } catch (...) {
        return {};
    }
}

} // namespace

TForm090::TForm090(TDM& DM, TBancoConfiguracao Banco) : FDM(DM), FBanco(Banco) {
    Controls["Form090"].SetCaption("Skin");
    Controls["BotaoOK"].SetCaption("OK");
    Controls["BotaoFechar"].SetCaption("Fechar");
}

const QString& TForm090::Texto() {
    return Controls[ComboBox1].Text();
}

void TForm090::Fecha() {
    if (OnFecha) OnFecha();
}

void TForm090::FormCreate() {
    // The active style is set before the table is read, so it remains selected if the read fails
    // or the stored index names no style.
    Controls[ComboBox1].SetText(EstiloAtivo());
    try {
        velqor::TVELQORTable& Tabela = FBanco.T03_Config;
        Tabela.Open();
        const QString Gravado = NomeEstilo(Tabela.FieldByName("T03_Skin")->AsInteger());
        Tabela.Close();
        if (!Gravado.isEmpty()) Controls[ComboBox1].SetText(Gravado);
    } catch (...) {
        const QString Falha = TextoDaFalha();
        // Closing may fail as well; that second failure is dropped so that the user hears of the
        // first one.
        try {
            FBanco.T03_Config.Close();
        } catch (...) {
        }
        // Set before Fecha(), so that a FormClose() that follows finds it and stores nothing.
        FLeituraFalhou = true;
        FDM.MyMessage("Não foi possível acessar os arquivos de dados. Tente novamente.\r" + Falha, "OK",
                      velqor::TMessageType::Error, this);
        Fecha();
    }
}

void TForm090::FormClose() {
    if (FLeituraFalhou) return;
    // A text that is not in the list gives -1, which NomeEstilo turns into an empty name at the
    // next read, leaving the active style selected.
    const int Indice = static_cast<int>(NomesEstilos().indexOf(Texto()));
    try {
        GravaConfiguracao(FBanco, "Update T03_Conf Set T03_Skin = :P00", {Indice});
    } catch (...) {
        // A style not stored is no reason to trouble the user.
    }
}

// Only FormCreate() runs, never FormClose(), so nothing is written. The name is returned as a copy
// because the form holding it ends here.
QString EstiloGravado(TDM& DM, TBancoConfiguracao Banco) {
    TForm090 Form(DM, Banco);
    Form.FormCreate();
    return Form.Texto();
}

TForm090View::TForm090View(TDM& DM, TBancoConfiguracao Banco, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm090>(DM, Banco)) {
    setObjectName("Form090");
    auto* Layout = new QVBoxLayout(this);
    auto* Combo = new QComboBox(this);
    Combo->setObjectName(ComboBox1);
    Combo->addItems(NomesEstilos());
    Layout->addWidget(Combo);
    auto* Botoes = new QHBoxLayout;
    auto* BotaoOK = new QPushButton(this);
    BotaoOK->setObjectName("BotaoOK");
    BotaoOK->setDefault(true);
    auto* BotaoFechar = new QPushButton(this);
    BotaoFechar->setObjectName("BotaoFechar");
    Botoes->addStretch();
    Botoes->addWidget(BotaoOK);
    Botoes->addWidget(BotaoFechar);
    Layout->addLayout(Botoes);
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    connect(BotaoFechar, &QPushButton::clicked, this,
            velqor::Guarded([this] { FLogic->BotaoFecharClick(); }));
    // While the constructor runs, the window is not yet visible and there is nothing to accept; a
    // failed read is then caught by exec() instead.
    FLogic->OnFecha = [this] {
        if (isVisible()) accept();
    };
    // 128 of 255 is about half opacity.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    new velqor::TControlBinder(this, FLogic->Controls);
    // Runs last, once OnFecha and the binder are in place, because it may already close the
    // window.
    velqor::Guarded([this] { FLogic->FormCreate(); })();
    setMinimumWidth(320);
}

int TForm090View::exec() {
    if (FLogic->LeituraFalhou()) return QDialog::Rejected;
    return QDialog::exec();
}

// OK, Fechar, Esc and the title bar's close button all end here, so each of them stores the
// choice. FFechada keeps a second call from storing it again. The base call stays outside the
// guarded part, so the dialog closes even if that part fails.
void TForm090View::done(int Result) {
    if (!FFechada) {
        FFechada = true;
        velqor::Guarded([this] {
            FLogic->FormClose();
            AplicaEstilo(FLogic->Texto());
        })();
    }
    QDialog::done(Result);
}

} // namespace quelmaro
