// The tool windows' views offscreen: their objectNames against golden
// lists, the about box's title and links, the style window's list and its
// closing, the Sistema actions of the main window opening them through the
// registry, and the main window in each style, its screenshot kept in the
// build folder.
#include "app/tools/tool_windows.h"

#include "app/main_window/main_window_view.h"
#include "app/testing/test_object_names.h"
#include "app/testing/test_tool_windows.h"
#include "app/tools/about_window.h"
#include "app/tools/settings_window.h"
#include "app/tools/update_window.h"
#include "app/tools/version_history.h"
#include "app/tools/visual_styles.h"
#include "platform/ui/url_label.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>

namespace quelmaro::testing {
namespace {

using ToolWindowViewTest = ToolWindowTest;

// The lists are compared in order as well as by name, so moving a widget within a view's object
// tree can fail this test just as renaming it can. None of the views needs to be shown for it.
TEST_F(ToolWindowViewTest, TheViewsObjectNamesMatchTheirGoldenLists) {
    TForm080View Sobre(*DM);
    EXPECT_EQ(NomesDosObjetos(Sobre), QStringList({"Form080", "Image1", "Label1", "Label2", "Label3",
                                                   "Label4", "UrlLabel1", "UrlLabel2", "BitBtn1"}));
    TForm020View Historico;
    EXPECT_EQ(NomesDosObjetos(Historico), QStringList({"Form020", "Memo1", "BotaoFechar"}));
    TForm005View Atualizacao(*DM, nullptr, "");
    EXPECT_EQ(NomesDosObjetos(Atualizacao), QStringList({"Form005", "Label2", "Label1", "BotaoOK"}));
    TForm010View Configuracao(*DM, Modulo->Banco());
    EXPECT_EQ(
        NomesDosObjetos(Configuracao),
        QStringList({"Form010", "frRodape", "frMargem", "CheckRelat", "frArquivo", "frArquivoBotao", "Label1",
                     "Label2", "Image1", "frDestino3", "frDestino3Botao", "BotaoOK", "BotaoCancela"}));
    TForm090View Skin(*DM, Modulo->Banco());
    EXPECT_EQ(NomesDosObjetos(Skin), QStringList({"Form090", "ComboBox1", "BotaoOK", "BotaoFechar"}));
}

TEST_F(ToolWindowViewTest, TheAboutBoxShowsTheTitleAndItsLinksOpenThroughTheOpener) {
    std::vector<QString> Abertos;
    // The opener is shared by the whole program, so the previous one is kept and put back at the
    // end; the replacement refers to the local Abertos and must not outlive it.
    velqor::TLinkOpener Antes = velqor::SetLinkOpener([&](const QString& Alvo) { Abertos.push_back(Alvo); });
    {
        TForm080View Sobre(*DM);
        EXPECT_EQ(Sobre.windowTitle(), "Apresentação");
        EXPECT_EQ(Sobre.findChild<QLabel*>("Label1")->text(), "Quelmaro 3.3 - Jan/2023");
        EXPECT_EQ(Sobre.findChild<QLabel*>("Label3")->text(), "Requer resolução mínima de 1024x768");
        Sobre.show();
        // The folder's link has no URL: its caption opens.
        for (const char* Nome : {"UrlLabel1", "UrlLabel2"}) {
            auto* Link = Sobre.findChild<velqor::TUrlLabel*>(Nome);
            ASSERT_NE(Link, nullptr);
            // A point just inside the left edge and at half height, so that the click falls on the
            // label whatever its font makes of its size.
            const QPoint Ponto(3, Link->height() / 2);
            QMouseEvent Desce(QEvent::MouseButtonPress, Ponto, Link->mapToGlobal(Ponto), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent Sobe(QEvent::MouseButtonRelease, Ponto, Link->mapToGlobal(Ponto), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
            // The press and the release are sent as a pair, directly to the label, to make one
            // complete click.
            QApplication::sendEvent(Link, &Desce);
            QApplication::sendEvent(Link, &Sobe);
        }
        const QString Pasta = QString::fromStdString(folder.Path());
        // One entry for each link, in the order clicked: the first opens the program's folder
        // itself, the second its Help3 subfolder.
        EXPECT_EQ(Abertos, std::vector<QString>({Pasta, Pasta + "/Help3"}));
        Sobre.findChild<QPushButton*>("BitBtn1")->click();
        EXPECT_FALSE(Sobre.isVisible());
    }
    velqor::SetLinkOpener(std::move(Antes));
}

TEST_F(ToolWindowViewTest, TheHistoryIsReadOnlyAndEscCloses) {
    TForm020View Historico;
    EXPECT_EQ(Historico.windowTitle(), "Histórico das Últimas Versões do Quelmaro");
    auto* Memo1 = Historico.findChild<QPlainTextEdit*>("Memo1");
    EXPECT_TRUE(Memo1->isReadOnly());
    EXPECT_TRUE(Memo1->toPlainText().startsWith("Versão 3.3 - Jan/2023"));
    Historico.show();
    // The key goes straight to the dialog, so the result does not depend on which child has the
    // focus.
    QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&Historico, &Esc);
    EXPECT_FALSE(Historico.isVisible());
    // "Fechar" closes it too.
    Historico.show();
    auto* Fechar = Historico.findChild<QPushButton*>("BotaoFechar");
    ASSERT_NE(Fechar, nullptr);
    EXPECT_EQ(Fechar->text(), "Fechar");
    Fechar->click();
    EXPECT_FALSE(Historico.isVisible());
}

TEST_F(ToolWindowViewTest, TheStyleWindowListsTheStylesAndItsClosingStoresAndShowsTheChoice) {
    // The style belongs to the whole program, so the one active now is put back at the end for the
    // tests that follow.
    const QString Antes = EstiloAtivo();
    {
        TForm090View Skin(*DM, Modulo->Banco());
        EXPECT_EQ(Skin.windowTitle(), "Skin");
        auto* Combo = Skin.findChild<QComboBox*>("ComboBox1");
        QStringList Itens;
        for (int Indice = 0; Indice < Combo->count(); ++Indice)
            Itens << Combo->itemText(Indice);
        EXPECT_EQ(Itens, NomesEstilos());
        EXPECT_EQ(Combo->currentText(), "Slate Classico");
        // The change is made in the widget and read from the logic on the next line, which shows
        // that the binder carries it across.
        Combo->setCurrentText("Cyan Night");
        EXPECT_EQ(Skin.Logic().Texto(), "Cyan Night");
        // The window has to be visible before the click: its OnFecha accepts the dialog only while
        // it is shown, and only then does done() store and apply the choice.
        Skin.show();
        Skin.findChild<QPushButton*>("BotaoFechar")->click();
        EXPECT_FALSE(Skin.isVisible());
        EXPECT_EQ(EstiloAtivo(), "Cyan Night");
    }
    // A new form reads the name back from the table, after the dialog and its logic are gone.
    EXPECT_EQ(EstiloGravado(*DM, Modulo->Banco()), "Cyan Night");
    AplicaEstilo(Antes);
}

// The Sistema actions open their windows through the registry; each modal
// window is closed as soon as it shows.
TEST_F(ToolWindowViewTest, TheSistemaActionsOpenTheirWindows) {
    TJanelas Registro;
    RegistraFerramentas(Registro, Modulo->Banco());
    TForm000View Principal(*DM, Registro);
    const std::pair<const char*, const char*> Acoes[] = {{"SIS_Sobre", "Form080"},
                                                         {"SIS_Historico", "Form020"},
                                                         {"SIS_Atualiza", "Form005"},
                                                         {"SIS_Skin", "Form090"}};
    for (const auto& [Acao, Janela] : Acoes) {
        QString Aberta;
        // Execute() does not return while the modal window is open, so the timer is set beforehand
        // and fires in that window's own event loop. There it notes the window's name and closes
        // it, which lets Execute() return. If no window opens, Aberta stays empty and the
        // comparison fails.
        QTimer::singleShot(0, [&] {
            if (QWidget* Modal = QApplication::activeModalWidget()) {
                Aberta = Modal->objectName();
                Modal->close();
            }
        });
        Principal.Logic().Execute(Acao);
        EXPECT_EQ(Aberta, Janela) << Acao;
    }
}

TEST_F(ToolWindowViewTest, EachStyleOnTheMainWindowWithItsScreenshot) {
    // The loop leaves the last style of the list active, so the present one is kept to be restored
    // after it.
    const QString Antes = EstiloAtivo();
    TJanelas Registro;
    TForm000View Principal(*DM, Registro);
    Principal.resize(1024, 700);
    // Cleared before show(), so that the work attached to the window's first showing does not run
    // in this test.
    Principal.Logic().OnShow = nullptr;
    Principal.show();
    const QString Pasta = QUELMARO_BINARY_DIR "/screenshots";
    QDir().mkpath(Pasta);
    std::vector<QRgb> Fundos;
    for (int Indice = 0; Indice < NomesEstilos().size(); ++Indice) {
        const QString Nome = NomesEstilos()[Indice];
        // The time covers applying the style, handling the pending events and drawing the window
        // into an image, but not saving the file.
        const auto Inicio = std::chrono::steady_clock::now();
        ASSERT_TRUE(AplicaEstilo(Nome));
        // Lets the window handle the events that the change of style has queued before the picture
        // is taken.
        QApplication::processEvents();
        const QImage Imagem = Principal.grab().toImage();
        const auto Tempo = std::chrono::steady_clock::now() - Inicio;
        EXPECT_LT(Tempo, std::chrono::seconds(2)) << Nome.toStdString();
        // The index is padded to two digits so that the files sort in list order, and blanks are
        // dropped from the name: index 9, "Slate Classico", gives "style-09-SlateClassico.png".
        const QString Arquivo =
            Pasta + QString("/style-%1-%2.png").arg(Indice, 2, 10, QChar('0')).arg(QString(Nome).remove(' '));
        EXPECT_TRUE(Imagem.save(Arquivo)) << Arquivo.toStdString();
        // The ribbon's background, in the window's colour of the style.
        Fundos.push_back(Imagem.pixel(Imagem.width() - 5, 5));
    }
    AplicaEstilo(Antes);
    // The built-in styles differ from one another on screen.
    std::vector<QRgb> Embutidos(Fundos.begin() + 1, Fundos.end());
    // std::unique finds only equal neighbours, hence the sorting; it returns the end when no
    // colour occurs twice. The copy starts at the second entry because the first is the system
    // style, whose colour may match a built-in one.
    std::sort(Embutidos.begin(), Embutidos.end());
    EXPECT_EQ(std::unique(Embutidos.begin(), Embutidos.end()), Embutidos.end());
}

} // namespace
} // namespace quelmaro::testing
