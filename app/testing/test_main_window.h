/*
 * Lets main window logic run with no real tabs and no program started. A test sets the public
 * fields that serve as answers or failure switches, runs the logic, then reads the fields the
 * fakes and service callbacks filled in. Each test gets a new fixture, so nothing recorded carries
 * over to the next.
 */
#pragma once
// Test support for the main window: its data and its windows as fakes that
// record what the logic asked, services that record what it used, and a
// fixture with the components started, holding a data module over them
// with the message recorder in place.

#include "app/data/data_module.h"
#include "app/data/main_window_data.h"
#include "app/main_window/main_window_windows.h"
#include "components/components_start.h"
#include "engine/support/test_temp_folder.h"
#include "platform/ui/test_message_recorder.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

namespace quelmaro::testing {

class TDadosFalsos : public IDadosPrincipal {
  public:
    void AbreBanco(const QString& Pasta) override { BancoAberto = Pasta; }
    void FechaBanco() override {
        // Set before the throw, so a test can tell that closing was attempted even when it fails.
        BancoFechado = true;
        if (FalhaAoFechar) throw std::runtime_error("falha ao fechar o banco");
    }
    TConfiguracao LeConfiguracao() override { return Configuracao; }
    std::vector<QString> AcoesNegadas(int32_t NumUsuario) override {
        UsuarioConsultado = NumUsuario;
        return Negadas;
    }

    TConfiguracao Configuracao;
    std::vector<QString> Negadas;
    QString BancoAberto;
    bool BancoFechado = false;
    bool FalhaAoFechar = false;
    // Stays -1 until denied actions are asked for, which tells "not asked" from a query for user
    // 0.
    int32_t UsuarioConsultado = -1;
};

// Tabs as captions; the windows the program "has" are the classes in
// Existentes.
class TJanelasFalsas : public IJanelasPrincipal {
  public:
    int ContaAbas() const override { return static_cast<int>(Abas.size()); }
    // A bad index throws out_of_range; a negative one becomes a huge size_t and throws as well.
    QString CaptionAba(int Indice) const override { return Abas.at(static_cast<size_t>(Indice)); }
    void AtivaAba(int Indice) override { Ativa = Indice; }
    bool FechaAbas() override {
        // The failure switch wins over the refusal, and both leave the tabs and the active index
        // untouched.
        if (FalhaAoFecharAbas) throw std::runtime_error("falha ao fechar as abas");
        if (AbasRecusam) return false;
        Abas.clear();
        Ativa = -1;
        return true;
    }
    bool ExisteJanela(const QString& Classe) const override { return Existentes.count(Classe) > 0; }
    void AbreEmAba(const QString& Classe, const QString& Caption) override {
        Criadas.push_back(Classe);
        Abas.push_back(Caption);
        // The new tab is the last one: with two already open, the third gets index 2.
        Ativa = ContaAbas() - 1;
    }
    void AbreModal(const QString& Classe) override {
        Modais.push_back(Classe);
        // Runs while the modal call is still in progress, with the class already recorded; without
        // a callback the window counts as closed at once.
        if (DuranteModal) DuranteModal();
    }

    std::set<QString> Existentes;
    std::vector<QString> Abas;
    int Ativa = -1;
    std::vector<QString> Criadas;
    std::vector<QString> Modais;
    std::function<void()> DuranteModal;
    bool AbasRecusam = false;
    bool FalhaAoFecharAbas = false;
};

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() : Dialog(Recorder) {}

    // The callbacks capture the fixture, so the result must not outlive it.
    TDMServices Services() {
        TDMServices Result;
        Result.Now = [] { return QDateTime(QDate(2023, 1, 5), QTime(9, 30)); };
        Result.ProgramFolder = QString::fromStdString(Folder.Path());
        Result.ProgramFile = Result.ProgramFolder + "/quelmaro";
        Result.InstanceLockFile = Result.ProgramFolder + "/MarvistoQuelmaro3.OnlyOne";
        Result.StartProgram = [this](const QString& Programa, const QStringList& Argumentos) {
            // The separator is added even without arguments, so a bare "prog" is recorded as "prog
            // " with a trailing space.
            Iniciados.push_back(Programa + " " + Argumentos.join(' '));
            return true;
        };
        // Read at each call, so a test may change Tela after the services are handed over.
        Result.ScreenSize = [this] { return Tela; };
        Result.Terminate = [this] { ++Terminados; };
        Result.CreateShortcut = [this](const QString& Nome) { Atalhos.push_back(Nome); };
        return Result;
    }

    // Declared first so the components start before the other members are built and stop after
    // they are gone.
    velqor::TComponentsStart Start;
    velqor::testing::TempFolder Folder;
    velqor::TMessageRecorder Recorder;
    // Must follow Recorder, which its constructor receives.
    velqor::TScopedMessageDialog Dialog;
    TDadosFalsos Dados;
    TJanelasFalsas Janelas;
    QSize Tela{1280, 1024};
    std::vector<QString> Iniciados;
    std::vector<QString> Atalhos;
    int Terminados = 0;
};

} // namespace quelmaro::testing
