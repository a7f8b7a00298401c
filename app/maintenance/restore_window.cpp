/*
 * Lets the user pick a backup file and restores the listed tables from it into Database1. The
 * dialog passes clicks to the logic class, which keeps the current folder and puts the chosen path
 * into frOrigem; OK then reads that field, so a typed path works as well as a chosen one. A
 * successful restore asks the program to terminate and closes the dialog, while a failure leaves
 * it open for another try. However the dialog ends, the database is closed and opened again once.
 */
#include "app/maintenance/restore_window.h"

#include "app/data/file_routines.h"
#include "app/forms/dialog_buttons.h"
#include "app/forms/hourglass.h"
#include "components/velqor_database.h"
#include "engine/support/os_files.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quelmaro {

using velqor::AnsiFromText;
using velqor::TMessageType;

std::vector<std::string> TabelasRestauradas() {
    return {"T01_USUA.dat", "T02_ACES.dat", "T03_CONF.dat", "T04_VEIC.dat", "T05_COMB.dat",
            "T06_DESP.dat", "T07_ABAS.dat", "T08_OUTR.dat", "T09_OLEO.dat", "T10_FORN.dat"};
}

// The destination is shown but disabled, and BotaoOKClick does not read it. The browsing starts in
// the Backup folder, which need not exist: the lists are then simply empty apart from "..".
TForm016::TForm016(TDM& DM, std::vector<std::string> vListaTabelas)
    : FDM(DM), FListaTabelas(std::move(vListaTabelas)) {
    const QString Programa = FDM.Services().ProgramFolder;
    Controls["Form016"].SetCaption("Restaura Cópia de Segurança (Restore)");
    Controls["frDestino"].SetText(Programa);
    Controls["frDestino"].SetEnabled(false);
    Controls["Label1"].SetCaption(
        "Ao restaurar um backup, o banco de dados retorna ao estado em que\nestava no "
        "momento em que o backup foi gerado.");
    Controls["Label2"].SetCaption(
        "Exemplo de arquivo de backup criado pelo sistema: xxx-2023-01-25.bkp\nOnde "
        "2023 é o ano, 01 o mês e 25 o dia que foi gerado o backup.");
    FPasta = Programa + "/Backup";
}

// A folder that does not exist is ignored and the current one stays. Cleaning the path resolves
// the ".." entry: from /app/Backup, "/app/Backup/.." becomes "/app".
void TForm016::MudaPasta(const QString& Pasta) {
    const QDir Pedida(Pasta);
    if (Pedida.exists()) FPasta = QDir::cleanPath(Pedida.absolutePath());
}

// The filter drops the system's own dot entries, so ".." appears once, at the top, as the way up.
QStringList TForm016::Pastas() const {
    QStringList Result{".."};
    Result += QDir(FPasta).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return Result;
}

QStringList TForm016::Arquivos() const {
    // Listed as the engine lists them: the mask without regard to case.
    std::vector<std::string> Nomes;
    velqor::ListFiles(Nomes, AnsiFromText(FPasta) + "/*.bkp", true);
    QStringList Result;
    for (const std::string& Nome : Nomes)
        Result << velqor::TextFromAnsi(Nome);
    return Result;
}

void TForm016::ArquivoClick(const QString& Nome) {
    Controls["frOrigem"].SetText(FPasta + "/" + Nome);
}

// Finds the file, restores it and ends the program. Each failure shows one message and returns
// with the dialog still open.
void TForm016::BotaoOKClick() {
    QString Arquivo = Controls["frOrigem"].Text();
    // Names chosen in a file dialog may come quoted.
    if (Arquivo.startsWith('"')) Arquivo = Arquivo.mid(1, Arquivo.size() - 2);
    // Makes one separator enough for the split below. "C:\Copias\a.bkp" becomes folder "C:/Copias"
    // and file "a.bkp"; a name without a separator is looked up in the current directory.
    Arquivo.replace('\\', '/');
    const int Barra = Arquivo.lastIndexOf('/');
    const std::string Encontrado =
        Barra < 0 ? ArquivoNaPasta(".", AnsiFromText(Arquivo))
                  : ArquivoNaPasta(AnsiFromText(Arquivo.left(Barra)), AnsiFromText(Arquivo.mid(Barra + 1)));
    if (Encontrado.empty()) {
        FDM.MyMessage("Arquivo de origem do backup a ser restaurado não foi encontrado.", "OK",
                      TMessageType::Error, this);
        return;
    }

    bool Restaurado = false;
    try {
        // The hourglass lives inside the try block, so it is gone before any message is shown.
        THourglass Hourglass;
        FDM.Database1->Close();
        FDM.Database1->Open();
        Restaurado = FDM.Database1->Restore(Encontrado, FListaTabelas);
    } catch (...) {
        Restaurado = false;
    }
    if (!Restaurado) {
        FDM.MyMessage("Não foi possível restaurar o backup dos dados.", "OK", TMessageType::Error, this);
        return;
    }
    FDM.MyMessage("O backup dos dados foi restaurado com sucesso.", "OK", TMessageType::Information, this);
    FDM.MyMessage("A execução será encerrada e será necessário acessar novamente o programa.", "OK",
                  TMessageType::Information, this);
    // Set before the callbacks, so that code they run already finds the restore marked as
    // finished.
    FEncerrado = true;
    // Both callbacks are optional and are tested before the call. OnFecha comes last because it
    // closes the dialog.
    if (FDM.Services().Terminate) FDM.Services().Terminate();
    if (OnFecha) OnFecha();
}

void TForm016::FormClose() {
    FDM.Database1->Close();
    FDM.Database1->Open();
}

TForm016View::TForm016View(TDM& DM, std::vector<std::string> vListaTabelas, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm016>(DM, std::move(vListaTabelas))) {
    setObjectName("Form016");
    auto* Layout = new QVBoxLayout(this);
    for (const char* Nota : {"Label1", "Label2"}) {
        auto* Label = new QLabel(this);
        Label->setObjectName(Nota);
        Layout->addWidget(Label);
    }
    auto* Origem = new QLineEdit(this);
    Origem->setObjectName("frOrigem");
    Layout->addWidget(Origem);
    auto* Listas = new QHBoxLayout;
    Layout->addLayout(Listas);
    FPastas = new QListWidget(this);
    FPastas->setObjectName("DirectoryListBox1");
    FArquivos = new QListWidget(this);
    FArquivos->setObjectName("FileListBox1");
    Listas->addWidget(FPastas);
    Listas->addWidget(FArquivos);
    auto* Destino = new QLineEdit(this);
    Destino->setObjectName("frDestino");
    Layout->addWidget(Destino);
    const auto [BotaoOK, BotaoCancela] = AdicionaBotoesOKCancela(this, Layout);

    FLogic->OnFecha = [this] { accept(); };
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    // The double-clicked entry is joined to the current folder, and both lists are filled again
    // for the new one.
    connect(FPastas, &QListWidget::itemDoubleClicked, this, velqor::Guarded([this](QListWidgetItem* Item) {
                FLogic->MudaPasta(FLogic->PastaAtual() + "/" + Item->text());
                MostraListas();
            }));
    connect(FArquivos, &QListWidget::itemClicked, this,
            velqor::Guarded([this](QListWidgetItem* Item) { FLogic->ArquivoClick(Item->text()); }));
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    connect(BotaoCancela, &QPushButton::clicked, this, &QDialog::reject);
    // Comes after the widgets, whose object names match the keys the logic uses in Controls.
    new velqor::TControlBinder(this, FLogic->Controls);
    MostraListas();
    setMinimumWidth(560);
}

void TForm016View::MostraListas() {
    FPastas->clear();
    FPastas->addItems(FLogic->Pastas());
    FArquivos->clear();
    FArquivos->addItems(FLogic->Arquivos());
}

// Accepting, cancelling and closing the window all pass through here in Qt, which makes it the one
// place for the closing work.
void TForm016View::done(int Result) {
    if (!FFechada) {
        // Set before the call, so that FormClose is not tried again if it throws or if done is
        // entered a second time.
        FFechada = true;
        try {
            // An error here is shown but does not keep the dialog from closing.
            FLogic->FormClose();
        } catch (...) {
            velqor::ShowCurrentException();
        }
    }
    QDialog::done(Result);
}

} // namespace quelmaro
