/*
 * Loads the program's settings from T03_CONF into a form, lets the user change them, and writes
 * them back with one Update. TForm010 holds the values and the rules; TForm010View builds the
 * widgets and follows the logic through callbacks and a change listener. Texts travel through
 * Controls and the binder, while the margin and the report option have setters of their own that
 * notify through OnValores. The first activation with the program open reads the table;
 * BotaoOKClick writes it, then replaces the settings record in memory and closes the window.
 */
#include "app/tools/settings_window.h"

#include "app/data/file_routines.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quelmaro {

using velqor::AnsiFromText;
using velqor::TextFromAnsi;
using velqor::TMessageType;

namespace {

const QString FalhaFoto =
    "Não foi possível exibir a foto selecionada. É possível que o arquivo não exista.\rou "
    "não esteja no formato válido(JPG). Verifique e tente novamente. ";

} // namespace

TForm010::TForm010(TDM& DM, TBancoConfiguracao Banco) : FDM(DM), FBanco(Banco) {
    Controls["Form010"].SetCaption("Configuração do Sistema");
    Controls["CheckRelat"].SetCaption("Exibir os relatórios com o mesmo tamanho da tela principal.");
    Controls["Label1"].SetCaption("Observações: O arquivo deve estar no formato JPG. ");
    Controls["Label2"].SetCaption(" A alteração só terá efeito na próxima vez que o programa for iniciado.");
    Controls["frDestino3"].SetHint(
        "O caminho da pasta de destino não pode conter espaços ou caracteres especiais.");
    Controls["BotaoOK"].SetCaption("Confirmar");
    Controls["BotaoCancela"].SetCaption("Cancelar");
    OnActivate = [this] { FormActivate(); };
}

// A value outside the range is pulled to the nearer limit, so a margin read from the table obeys
// the spin box's limits too. OnValores is called even when nothing changed, which puts the widget
// back on the value really kept.
void TForm010::SetMargem(int Valor) {
    FMargem = std::clamp(Valor, MargemMinima, MargemMaxima);
    if (OnValores) OnValores();
}

void TForm010::SetRelatorio(bool Valor) {
    FRelatorio = Valor;
    if (OnValores) OnValores();
}

// Leaves the closing to whoever set OnFecha, here the view, which accepts the dialog. Without a
// callback nothing happens, so the logic can run with no window.
void TForm010::Fecha() {
    if (OnFecha) OnFecha();
}

void TForm010::FormActivate() {
    // Returning before OnActivate is cleared lets a later activation try again. Once the settings
    // are read it must not run a second time: coming back from a file dialog activates the window
    // again, and a new read would overwrite what the user has typed.
    if (!FDM.vProgramaAberto) return;
    // Only the first activation reads the settings.
    OnActivate = nullptr;
    velqor::TVELQORTable& Tabela = FBanco.T03_Config;
    Tabela.Open();
    // Closes the table when a read below throws. Close may throw as well, and an exception leaving
    // a destructor during unwinding would end the program, so it is swallowed here.
    struct TFechaTabela {
        velqor::TVELQORTable& Tabela;
        ~TFechaTabela() {
            try {
                Tabela.Close();
            } catch (...) {
            }
        }
    } FechaTabela{Tabela};
    Controls["frRodape"].SetText(TextFromAnsi(Tabela.FieldByName("T03_Rodape")->AsString()));
    SetMargem(Tabela.FieldByName("T03_MarSup")->AsInteger());
    Controls["frArquivo"].SetText(TextFromAnsi(Tabela.FieldByName("T03_ArqFoto")->AsString()));
    Controls["frDestino3"].SetText(TextFromAnsi(Tabela.FieldByName("T03_PastaBackup")->AsString()));
    SetRelatorio(Tabela.FieldByName("T03_Relatorio")->AsBoolean());
    // With no picture set, the usual one is proposed where it lies in the
    // program's folder; a fresh install has none and shows none.
    const QString Proposta = QStringLiteral("foto1.jpg");
    if (FDM.Configuracao().ArqFoto.trimmed().isEmpty())
        Controls["frArquivo"].SetText(
            QFileInfo::exists(FDM.Services().ProgramFolder + "/" + Proposta) ? Proposta : QString());
    Controls.SetFocus("frRodape");
    // Closed by hand before MostraFoto, so that the table isn't held open while an error message
    // waits for the user. A failure of this Close still reaches the caller, unlike one in the
    // guard.
    Tabela.Close();
    MostraFoto();
}

// Loads the picture named in frArquivo and shows or hides Image1 to match. FImagem is set before
// SetVisible in each branch, because the view's listener copies it into the label when Image1
// changes.
void TForm010::MostraFoto() {
    QImage Foto;
    // No picture named: nothing to show, nothing to say.
    if (Controls["frArquivo"].Text().trimmed().isEmpty()) {
        FImagem = QImage();
        Controls["Image1"].SetVisible(false);
        return;
    }
    // The name is taken relative to the program's folder: "foto1.jpg" is looked for as
    // ProgramFolder/foto1.jpg.
    if (Foto.load(FDM.Services().ProgramFolder + "/" + Controls["frArquivo"].Text())) {
        FImagem = std::move(Foto);
        Controls["Image1"].SetVisible(true);
        return;
    }
    // The former picture is dropped before the message, so none that disagrees with frArquivo
    // stays behind it.
    FImagem = QImage();
    Controls["Image1"].SetVisible(false);
    FDM.MyMessage(FalhaFoto, "OK", TMessageType::Error, this);
}

void TForm010::ArquivoEscolhido(const QString& Arquivo) {
    // Empty when the user cancelled the file dialog; the field and the picture stay as they were.
    if (Arquivo.isEmpty()) return;
    const TDMServices& Services = FDM.Services();
    const std::string Copia = CopiaArquivo(AnsiFromText(Arquivo), AnsiFromText(Services.ProgramFolder + "/"),
                                           AnsiFromText(Services.ProgramFile));
    if (Copia.empty()) return;
    // Only the file name goes into the field, since MostraFoto puts the program's folder before
    // it. A Copia ending in "/foto2.jpg" leaves "foto2.jpg".
    Controls["frArquivo"].SetText(QFileInfo(TextFromAnsi(Copia)).fileName());
    MostraFoto();
}

void TForm010::BotaoOKClick() {
    const QString Rodape = Controls["frRodape"].Text();
    const QString Arquivo = QFileInfo(Controls["frArquivo"].Text()).fileName();
    const QString Pasta = Controls["frDestino3"].Text();
    try {
        // The values stand in the order of :P00 to :P04, so a new column needs its place in both
        // the text and the list. There is no Where clause: the Update applies to every record of
        // the table.
        GravaConfiguracao(
            FBanco,
            "Update T03_CONF          Set T03_Rodape      = :P00 , T03_MarSup      = :P01 , "
            "T03_ArqFoto     = :P02 , T03_PastaBackup = :P03 , T03_Relatorio   = :P04",
            {AnsiFromText(Rodape), FMargem, AnsiFromText(Arquivo), AnsiFromText(Pasta), FRelatorio});
    } catch (...) {
        FDM.MyMessage("Ocorreu um erro na gravação dos dados. Tente novamente.", "OK", TMessageType::Error,
                      this);
        // The window stays open with the user's entries, and the record in memory keeps its old
        // values, in step with the table.
        return;
    }
    // The picture takes effect at the next start: the record keeps the one
    // read then.
    TConfiguracao Nova = FDM.Configuracao();
    Nova.Rodape = Rodape;
    Nova.MarSup = FMargem;
    Nova.PastaBackup = Pasta;
    Nova.Relatorio = FRelatorio;
    FDM.SubstituiConfiguracao(std::move(Nova));
    Fecha();
}

TForm010View::TForm010View(TDM& DM, TBancoConfiguracao Banco, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm010>(DM, Banco)) {
    setObjectName("Form010");
    auto* Layout = new QVBoxLayout(this);
    auto* Campos = new QFormLayout;
    auto* frRodape = new QLineEdit(this);
    frRodape->setObjectName("frRodape");
    frRodape->setMaxLength(100);
    Campos->addRow("Rodapé dos relatórios:", frRodape);
    FMargem = new QSpinBox(this);
    FMargem->setObjectName("frMargem");
    FMargem->setRange(TForm010::MargemMinima, TForm010::MargemMaxima);
    Campos->addRow("Margem superior dos relatórios:", FMargem);
    Layout->addLayout(Campos);
    FRelatorio = new QCheckBox(this);
    FRelatorio->setObjectName("CheckRelat");
    Layout->addWidget(FRelatorio);

    // A labelled edit with a browse button after it ("<Edit>Botao").
    const auto Linha = [this, Layout](const QString& Rotulo, const QString& Edit) {
        // Adds the row to the layout at once, so the place of the call decides where it appears:
        // the picture's row above the notes, the folder's below the image. The button is returned
        // for the caller to connect.
        auto* Row = new QHBoxLayout;
        auto* Campo = new QLineEdit(this);
        Campo->setObjectName(Edit);
        auto* Botao = new QPushButton("...", this);
        Botao->setObjectName(Edit + "Botao");
        Row->addWidget(new QLabel(Rotulo, this));
        Row->addWidget(Campo, 1);
        Row->addWidget(Botao);
        Layout->addLayout(Row);
        return Botao;
    };
    QPushButton* BotaoArquivo = Linha("Foto de fundo:", "frArquivo");
    for (const char* Nome : {"Label1", "Label2"}) {
        auto* Nota = new QLabel(this);
        Nota->setObjectName(Nome);
        Nota->setWordWrap(true);
        Layout->addWidget(Nota);
    }
    FImagem = new QLabel(this);
    FImagem->setObjectName("Image1");
    // The listener below scales pictures to this label's size, so the size must not depend on the
    // layout or on the picture before.
    FImagem->setFixedSize(240, 150);
    FImagem->setAlignment(Qt::AlignCenter);
    Layout->addWidget(FImagem, 0, Qt::AlignCenter);

    QPushButton* BotaoPasta = Linha("Pasta alternativa do backup:", "frDestino3");

    auto* Botoes = new QHBoxLayout;
    auto* BotaoOK = new QPushButton(this);
    BotaoOK->setObjectName("BotaoOK");
    auto* BotaoCancela = new QPushButton(this);
    BotaoCancela->setObjectName("BotaoCancela");
    Botoes->addStretch();
    Botoes->addWidget(BotaoOK);
    Botoes->addWidget(BotaoCancela);
    Layout->addLayout(Botoes);

    FLogic->OnFecha = [this] { accept(); };
    FLogic->OnValores = [this] { MostraValores(); };
    // Turns an alpha of 128 out of 255 into Qt's scale of 0 to 1, about 0.5; off means fully
    // opaque.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    // The picture is fitted whole into 240x150 with its proportions kept: one of 1200x600 is shown
    // as 240x120. An empty image gives a null pixmap, which clears the label.
    FLogic->Controls.AddChangeListener([this](const velqor::TControlState& Control,
                                              velqor::TControlProperty) {
        if (Control.Name() == "Image1")
            FImagem->setPixmap(QPixmap::fromImage(FLogic->Imagem())
                                   .scaled(FImagem->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
    // Connected after setRange, which may itself change the value and would otherwise overwrite
    // the logic's margin. The comparison ends the round trip: a margin of 7 set by the logic
    // reaches the spin box, whose signal brings back 7 and stops here.
    connect(FMargem, &QSpinBox::valueChanged, this, [this](int Valor) {
        if (Valor != FLogic->Margem()) FLogic->SetMargem(Valor);
    });
    connect(FRelatorio, &QCheckBox::toggled, this, [this](bool Valor) {
        if (Valor != FLogic->Relatorio()) FLogic->SetRelatorio(Valor);
    });
    connect(BotaoArquivo, &QPushButton::clicked, this, velqor::Guarded([this] {
                const QString Arquivo = QFileDialog::getOpenFileName(this, "Foto de fundo", QString(),
                                                                     "Imagens JPG (*.jpg *.jpeg)");
                FLogic->ArquivoEscolhido(Arquivo);
            }));
    connect(BotaoPasta, &QPushButton::clicked, this, [this] {
        const QString Pasta = QFileDialog::getExistingDirectory(this, "Pasta alternativa do backup");
        // A cancelled dialog gives an empty path and leaves the folder already entered. The text
        // is set on the logic's control, from which BotaoOKClick reads it.
        if (!Pasta.isEmpty()) FLogic->Controls["frDestino3"].SetText(Pasta);
    });
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    connect(BotaoCancela, &QPushButton::clicked, this,
            velqor::Guarded([this] { FLogic->BotaoCancelaClick(); }));
    // The named widgets must exist by now. The binder is given only Controls, so MostraValores
    // follows to put the logic's first margin and report option into their widgets.
    new velqor::TControlBinder(this, FLogic->Controls);
    MostraValores();
    setMinimumWidth(520);
}

void TForm010View::MostraValores() {
    FMargem->setValue(FLogic->Margem());
    FRelatorio->setChecked(FLogic->Relatorio());
}

// Passes each activation of the window on to the logic, which decides whether to read the
// settings. The event still goes to QDialog for its own handling.
bool TForm010View::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate) velqor::Guarded([this] { FLogic->Activate(); })();
    return QDialog::event(Event);
}

} // namespace quelmaro
