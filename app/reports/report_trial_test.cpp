// The vehicle list tried as a new user would, on a display of its own: the
// list's window over an installed folder, its preview button clicked, the
// preview photographed (kept under the build folder) and closed, then its
// print button clicked and the print dialog confirmed, which prints to a PDF
// file where no printer is installed. The window runs in a child: this very
// test program started again on the Xvfb display, running only
// ReportTrialChild. Skipped where Xvfb, xdotool or ImageMagick's import is
// missing.
#include "app/reports/register_list_view.h"
#include "app/reports/test_register_lists.h"
#include "app/testing/test_window_close.h"
#include "app/testing/test_xvfb.h"
#include "platform/report/test_poppler.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace quelmaro::testing {
namespace {

namespace fs = std::filesystem;

int Xdotool(const std::string& Display, const std::string& Arguments) {
    return std::system(("DISPLAY=" + Display + " xdotool " + Arguments + " >/dev/null 2>&1").c_str());
}

// The child: the vehicle list's window over the folder the trial names, with
// where its buttons lie written beside the tables, until it closes.
TEST(ReportTrialChild, ShowsTheVehicleListUntilItCloses) {
    const char* Pasta = std::getenv("QUELMARO_TRIAL_FOLDER");
    if (!Pasta) GTEST_SKIP() << "run by the trial only";
    velqor::TComponentsStart Start;
    velqor::TVELQORDatabase Database1;
    Database1.SetDatabaseName("Database1");
    Database1.SetDirectory(Pasta);
    Database1.Open();
    velqor::TVELQORTable T03_Config;
    T03_Config.SetDatabaseName("Database1");
    T03_Config.SetTableName("T03_CONF");
    velqor::TVELQORQuery Query0, Query1;
    Query0.SetDatabaseName("Database1");
    Query1.SetDatabaseName("Database1");
    TDadosFalsos Principal;
    TDM DM(ServicosDasListas(), Principal);
    DM.vCabecalho = QStringLiteral("Quelmaro 3.3");
    DM.SubstituiConfiguracao(
        {.MarSup = 12, .Rodape = QStringLiteral("Transportes Ação Ltda."), .Relatorio = true});
    auto Dados = std::make_unique<TDadosRelatorio>(T03_Config, Query0, Query1);
    auto Lista = std::make_unique<TForm320>(DM, *Dados);
    std::unique_ptr<TForm960View> View(CriaJanelaRegistro(DM, std::move(Dados), std::move(Lista), nullptr));
    View->move(100, 100);
    View->show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        std::ofstream Botoes(std::string(Pasta) + "/botoes.txt");
        for (const char* Nome : {"BotaoVisualiza", "BotaoImprime"}) {
            const QPushButton* Botao = View->findChild<QPushButton*>(Nome);
            const QPoint Centro = Botao->mapToGlobal(Botao->rect().center());
            Botoes << Centro.x() << ' ' << Centro.y() << '\n';
        }
    }
    View->exec();
}

class ReportTrial : public RegisterListTest {
  protected:
    void SetUp() override {
        if (!Installed("xdotool") || !Installed("import")) GTEST_SKIP() << "no xdotool or import";
        if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
        RegisterListTest::SetUp();
        fs::create_directories(Home);
    }

    TXvfb Server;
    velqor::testing::TempFolder Runtime;
    fs::path Home = fs::path(Runtime.Path()) / "home";
};

TEST_F(ReportTrial, ANewUserPreviewsTheVehicleListAndPrintsItToAPdfFile) {
    // The child opens the tables itself.
    TearDown();
    const std::string Self = fs::read_symlink("/proc/self/exe").string();
    const pid_t Child = fork();
    if (Child == 0) {
        if (chdir(Home.c_str()) != 0) _exit(126);
        setenv("DISPLAY", Server.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("HOME", Home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
        setenv("QUELMARO_TRIAL_FOLDER", folder.Path().c_str(), 1);
        execl(Self.c_str(), Self.c_str(), "--gtest_filter=ReportTrialChild.*", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string& Display = Server.Display();
    const std::string Lista = WaitForWindow(Display, "^Rela.* dos Ve.*culos$", 120);
    ASSERT_FALSE(Lista.empty()) << "no window for the vehicle list";
    const fs::path Botoes = fs::path(folder.Path()) / "botoes.txt";
    for (int Tenth = 0; Tenth < 100 && !fs::exists(Botoes); ++Tenth)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int VisualizaX = 0, VisualizaY = 0, ImprimeX = 0, ImprimeY = 0;
    std::ifstream(Botoes) >> VisualizaX >> VisualizaY >> ImprimeX >> ImprimeY;
    ASSERT_GT(VisualizaX, 0);

    Xdotool(Display,
            "mousemove " + std::to_string(VisualizaX) + " " + std::to_string(VisualizaY) + " click 1");
    const std::string Preview = WaitForWindow(Display, "^Visualiza.* do Relat.*rio$", 60);
    ASSERT_FALSE(Preview.empty()) << "no preview window";
    sleep(2);
    const std::string Photo = std::string(QUELMARO_BINARY_DIR) + "/quelmaro-lista-veiculos.png";
    EXPECT_EQ(
        std::system(("import -display " + Display + " -window " + Preview + " '" + Photo + "'").c_str()), 0);
    EXPECT_TRUE(fs::exists(Photo));
    EXPECT_TRUE(CloseUntilGone(Display, "^Visualiza.* do Relat.*rio$", 30));

    // A click that comes while the list still settles after the preview is
    // lost on a loaded machine: click again. Clicks that come while the
    // dialog shows are blocked by it.
    std::string Dialogo;
    for (int Attempt = 0; Attempt < 4 && Dialogo.empty(); ++Attempt) {
        Xdotool(Display,
                "mousemove " + std::to_string(ImprimeX) + " " + std::to_string(ImprimeY) + " click 1");
        Dialogo = WaitForWindow(Display, "^(Print|Imprimir)$", 15);
    }
    ASSERT_FALSE(Dialogo.empty()) << "no print dialog";
    sleep(1);
    Xdotool(Display, "windowfocus --sync " + Dialogo);
    Xdotool(Display, "key Return");
    EXPECT_EQ(WaitForChild(Child, std::chrono::seconds(60)), 0);

    // The dialog's file is named after the print job: the report's title.
    const fs::path Pdf = Home / "Relação dos veículos.pdf";
    ASSERT_TRUE(fs::exists(Pdf)) << "no " << Pdf;
    if (!Installed("pdftotext")) return;
    const QString Texto =
        velqor::RunTool("pdftotext", {"-layout", QString::fromStdString(Pdf.string()), "-"});
    for (const char* Esperado : {"Relação dos veículos", "CAMINHAO ABC-1234", "Total ...:"})
        EXPECT_TRUE(Texto.contains(QString::fromUtf8(Esperado))) << Esperado << "\n" << Texto.toStdString();
    EXPECT_TRUE(
        velqor::RunTool("pdfinfo", {QString::fromStdString(Pdf.string())}).contains(QStringLiteral("(A4)")));
}

} // namespace
} // namespace quelmaro::testing
