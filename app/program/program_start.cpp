#include "app/program/program_start.h"

#include "app/entries/entry_window_registry.h"
#include "app/registers/register_windows.h"

#include "app/data/data_module.h"
#include "app/data/file_routines.h"
#include "app/data/single_instance.h"
#include "app/main_window/main_window_view.h"
#include "app/main_window/window_registry.h"
#include "app/maintenance/maintenance_windows.h"
#include "app/tools/tool_windows.h"
#include "app/tools/visual_styles.h"
#include "app/users/user_access_windows.h"
#include "components/components_start.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "engine/support/format_settings.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/guarded_slot.h"
#include "platform/ui/traducao.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

namespace quelmaro {

namespace {

// The desktop folder, or empty when the user has none.
QString PastaDesktop() {
    const QString Pasta = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (Pasta.isEmpty() || QDir(Pasta) == QDir::home() || !QDir(Pasta).exists()) return {};
    return Pasta;
}

} // namespace

void AplicaFormatosDoPrograma() {
    velqor::ChangeFormatSettings([](velqor::TFormatSettings& Settings) {
        Settings.DateSeparator = '/';
        Settings.ShortDateFormat = "dd/mm/yyyy";
        Settings.LongDateFormat = "dd/mm/yyyy";
        Settings.DecimalSeparator = ',';
        Settings.ThousandSeparator = '.';
        Settings.TimeSeparator = ':';
    });
}

int ExecutaPrograma(const TInicioPrograma& Inicio) {
    AplicaFormatosDoPrograma();
    velqor::TComponentsStart Componentes;
    QCoreApplication::setApplicationName("Quelmaro");
    AplicaEstilo("Slate Classico");
    velqor::TTraducao::ChangeValues();

    bool Terminado = false;
    TDMServices Services;
    Services.Now = [] { return QDateTime::currentDateTime(); };
    Services.ProgramFolder = QDir::cleanPath(Inicio.Pasta);
    Services.ProgramFile = Inicio.Executavel;
    Services.DesktopFolder = PastaDesktop();
    Services.InstanceLockFile = ArquivoInstanciaUnica();
    Services.StartProgram = [](const QString& Programa, const QStringList& Argumentos) {
        return QProcess::startDetached(Programa, Argumentos);
    };
    Services.CreateShortcut = [Desktop = Services.DesktopFolder, Program = Services.ProgramFile,
                               Folder = Services.ProgramFolder](const QString& Nome) {
        CriaAtalho(velqor::AnsiFromText(Desktop), velqor::AnsiFromText(Program), velqor::AnsiFromText(Folder),
                   velqor::AnsiFromText(Nome));
    };
    Services.ScreenSize = [] {
        const QScreen* Tela = QGuiApplication::primaryScreen();
        return Tela ? Tela->size() : QSize();
    };
    // The request holds until the message loop runs, which then ends.
    Services.Terminate = [&Terminado] {
        Terminado = true;
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };

    try {
        TDM DM(std::move(Services));
        TJanelas Janelas;
        RegistraCadastros(Janelas);
        RegistraUsuarios(Janelas);
        RegistraLancamentos(Janelas);
        if (Inicio.RegistraJanelas) Inicio.RegistraJanelas(Janelas);
        TForm000View Form000(DM, Janelas);
        // The tool windows and the stored style read the settings table on
        // the database the creation moved to the program's folder, and
        // change it through Query0.
        RegistraFerramentas(Janelas, {*DM.Database1, *DM.T03_Config, *DM.Query0});
        RegistraManutencao(Janelas);
        TManutencaoPrincipal Manutencao(DM, &Form000);
        Form000.Logic().SetManutencao(&Manutencao);
        if (!Terminado) AplicaEstilo(EstiloGravado(DM, {*DM.Database1, *DM.T03_Config, *DM.Query0}));
        if (!Terminado) {
            // The whole desktop, also where no window manager maximises.
            if (const QScreen* Tela = QGuiApplication::primaryScreen())
                Form000.setGeometry(Tela->availableGeometry());
            Form000.showMaximized();
            // The program takes the keyboard when it starts, also on a display
            // without a window manager to give it: the tabs' windows run their
            // activation only in an active window.
            Form000.raise();
            Form000.activateWindow();
            if (Inicio.AoIniciar) QTimer::singleShot(0, &Form000, [&] { Inicio.AoIniciar(Form000); });
        }
        // A start that ended the program (a login given up) runs no loop.
        if (Terminado) return 0;
        return QCoreApplication::exec();
    } catch (...) {
        // A start that failed says why before the program ends.
        velqor::ShowCurrentException();
        return 1;
    }
}

} // namespace quelmaro
