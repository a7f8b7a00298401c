/*
 * Packs the program's tables into one backup file and puts it in the chosen folder. TForm015 keeps
 * the fields and the steps and runs without any widget; TForm015View gives it a dialog whose
 * children carry the names of those fields. BotaoOKClick makes the destination folder, settles
 * what happens to a file of the same name, then calls FazBackup and, only when that succeeds,
 * ColocaArquivo. The file name must be in frDestino2 before the button runs, since the constructor
 * does not fill it.
 */
#include "app/maintenance/backup_window.h"

#include "app/data/file_routines.h"
#include "app/forms/dialog_buttons.h"
#include "app/forms/hourglass.h"
#include "components/velqor_database.h"
#include "engine/support/os_files.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace quelmaro {

using velqor::AnsiFromText;
using velqor::TMessageType;

namespace {

// A folder as the user or the settings wrote it: '\' read as '/', no
// trailing separator.
std::string Pasta(const QString& Texto) {
    std::string Result = AnsiFromText(Texto);
    std::replace(Result.begin(), Result.end(), '\\', '/');
    // The size test keeps a lone "/" as the root. An empty text stays empty, which ColocaArquivo
    // takes as no alternate folder.
    while (Result.size() > 1 && Result.back() == '/')
        Result.pop_back();
    return Result;
}

} // namespace

TForm015::TForm015(TDM& DM) : FDM(DM) {
    FDM.Database1->Close();
    FDM.Database1->Open();
    vBackupAutomatico = false;
    const QString Programa = FDM.Services().ProgramFolder;
    Controls["Form015"].SetCaption("Realiza Cópia de Segurança (Backup)");
    Controls["frOrigem1"].SetText(Programa + "/T*.dat");
    Controls["frDestino1"].SetText(Programa + "/Backup");
    Controls["frDestino3"].SetText(FDM.Configuracao().PastaBackup);
    Controls["frDestino3"].SetHint("O caminho da pasta de destino não pode conter espaços ou caracteres "
                                   "especiais.\rInformado na tela de configuração do sistema.");
    Controls["Label1"].SetCaption("Normalmente não é necessário alterar nada nesta tela, bastando o OK.");
    Controls["Label2"].SetCaption("O backup das fotos (quando houver) devem ser realizadas manualmente.");
}

void TForm015::Fecha() {
    // OnFecha is set only by the view; calling it empty would throw when the form runs without
    // one.
    if (OnFecha) OnFecha();
}

bool TForm015::FazBackup(const std::string& Arquivo) {
    std::vector<std::string> Tabelas;
    // The field holds a folder and a mask, such as ".../T*.dat"; Pasta only evens out its
    // separators here.
    velqor::ListFiles(Tabelas, Pasta(Controls["frOrigem1"].Text()), true);
    const QDateTime Agora = FDM.Services().Now ? FDM.Services().Now() : QDateTime::currentDateTime();
    const std::string Descricao = AnsiFromText("Backup do dia " + Agora.toString("dd/MM/yyyy hh:mm:ss"));
    THourglass Hourglass;
    try {
        return FDM.Database1->Backup(Arquivo, Descricao, 6, Tabelas);
    } catch (...) {
        // A throwing backup counts as a failed one, so BotaoOKClick shows the same message for
        // both.
        return false;
    }
}

QString TForm015::ColocaArquivo(const std::string& Arquivo, const std::string& Destino,
                                const std::string& Nome) {
    const std::string Alternativa = Pasta(Controls["frDestino3"].Text());
    // The copy comes before the move below, which takes the file away from Arquivo.
    if (!Alternativa.empty()) CopiaSemSubstituir(Arquivo, Alternativa + "/" + Nome);
    // The day's earlier file, whatever the case of its name, gives way only
    // now that the new one is complete.
    std::string Alvo = ArquivoNaPasta(Destino, Nome);
    if (Alvo.empty()) Alvo = Destino + "/" + Nome;
    // Answers the folder as the field has it, not the form Pasta made of it, because the text goes
    // into the user's message.
    if (velqor::ReplaceFileByName(Arquivo, Alvo)) return Controls["frDestino1"].Text();
    return FDM.Services().ProgramFolder;
}

void TForm015::BotaoOKClick() {
    const std::string Destino = Pasta(Controls["frDestino1"].Text());
    const std::string Nome = AnsiFromText(Controls["frDestino2"].Text());
    // A folder that cannot be made does not end the backup: after this message the file is still
    // made, and ColocaArquivo then answers the program's folder, where it stays.
    if (!QFileInfo(velqor::TextFromAnsi(Destino)).isDir() && !QDir().mkpath(velqor::TextFromAnsi(Destino)))
        FDM.MyMessage("Não foi possível criar a pasta de destino para realizar o backup.\rVerifique se você "
                      "possui permissões para isso e tente novamente. ",
                      "OK", TMessageType::Error, this);

    // Asked before the backup starts, so a refusal costs no work. Nothing is deleted on a yes: the
    // old file stays until ColocaArquivo replaces it.
    if (!ArquivoNaPasta(Destino, Nome).empty()) {
        if (vBackupAutomatico) return;
        if (FDM.MyMessage(
                "Já existe um arquivo de backup com este nome.\rDeseja excluir este arquivo e fazer "
                "um novo backup ?",
                "SN", TMessageType::Confirmation, this) != velqor::mrYes)
            return;
    }

    const std::string Arquivo = AnsiFromText(FDM.Services().ProgramFolder) + "/" + Nome;
    if (!FazBackup(Arquivo)) {
        FDM.MyMessage("Não foi possível realizar o backup dos dados.", "OK", TMessageType::Error, this);
        return;
    }
    const QString Onde = ColocaArquivo(Arquivo, Destino, Nome);
    if (vBackupAutomatico)
        FDM.MyMessage("Backup diário realizado com sucesso.\r\rO nome do arquivo gerado foi: " +
                          velqor::TextFromAnsi(Nome) + "\r" + "na pasta " + Onde + "\r" + "\r" +
                          "Copie este arquivo para um pendrive para se prevenir" + "\r" +
                          "de um problema no seu computador, exclusão acidental" + "\r" +
                          "de arquivos ou por ataque de vírus." + "\r" + "\r" +
                          "É sua responsabilidade manter uma cópia do backup em um pendrive ou CD.",
                      "OK", TMessageType::Information, this);
    else
        FDM.MyMessage("Backup realizado com sucesso.", "OK", TMessageType::Information, this);
}

TForm015View::TForm015View(TDM& DM, const QString& Nome, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm015>(DM)) {
    // The name matches the key under which the logic set the window's caption.
    setObjectName("Form015");
    FLogic->Controls["frDestino2"].SetText(Nome);
    auto* Layout = new QVBoxLayout(this);
    auto* Campos = new QFormLayout;
    Layout->addLayout(Campos);
    for (const auto& [Campo, Titulo] :
         {std::pair{"frOrigem1", "Arquivos de origem:"}, std::pair{"frDestino1", "Pasta de destino:"},
          std::pair{"frDestino2", "Nome do arquivo:"}, std::pair{"frDestino3", "Pasta alternativa:"}}) {
        auto* Edit = new QLineEdit(this);
        Edit->setObjectName(Campo);
        Campos->addRow(QString::fromUtf8(Titulo), Edit);
    }
    for (const char* Nota : {"Label1", "Label2"}) {
        auto* Label = new QLabel(this);
        Label->setObjectName(Nota);
        Label->setWordWrap(true);
        Layout->addWidget(Label);
    }
    const auto [BotaoOK, BotaoCancela] = AdicionaBotoesOKCancela(this, Layout);
    // Cancel goes through the logic and comes back here to reject; the OK button accepts directly
    // and never calls OnFecha.
    FLogic->OnFecha = [this] { reject(); };
    // 128 of 255 is about half opacity.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] {
                FLogic->BotaoOKClick();
                // BotaoOKClick gives no result, so the dialog closes as accepted even after a
                // refusal or a failed backup, unless an exception leaves the call.
                accept();
            }));
    connect(BotaoCancela, &QPushButton::clicked, this,
            velqor::Guarded([this] { FLogic->BotaoCancelaClick(); }));
    // Made last, when the named fields and labels already exist.
    new velqor::TControlBinder(this, FLogic->Controls);
    setMinimumWidth(560);
}

} // namespace quelmaro
