/*
 * Reindexes the tables when more than seven days have passed since the last recorded run, then
 * records today and runs the update check unseen. The TForm041 constructor only decides;
 * FormActivate does the work without looking at that decision, so callers ask Devida first, as
 * Executa does. Both go through the data module's shared T03_Config and close it when done. The
 * view runs FormActivate from a timer once it is shown, and OnFecha ends its modal loop.
 */
#include "app/maintenance/weekly_job.h"

#include "app/data/file_routines.h"
#include "app/forms/hourglass.h"
#include "app/maintenance/reindex_window.h"
#include "app/tools/update_window.h"
#include "components/velqor_table.h"
#include "engine/support/calendar.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace quelmaro {

namespace {

// The data module's clock wins over the system date when it is set. The result has no time of day,
// so comparisons go by whole days.
velqor::TDateTime Hoje(const TDM& DM) {
    const QDate Dia = DM.Services().Now ? DM.Services().Now().date() : QDate::currentDate();
    velqor::TDateTime Result = 0;
    velqor::TryEncodeDate(Dia.year(), Dia.month(), Dia.day(), Result);
    return Result;
}

} // namespace

TForm041::TForm041(TDM& DM, QString EnderecoAtualizacao)
    : FDM(DM), FEndereco(std::move(EnderecoAtualizacao)) {
    Controls["Label1"].SetCaption("Reordenando as tabelas do banco de dados, aguarde ...");
    if (!ExisteConfiguracao()) return;
    velqor::TVELQORTable& Config = *FDM.T03_Config;
    try {
        Config.Open();
        // The limit is strict: on the 25th, a run on the 18th is not due (18 + 7 = 25), one on the
        // 17th is.
        const velqor::TField* Ultima = Config.FieldByName("T03_UltReordena");
        // An empty date counts as long past.
        FDevida = Ultima->IsNull() || Hoje(FDM) > Ultima->AsDateTime() + 7;
    } catch (...) {
        Config.Close();
        throw;
    }
    Config.Close();
}

bool TForm041::ExisteConfiguracao() const {
    return !ArquivoNaPasta(velqor::AnsiFromText(FDM.Services().ProgramFolder), "T03_CONF.DAT").empty();
}

void TForm041::Fecha() {
    if (OnFecha) OnFecha();
}

void TForm041::FormActivate() {
    // The destructor runs on every way out, including the early return and exceptions. Errors from
    // Close are swallowed because throwing during unwinding would end the program.
    struct TFim {
        TForm041& Form;
        ~TFim() {
            try {
                Form.FDM.T03_Config->Close();
            } catch (...) {
            }
            Form.Fecha();
        }
    } Fim{*this};
    if (!ExisteConfiguracao()) return;
    THourglass Hourglass;
    {
        TForm040 Reordena(FDM);
        Reordena.ReordenaSemanal();
    }
    velqor::TVELQORTable& Config = *FDM.T03_Config;
    // Recorded only after the reindex: if that throws, the old date stays and the job remains due.
    Config.Open();
    Config.Edit();
    Config.FieldByName("T03_UltReordena")->SetAsDateTime(Hoje(FDM));
    Config.Post();
    TForm005 Atualizacao(FDM, FEndereco);
    Atualizacao.Visivel = false;
    Atualizacao.BotaoOKClick();
}

TForm041View::TForm041View(TDM& DM, QWidget* Parent)
    : QDialog(Parent, Qt::FramelessWindowHint | Qt::Dialog), FLogic(std::make_unique<TForm041>(DM)) {
    setObjectName("Form041");
    auto* Layout = new QVBoxLayout(this);
    auto* Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Layout->addWidget(Label1);
    FLogic->OnFecha = [this] { accept(); };
    new velqor::TControlBinder(this, FLogic->Controls);
    setMinimumSize(420, 90);
}

bool TForm041View::Executa() {
    if (!FLogic->Devida()) return false;
    if (parentWidget()) {
        const QRect Principal = parentWidget()->frameGeometry();
        adjustSize();
        // Needs the final size from adjustSize; a 420x90 window is moved up and left by (209, 44)
        // from the main window's centre.
        move(Principal.center() - rect().center());
    }
    exec();
    return true;
}

void TForm041View::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A dialog can get more than one show event; the job must start once.
    if (FIniciado) return;
    FIniciado = true;
    // The text shows before the job holds the thread.
    QTimer::singleShot(50, this, [this] {
        try {
            FLogic->FormActivate();
        } catch (...) {
            velqor::ShowCurrentException();
            accept();
        }
    });
}

} // namespace quelmaro
