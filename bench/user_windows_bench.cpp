// The windows of users, login and rights and the small tools on a copy of
// the benchmark fleet's folder with 1,000 users, user 2 denied every node
// of the rights tree: each window made and opened offscreen as the main
// window opens it (under 0.1 s each), the rights window's save of every
// node (under 200 ms) and a login (under 50 ms). Each benchmark starts and
// ends its own database components and data module.
//
// Run with --benchmark_filter='UserWindows' to see the figures.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/data/sql_change.h"
#include "app/records/record_window_view.h"
#include "app/tools/settings_window.h"
#include "app/tools/tool_windows.h"
#include "app/users/login_window.h"
#include "app/users/rights_window.h"
#include "app/users/user_access_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_qt.h"
#include "bench/bench_size.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "platform/ui/message_dialog.h"

namespace {

// Every message answered at once: OK, or No to a question.
class TSilentDialog : public velqor::IMessageDialog {
  public:
    int Show(const QString&, velqor::TMessageButtons Buttons, velqor::TMessageType) override {
        return Buttons == velqor::TMessageButtons::Ok ? velqor::mrOk : velqor::mrNo;
    }
};

// The data module of one benchmark on the folder, with its components.
struct TProgram {
    explicit TProgram(const std::string& Folder) : Dialog(Silent) {
        quelmaro::TDMServices Services;
        Services.Now = [] { return QDateTime::currentDateTime(); };
        Services.ProgramFolder = QString::fromStdString(Folder);
        Services.ProgramFile = Services.ProgramFolder + "/quelmaro";
        Services.Terminate = [] {};
        DM = std::make_unique<quelmaro::TDM>(std::move(Services));
        DM->Dados().AbreBanco(QString::fromStdString(Folder));
        DM->vCabecalho = "Quelmaro 3.3";
        DM->vDataVersao = "Jan/2023";
    }
    ~TProgram() {
        DM->Dados().FechaBanco();
        DM.reset();
    }

    velqor::TComponentsStart Start;
    TSilentDialog Silent;
    velqor::TScopedMessageDialog Dialog;
    std::unique_ptr<quelmaro::TDM> DM;
};

// The users: the install step's ADMIN, then "USUARIO 1" onwards.
long UserCount() {
    return velqor::bench::Tiny() ? 10 : 1000;
}

// Marks every node of the rights tree for the window's user.
void MarkAll(quelmaro::TForm052& Form) {
    for (size_t Index = 0; Index < Form.Nos().size(); ++Index)
        if (Form.Nos()[Index].Dados.Selecionado == 0) Form.TreeView1Click(static_cast<int>(Index));
}

// The fleet's folder copied once per process, with its users and rights.
const std::string& UsersFolder() {
    static velqor::bench::TBenchFolder Copy;
    static const bool Made = [] {
        std::filesystem::copy(velqor::bench::FleetFolder(1), Copy.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        TProgram Program(Copy.Path());
        quelmaro::TDM& DM = *Program.DM;
        const long Users = UserCount();
        quelmaro::GravaEmTransacao(*DM.Database1, [&] {
            for (long User = 1; User < Users; ++User)
                quelmaro::ExecutaSql(*DM.Query0,
                                     "Insert Into T01_USUA (T01_Usuario, T01_Senha) Values (:P00, :P01)",
                                     {"USUARIO " + std::to_string(User), "SENHA"});
        });
        quelmaro::TForm052 Rights(DM, 2);
        MarkAll(Rights);
        Rights.BotaoOKClick();
        return true;
    }();
    (void)Made;
    return Copy.Path();
}

const char* const Windows[] = {"TForm060", "TForm062", "TForm064", "TForm052", "TForm070", "TForm013",
                               "TForm010", "TForm090", "TForm080", "TForm020", "TForm005"};

void UserWindows_Open(benchmark::State& state) {
    velqor::bench::EnsureApplication();
    const std::string& Folder = UsersFolder();
    const QString Class = Windows[state.range(0)];
    state.SetLabel(Class.toStdString());
    TProgram Program(Folder);
    quelmaro::TDM& DM = *Program.DM;
    DM.Sessao().Entra(2, "USUARIO 1", "");
    quelmaro::TJanelas Registry;
    quelmaro::RegistraUsuarios(Registry);
    quelmaro::RegistraFerramentas(Registry, {*DM.Database1, *DM.T03_Config, *DM.Query0});
    const quelmaro::TJanelas::TCria& Make = *Registry.Procura(Class);
    for (auto _ : state) {
        std::unique_ptr<QWidget> Window(Make(DM, nullptr));
        if (auto* Record = dynamic_cast<quelmaro::TJanelaRegistroView*>(Window.get()))
            Record->Logic().FormActivate();
        else if (auto* Settings = dynamic_cast<quelmaro::TForm010View*>(Window.get()))
            Settings->Logic().Activate();
        Window->show();
        state.PauseTiming();
        Window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(UserWindows_Open)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void UserWindows_RightsSave(benchmark::State& state) {
    const std::string& Folder = UsersFolder();
    TProgram Program(Folder);
    quelmaro::TForm052 Rights(*Program.DM, 2);
    Rights.FormShow();
    MarkAll(Rights);
    for (auto _ : state)
        Rights.BotaoOKClick();
    state.SetLabel(std::to_string(Rights.Nos().size()) + " nodes");
}
BENCHMARK(UserWindows_RightsSave)->Unit(benchmark::kMillisecond);

void UserWindows_Login(benchmark::State& state) {
    const std::string& Folder = UsersFolder();
    TProgram Program(Folder);
    int Failures = 0;
    const long Last = UserCount() - 1;
    for (auto _ : state) {
        quelmaro::TForm070 Login(*Program.DM, Failures);
        Login.Controls["frUsuario"].SetText(QString("USUARIO %1").arg(Last));
        Login.Controls["frSenha"].SetText("SENHA");
        Login.BotaoOKClick();
        if (!Login.Validado()) state.SkipWithError("login refused");
        Login.FormClose();
    }
}
BENCHMARK(UserWindows_Login)->Unit(benchmark::kMillisecond);

} // namespace
