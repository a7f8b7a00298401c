// Several tabs open at once, as a new user works, on a screen of 1024x768:
// a child process (this test executable again) installs the tables in a
// temporary folder with a row of each register, and starts Quelmaro under
// an Xvfb the test starts (xcb). Keys go where the program has its focus,
// as a keyboard's would; tabs are chosen by clicking them.
//
// One start runs every step: the fuellings' insert, browse and delete
// windows one after another within a time bound; then every record window
// opened from its action beside one other tab and again beside two, each
// checked ready when opened and again when its tab is chosen back (the
// focus on its first field or its list, its defaults, its lists filled);
// the registers' and users' insert windows take a name typed and saved with
// the keyboard alone (Enter through the fields, Enter on OK), the entries'
// insert windows a whole entry; "Altera" stays after Cancela and OK. Key
// steps are kept as screenshots in the build folder ("quelmaro-tabs-*.png").
// The parent then counts the rows stored and looks at the program's folder.
#include "app/install/install_tables.h"
#include "app/install/test_installed_tables.h"
#include "app/main_window/main_window.h"
#include "app/main_window/main_window_view.h"
#include "app/program/program_start.h"
#include "app/testing/test_xvfb.h"
#include "components/components_start.h"
#include "engine/support/test_temp_folder.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo_box.h"
#include "platform/ui/mdi_tab_set.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

namespace quelmaro::testing {
namespace {

const char* const ChildFolder = "QUELMARO_TABS_CHILD";

enum class TTipo { Inclusao, Lancamento, Lista, Alteracao };

// A record window by its action and window name. Nome: the name typed into
// an insert window (the parent looks for it in Tabela's Campo).
struct TJanela {
    const char* Acao;
    const char* Janela;
    TTipo Tipo;
    const char* Tabela = "";
    const char* Campo = "";
};

const TJanela Janelas[] = {
    {"CAD_TipoCombustivel_Inc", "Form100", TTipo::Inclusao, "T05_COMB", "T05_Combustivel"},
    {"CAD_TipoCombustivel_Alt", "Form102", TTipo::Alteracao},
    {"CAD_TipoCombustivel_Exc", "Form104", TTipo::Lista},
    {"CAD_TipoCombustivel_Con", "Form106", TTipo::Lista},
    {"CAD_TipoDespesa_Inc", "Form110", TTipo::Inclusao, "T06_DESP", "T06_Descricao"},
    {"CAD_TipoDespesa_Alt", "Form112", TTipo::Alteracao},
    {"CAD_TipoDespesa_Exc", "Form114", TTipo::Lista},
    {"CAD_TipoDespesa_Con", "Form116", TTipo::Lista},
    {"CAD_Veiculos_Inc", "Form120", TTipo::Inclusao, "T04_VEIC", "T04_Veiculo"},
    {"CAD_Veiculos_Alt", "Form122", TTipo::Alteracao},
    {"CAD_Veiculos_Exc", "Form124", TTipo::Lista},
    {"CAD_Veiculos_Con", "Form126", TTipo::Lista},
    {"CAD_Fornecedor_Inc", "Form130", TTipo::Inclusao, "T10_FORN", "T10_Fornecedor"},
    {"CAD_Fornecedor_Alt", "Form132", TTipo::Lista},
    {"CAD_Fornecedor_Exc", "Form134", TTipo::Lista},
    {"CAD_Fornecedor_Con", "Form136", TTipo::Lista},
    {"CAD_Equipamentos_Inc", "Form140", TTipo::Inclusao, "T04_VEIC", "T04_Veiculo"},
    {"CAD_Equipamentos_Alt", "Form142", TTipo::Alteracao},
    {"CAD_Equipamentos_Exc", "Form144", TTipo::Lista},
    {"CAD_Equipamentos_Con", "Form146", TTipo::Lista},
    {"LCT_Abastecimento_Inc", "Form200", TTipo::Lancamento, "T07_ABAS"},
    {"LCT_Abastecimento_Alt", "Form202", TTipo::Alteracao},
    {"LCT_Abastecimento_Exc", "Form204", TTipo::Lista},
    {"LCT_Abastecimento_Con", "Form206", TTipo::Lista},
    {"LCT_TrocaOleo_Inc", "Form210", TTipo::Lancamento, "T09_OLEO"},
    {"LCT_TrocaOleo_Alt", "Form212", TTipo::Alteracao},
    {"LCT_TrocaOleo_Exc", "Form214", TTipo::Lista},
    {"LCT_TrocaOleo_Con", "Form216", TTipo::Lista},
    {"LCT_OutrasDespesas_Inc", "Form220", TTipo::Lancamento, "T08_OUTR"},
    {"LCT_OutrasDespesas_Alt", "Form222", TTipo::Alteracao},
    {"LCT_OutrasDespesas_Exc", "Form224", TTipo::Lista},
    {"LCT_OutrasDespesas_Con", "Form226", TTipo::Lista},
    {"EQP_Abastecimento_Inc", "Form250", TTipo::Lancamento, "T07_ABAS"},
    {"EQP_Abastecimento_Alt", "Form252", TTipo::Alteracao},
    {"EQP_Abastecimento_Exc", "Form254", TTipo::Lista},
    {"EQP_Abastecimento_Con", "Form256", TTipo::Lista},
    {"EQP_TrocaOleo_Inc", "Form260", TTipo::Lancamento, "T09_OLEO"},
    {"EQP_TrocaOleo_Alt", "Form262", TTipo::Alteracao},
    {"EQP_TrocaOleo_Exc", "Form264", TTipo::Lista},
    {"EQP_TrocaOleo_Con", "Form266", TTipo::Lista},
    {"EQP_OutrasDespesas_Inc", "Form270", TTipo::Lancamento, "T08_OUTR"},
    {"EQP_OutrasDespesas_Alt", "Form272", TTipo::Alteracao},
    {"EQP_OutrasDespesas_Exc", "Form274", TTipo::Lista},
    {"EQP_OutrasDespesas_Con", "Form276", TTipo::Lista},
    {"FER_CadastraUsuario_Inc", "Form060", TTipo::Inclusao, "T01_USUA", "T01_Usuario"},
    {"FER_CadastraUsuario_Alt", "Form062", TTipo::Alteracao},
    {"FER_CadastraUsuario_Exc", "Form064", TTipo::Lista},
};

// The name typed into an insert window in a pass (1 or 2): letters only, so
// that every register takes it.
QString NomeDigitado(const TJanela& Janela, int Passagem) {
    return QStringLiteral("TAB%1 %2").arg(QString::fromLatin1(Janela.Janela).mid(4)).arg(Passagem);
}

// A key pressed and let go where the program has its focus, as a keyboard's
// would go (nowhere when no control has it).
void Tecla(int Key, const QString& Texto = {}, Qt::KeyboardModifiers Modificadores = Qt::NoModifier) {
    QWidget* Foco = QApplication::focusWidget();
    if (!Foco) return;
    QKeyEvent Aperta(QEvent::KeyPress, Key, Modificadores, Texto);
    QApplication::sendEvent(Foco, &Aperta);
    if (QWidget* Ainda = QApplication::focusWidget()) {
        QKeyEvent Solta(QEvent::KeyRelease, Key, Modificadores, Texto);
        QApplication::sendEvent(Ainda, &Solta);
    }
}

void Digita(const QString& Texto) {
    for (const QChar Letra : Texto) {
        const int Key = Letra.isDigit()    ? Qt::Key_0 + Letra.digitValue()
                        : Letra.isLetter() ? Qt::Key_A + (Letra.toUpper().unicode() - 'A')
                        : Letra == ','     ? Qt::Key_Comma
                                           : Qt::Key_Space;
        Tecla(Key, QString(Letra));
    }
}

void Clica(QWidget& Widget, QPoint Ponto) {
    const QPointF Tela = Widget.mapToGlobal(QPointF(Ponto));
    QMouseEvent Aperta(QEvent::MouseButtonPress, QPointF(Ponto), Tela, Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QMouseEvent Solta(QEvent::MouseButtonRelease, QPointF(Ponto), Tela, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&Widget, &Aperta);
    QApplication::sendEvent(&Widget, &Solta);
}

// The named control that has the focus: the focus widget or its nearest
// named ancestor (an inner widget of a spin box or a combo box has none of
// its own).
QString NomeFocado() {
    for (QWidget* Widget = QApplication::focusWidget(); Widget; Widget = Widget->parentWidget())
        if (!Widget->objectName().isEmpty() && !Widget->objectName().startsWith("qt_"))
            return Widget->objectName();
    return QStringLiteral("(none)");
}

// Whether the focus is in Janela.
bool FocoEm(QWidget& Janela) {
    QWidget* Foco = QApplication::focusWidget();
    return Foco && Janela.isAncestorOf(Foco);
}

// What the script runs: steps, each called on every tick until it answers
// true; a step not done within its time ends the journey.
struct TRoteiro {
    using TPasso = std::function<bool()>;
    std::deque<std::pair<QString, TPasso>> Passos;
    void operator()(QString Nome, TPasso Passo) { Passos.emplace_back(std::move(Nome), std::move(Passo)); }
};

TEST(TabsJourney, UnderXvfbEveryRecordWindowIsReadyBesideOtherTabs) {
    if (std::getenv(ChildFolder)) GTEST_SKIP() << "the child's part runs below";
    TXvfb Server("1024x768x24");
    if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    velqor::testing::TempFolder Folder;
    velqor::testing::TempFolder Runtime;
    const pid_t Child = StartChildTest(Server, ChildFolder, Folder.Path(), Runtime.Path(),
                                       "TabsJourney.ChildOpensTheWindowsBesideOthers");
    ASSERT_GE(Child, 0);
    // A window that starts another activation from its own never gets here.
    ASSERT_EQ(WaitForChild(Child, std::chrono::seconds(400)), 0);

    velqor::TComponentsStart Start;
    const auto Database = Connected(Folder.Path(), "Abas");
    for (const TJanela& Janela : Janelas) {
        if (Janela.Tipo != TTipo::Inclusao) continue;
        for (int Passagem : {1, 2}) {
            const std::string Nome = NomeDigitado(Janela, Passagem).toStdString();
            EXPECT_EQ(RunSql(*Database, std::string("Select * From ") + Janela.Tabela + " Where " +
                                            Janela.Campo + " = '" + Nome + "'"),
                      1)
                << Janela.Janela << " did not store " << Nome;
        }
    }
    // Each entry window saved one entry in each pass, beside the two made
    // before the start.
    for (const char* Tabela : {"T07_ABAS", "T08_OUTR", "T09_OLEO"})
        EXPECT_EQ(RunSql(*Database, std::string("Select * From ") + Tabela), 6) << Tabela;
    Database->Close();
    // The program's folder keeps its tables and the backups: no result of a
    // query stays behind.
    std::set<std::string> Sobras;
    for (const auto& Entrada : std::filesystem::directory_iterator(Folder.Path())) {
        const std::string Nome = Entrada.path().filename().string();
        const std::string Extensao = Entrada.path().extension().string();
        if (Entrada.is_directory() || Nome.rfind("T0", 0) == 0 || Nome.rfind("T1", 0) == 0 ||
            Extensao == ".lck")
            continue;
        Sobras.insert(Nome);
    }
    EXPECT_TRUE(Sobras.empty()) << *Sobras.begin();
}

TEST(TabsJourney, ChildOpensTheWindowsBesideOthers) {
    const char* Folder = std::getenv(ChildFolder);
    if (!Folder) GTEST_SKIP() << "runs only as the child of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    {
        std::vector<std::string> Linhas = {
            "Insert Into T05_COMB (T05_Combustivel, T05_Desativado) Values ('GASOLINA', False)",
            "Insert Into T06_DESP (T06_Descricao, T06_Desativado) Values ('PNEUS', False)",
            "Insert Into T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) Values ('GOL ABC1234', False, "
            "False)",
            "Insert Into T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) Values ('TRATOR MF 275', "
            "False, "
            "True)",
        };
        // An entry of each kind for the car and the tractor, today, so that
        // every list has a row.
        const std::string Hoje = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
        // A vehicle has one oil change a day: the one before the start is
        // of five days ago, the typed ones of one and two days ago.
        const std::string Cinco = QDate::currentDate().addDays(-5).toString("yyyy-MM-dd").toStdString();
        for (const std::string Veiculo : {"1", "2"}) {
            Linhas.push_back("Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, "
                             "T07_Km, T07_Litros, T07_Valor) Values (" +
                             Veiculo + ", 1, 1, '" + Hoje + "', 10, 40, 250)");
            Linhas.push_back("Insert Into T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, "
                             "T09_ProxTroca, T09_Valor) Values (" +
                             Veiculo + ", 1, '" + Cinco + "', 10, 20, 180)");
            Linhas.push_back("Insert Into T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, "
                             "T08_Km, T08_Valor) Values (" +
                             Veiculo + ", 1, 1, '" + Hoje + "', 10, 90)");
        }
        ASSERT_NO_FATAL_FAILURE(InstallWithRows(Folder, Linhas));
    }
    const QString Hoje = QDate::currentDate().toString("dd/MM/yyyy");
    const QString Ano = QString::number(QDate::currentDate().year());
    TForm000View* Principal = nullptr;
    QStringList Mensagens;
    QStringList Falhas;
    auto Janela = [&](const char* Nome) { return Principal->findChild<QWidget*>(Nome); };
    auto Abas = [&] { return Principal->TabSet(); };
    TRoteiro Roteiro;

    // Opens a window from its action.
    auto Abre = [&](const TJanela& Caso) {
        Roteiro(QStringLiteral("open %1").arg(Caso.Janela), [&, Caso] {
            if (auto* Acao = Principal->findChild<QAction*>(Caso.Acao)) {
                QTimer::singleShot(0, Acao, &QAction::trigger);
            } else {
                Falhas << QStringLiteral("%1: no action").arg(Caso.Acao);
            }
            return true;
        });
    };
    // Chooses a window's tab with the mouse; Outra: the tab before it
    // instead (or the one after), when there is one.
    auto Escolhe = [&](const char* Nome, bool Outra) {
        Roteiro(QStringLiteral("choose %1%2").arg(Outra ? "beside " : "", Nome), [&, Nome, Outra] {
            QWidget* Alvo = Janela(Nome);
            if (!Alvo) return false;
            for (int I = 0; I < Abas()->Count(); ++I)
                if (Abas()->Window(I)->widget() == Alvo) {
                    const int Indice = !Outra ? I : I > 0 ? I - 1 : I + 1;
                    if (Indice >= Abas()->Count()) return true;
                    QTabBar* Barra = Abas()->TabBar();
                    QTimer::singleShot(0, Barra,
                                       [Barra, Indice] { Clica(*Barra, Barra->tabRect(Indice).center()); });
                    return true;
                }
            return false;
        });
    };
    // Closes the tabs from the first until Restam are left.
    auto DeixaAbas = [&](int Restam) {
        Roteiro(QStringLiteral("leave %1 tabs").arg(Restam), [&, Restam] {
            if (Abas()->Count() <= Restam) return true;
            QTimer::singleShot(0, Abas(), [&] { Abas()->CloseTab(0); });
            return false;
        });
    };
    // Waits until the window is the active tab and ready; Quando names the
    // moment in the failures.
    auto Pronta = [&](const TJanela& Caso, const QString& Quando) {
        auto Inicio = std::make_shared<QElapsedTimer>();
        Roteiro(QStringLiteral("%1 ready %2").arg(Caso.Janela, Quando), [&, Caso, Quando, Inicio] {
            if (!Inicio->isValid()) Inicio->start();
            QWidget* Alvo = Janela(Caso.Janela);
            QStringList Problemas;
            if (!Alvo) {
                Problemas << "not open";
            } else {
                if (Principal->Area()->activeSubWindow() == nullptr ||
                    Principal->Area()->activeSubWindow()->widget() != Alvo)
                    Problemas << "not the active window";
                if (!FocoEm(*Alvo)) Problemas << QStringLiteral("the focus on %1").arg(NomeFocado());
                auto Texto = [&](const char* Nome) {
                    auto* Edit = Alvo->findChild<QWidget*>(Nome);
                    auto* Linha = Edit ? (qobject_cast<QLineEdit*>(Edit) ? qobject_cast<QLineEdit*>(Edit)
                                                                         : Edit->findChild<QLineEdit*>())
                                       : nullptr;
                    return Linha ? Linha->text() : QStringLiteral("(no edit)");
                };
                switch (Caso.Tipo) {
                case TTipo::Inclusao:
                    if (NomeFocado() != "frNome")
                        Problemas << QStringLiteral("the focus on %1").arg(NomeFocado());
                    if (QString(Caso.Janela) == "Form120" && Texto("T04_ANO") != Ano)
                        Problemas << "Ano " + Texto("T04_ANO");
                    if (QString(Caso.Janela) == "Form120" && Texto("T04_MODELO") != Ano)
                        Problemas << "Modelo " + Texto("T04_MODELO");
                    break;
                case TTipo::Lancamento: {
                    if (NomeFocado() != "T04_NUMVEICULO")
                        Problemas << QStringLiteral("the focus on %1").arg(NomeFocado());
                    bool Data = false;
                    for (auto* Edit : Alvo->findChildren<QWidget*>())
                        if (Edit->objectName().endsWith("_DATA") && Edit->isVisible() &&
                            Texto(qPrintable(Edit->objectName())) == Hoje)
                            Data = true;
                    if (!Data) Problemas << "no date of today";
                    for (auto* Combo : Alvo->findChildren<velqor::TDBLookupComboBox*>())
                        if (Combo->isVisible() && Combo->count() == 0)
                            Problemas << QStringLiteral("%1 empty").arg(Combo->objectName());
                    break;
                }
                case TTipo::Lista:
                case TTipo::Alteracao: {
                    auto* Grade = Alvo->findChild<velqor::TDBGrid*>("DBGrid1");
                    const bool Filtrar = QString(Caso.Janela).startsWith("Form13");
                    if (!Filtrar && (!Grade || !Grade->isVisible() || Grade->model()->rowCount() == 0))
                        Problemas << "no list";
                    if (Caso.Tipo == TTipo::Alteracao) {
                        auto* Altera = Alvo->findChild<QAbstractButton*>("BotaoAltera");
                        if (!Altera || !Altera->isVisible()) Problemas << "no Altera";
                    }
                    break;
                }
                }
            }
            if (Problemas.isEmpty()) return true;
            if (Inicio->elapsed() < 10'000) return false;
            Falhas << QStringLiteral("%1 %2: %3").arg(Caso.Janela, Quando, Problemas.join(", "));
            return true;
        });
    };
    // Types text where the focus is.
    auto Escreve = [&](std::function<QString()> Texto) {
        Roteiro("type", [&, Texto] {
            Digita(Texto());
            return true;
        });
    };
    // Presses Enter until the focus is on the window's OK button (at most
    // Vezes times), then Enter on it; the message that follows is read.
    auto AteOK = [&](const TJanela& Caso, int Vezes, int Passagem) {
        auto Feitas = std::make_shared<int>(0);
        Roteiro(QStringLiteral("%1 Enter to OK").arg(Caso.Janela), [&, Caso, Vezes, Passagem, Feitas] {
            QWidget* Alvo = Janela(Caso.Janela);
            if (!Alvo) return true;
            if (NomeFocado() == "BotaoOK") {
                QTimer::singleShot(0, [] { Tecla(Qt::Key_Return); });
                return true;
            }
            if (++*Feitas > Vezes) {
                Falhas << QStringLiteral("%1: Enter never reached OK (focus on %2)")
                              .arg(Caso.Janela, NomeFocado());
                return true;
            }
            // An empty lookup takes its first row, an empty number a value.
            if (auto* Combo = qobject_cast<velqor::TDBLookupComboBox*>(QApplication::focusWidget());
                Combo && Combo->currentIndex() < 0)
                Tecla(Qt::Key_Down);
            if (NomeFocado().endsWith("_DATA") && QString(Caso.Tabela) == "T09_OLEO") {
                Tecla(Qt::Key_A, {}, Qt::ControlModifier);
                Digita(QDate::currentDate().addDays(-Passagem).toString("ddMMyyyy"));
            }
            if (QString Nome = NomeFocado(); Nome.endsWith("_KM") || Nome.endsWith("_HORIMETRO") ||
                                             Nome.endsWith("_LITROS") || Nome.endsWith("_VALOR") ||
                                             Nome.endsWith("_PROXTROCA") || Nome == "T01_SENHA") {
                Tecla(Qt::Key_A, {}, Qt::ControlModifier);
                Digita(Nome == "T01_SENHA" ? QStringLiteral("SENHA")
                                           : QString::number(1000 * Passagem + 10 * *Feitas));
            }
            Tecla(Qt::Key_Return);
            return false;
        });
    };
    auto Espera = [&](const QString& Texto) {
        Roteiro(QStringLiteral("message %1").arg(Texto), [&, Texto] {
            // The users' window asks on after its success. Any other
            // message (the day's backup's aside) is a refused save.
            bool Outra = false;
            for (qsizetype I = 0; I < Mensagens.size(); ++I) {
                if (Mensagens[I].startsWith(Texto)) {
                    Mensagens.remove(I);
                    return true;
                }
                Outra = Outra || !Mensagens[I].startsWith("Backup");
            }
            if (!Outra) return false;
            Falhas << QStringLiteral("not saved: %1 (focus on %2)").arg(Mensagens.join(" | "), NomeFocado());
            Mensagens.clear();
            return true;
        });
    };
    // Keeps the screen (build folder, "quelmaro-tabs-<Nome>.png").
    auto Foto = [&](const QString& Nome) {
        Roteiro("screenshot " + Nome, [&, Nome] {
            if (!SaveScreenshot(*Principal,
                                QStringLiteral(QUELMARO_BINARY_DIR "/quelmaro-tabs-%1.png").arg(Nome)))
                Falhas << "no screenshot " + Nome;
            return true;
        });
    };
    auto Botao = [&](const char* Nome, const char* Controle) {
        Roteiro(QStringLiteral("%1 %2").arg(Nome, Controle), [&, Nome, Controle] {
            auto* Alvo = Janela(Nome) ? Janela(Nome)->findChild<QAbstractButton*>(Controle) : nullptr;
            if (!Alvo || !Alvo->isVisible()) return false;
            QTimer::singleShot(0, Alvo, [Alvo] { Alvo->click(); });
            return true;
        });
    };

    // The three fuelling windows, one after another.
    for (const char* Nome : {"Form200", "Form206", "Form204"})
        for (const TJanela& Caso : Janelas)
            if (QString(Caso.Janela) == Nome) {
                Abre(Caso);
                Pronta(Caso, "as a fuelling window beside others");
                Foto(QStringLiteral("fuellings-%1").arg(Caso.Janela));
            }
    // A program caught in its windows' activations runs no step: the time
    // bound of the three windows is kept from another thread.
    std::atomic<bool> TresProntas = false;
    Roteiro("three fuelling windows ready", [&] {
        TresProntas = true;
        return true;
    });
    std::thread Vigia([&TresProntas] {
        for (int Decimo = 0; Decimo < 900 && !TresProntas; ++Decimo)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (TresProntas) return;
        std::fprintf(stderr, "the three fuelling windows were not ready within 90 s\n");
        _exit(3);
    });
    // Every window beside one other tab, then beside two.
    for (int Passagem : {1, 2}) {
        for (size_t I = 0; I < std::size(Janelas); ++I) {
            const TJanela& Caso = Janelas[I];
            DeixaAbas(Passagem);
            Abre(Caso);
            const QString Quando = QStringLiteral("as tab %1").arg(Passagem + 1);
            Pronta(Caso, Quando);
            if (Passagem == 2 && Caso.Tipo != TTipo::Lista) Foto(Caso.Janela);
            // Back to it from the tab before.
            Escolhe(Caso.Janela, true);
            Escolhe(Caso.Janela, false);
            Pronta(Caso, Quando + " chosen again");
            if (Caso.Tipo == TTipo::Inclusao) {
                Escreve([Caso, Passagem] { return NomeDigitado(Caso, Passagem); });
                if (Passagem == 2) Foto(QStringLiteral("%1-typed").arg(Caso.Janela));
                AteOK(Caso, 25, Passagem);
                Espera(QStringLiteral("Inclusão efetuada com sucesso."));
                Pronta(Caso, Quando + " after a save");
            } else if (Caso.Tipo == TTipo::Lancamento) {
                AteOK(Caso, 25, Passagem);
                Espera(QStringLiteral("Inclusão efetuada com sucesso."));
                Pronta(Caso, Quando + " after a save");
            } else if (Caso.Tipo == TTipo::Alteracao) {
                for (const char* Fim : {"BotaoCancela", "BotaoOK"}) {
                    Botao(Caso.Janela, "BotaoAltera");
                    Botao(Caso.Janela, Fim);
                    Pronta(Caso, Quando + " after Altera and " + Fim);
                    if (Passagem == 2) Foto(QStringLiteral("%1-%2").arg(Caso.Janela, Fim));
                }
            }
        }
    }
    DeixaAbas(0);

    QElapsedTimer Relogio;
    Relogio.start();
    QElapsedTimer NoPasso;
    NoPasso.start();
    QTimer Tique;
    QObject::connect(&Tique, &QTimer::timeout, [&] {
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            if (auto* Caixa = qobject_cast<QMessageBox*>(Modal)) Mensagens << Caixa->text();
            Modal->close();
            return;
        }
        // The start is over once the first activation made the day's backup.
        if (!Principal || !Principal->Logic().vFlag) return;
        if (Roteiro.Passos.empty()) {
            Tique.stop();
            if (auto* Sair = Principal->findChild<QToolButton*>("MenuBotaoSair"))
                QTimer::singleShot(0, Sair, [Sair] { Sair->click(); });
            return;
        }
        auto& [Nome, Passo] = Roteiro.Passos.front();
        if (Passo()) {
            Roteiro.Passos.pop_front();
            NoPasso.restart();
        } else if (NoPasso.elapsed() > 20'000) {
            ADD_FAILURE() << "the journey stopped at " << Nome.toStdString() << " (focus on "
                          << NomeFocado().toStdString()
                          << "); messages: " << Mensagens.join(" | ").toStdString()
                          << "; failures: " << Falhas.join("\n").toStdString();
            Tique.stop();
            QCoreApplication::exit(2);
        }
    });
    Tique.start(50);
    struct TFimDaVigia {
        std::atomic<bool>& Pronto;
        std::thread& Vigia;
        ~TFimDaVigia() {
            Pronto = true;
            Vigia.join();
        }
    } FimDaVigia{TresProntas, Vigia};
    const int Code = ExecutaPrograma(
        {Folder, QString(Folder) + "/quelmaro", [&](TForm000View& Tela) { Principal = &Tela; }, {}});
    EXPECT_EQ(Code, 0);
    EXPECT_TRUE(Roteiro.Passos.empty());
    EXPECT_TRUE(Falhas.isEmpty()) << Falhas.join("\n").toStdString();
    std::cout << "journey took " << Relogio.elapsed() << " ms\n";
}

} // namespace
} // namespace quelmaro::testing
