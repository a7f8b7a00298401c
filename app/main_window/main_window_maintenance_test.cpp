// The main window's maintenance hooks: the upgrade (its failure swallowed)
// and the weekly job before the login or about box, the day's backup at the
// first activation only, and the tool windows registered with the day's
// backup name and the ten tables to restore.

#include "app/main_window/main_window.h"
#include "app/maintenance/backup_window.h"
#include "app/maintenance/maintenance_windows.h"
#include "app/maintenance/restore_window.h"
#include "app/testing/test_main_window.h"

#include <QWidget>

#include <memory>
#include <stdexcept>

namespace quelmaro::testing {
namespace {

// Writes each maintenance call into a list owned by the fixture, so that the order can be compared
// as a whole. The upgrade is noted before it throws, which leaves a trace of the failed attempt
// too.
class TManutencaoFalsa : public IManutencaoPrincipal {
  public:
    explicit TManutencaoFalsa(std::vector<QString>& Passos) : FPassos(Passos) {}
    void NovosCampos() override {
        FPassos.push_back("upgrade");
        if (FalhaNoUpgrade) throw std::runtime_error("upgrade falhou");
    }
    void TarefaSemanal() override { FPassos.push_back("weekly"); }
    void BackupDoDia(const QString& Nome) override { FPassos.push_back("backup " + Nome); }

    bool FalhaNoUpgrade = false;

  private:
    std::vector<QString>& FPassos;
};

class MaintenanceHooksTest : public MainWindowTest {
  protected:
    MaintenanceHooksTest() : DM(Services(), Dados), Form(DM, Janelas), Manutencao(Passos) {
        // With no other window known, the about box is the one dialog FormShow can open.
        Janelas.Existentes = {"TForm080"};
        // Dialogs go into the same list as the maintenance steps, which is what makes their
        // relative order visible.
        Janelas.DuranteModal = [this] { Passos.push_back("modal " + Janelas.Modais.back()); };
        Form.SetManutencao(&Manutencao);
    }

    TDM DM;
    TForm000 Form;
    // Declared before Manutencao, which keeps a reference to it.
    std::vector<QString> Passos;
    TManutencaoFalsa Manutencao;
};

TEST_F(MaintenanceHooksTest,
       TheFirstShowingUpgradesAndRunsTheWeeklyJobBeforeTheAboutBoxEvenWhenTheUpgradeFails) {
    for (const bool Falha : {false, true}) {
        SCOPED_TRACE(Falha);
        Passos.clear();
        Manutencao.FalhaNoUpgrade = Falha;
        // Called directly and twice on one form: unlike FormActivate, FormShow has no guard
        // against running again.
        Form.FormShow();
        EXPECT_EQ(Passos, (std::vector<QString>{"upgrade", "weekly", "modal TForm080"}));
    }
}

TEST_F(MaintenanceHooksTest, TheFirstActivationAloneMakesTheDaysBackupBeforeTheOverlayIsOn) {
    Form.FormCreate();
    Form.Show();
    // Drops the steps recorded by the showing, so that what remains comes from the two
    // activations. The second adds nothing because vFlag is already true.
    Passos.clear();
    Form.Activate();
    Form.Activate();
    EXPECT_EQ(Passos, std::vector<QString>{"backup z3OV-2023-01-05.bkp"});
    EXPECT_TRUE(Form.vFlag);
}

TEST_F(MaintenanceHooksTest, TheToolWindowsComeWithTheDaysNameAndTheTenTables) {
    TJanelas Registro;
    RegistraManutencao(Registro);
    for (const char* Classe : {"TForm015", "TForm016", "TForm040"})
        EXPECT_NE(Registro.Procura(Classe), nullptr) << Classe;
    // Created without a parent, so the unique_ptr is the sole owner and deletes the window.
    std::unique_ptr<QWidget> Backup((*Registro.Procura("TForm015"))(DM, nullptr));
    // The cast relies on the class name "TForm015" being registered with a factory for
    // TForm015View.
    EXPECT_EQ(static_cast<TForm015View*>(Backup.get())->Logic().Controls["frDestino2"].Text(),
              "z3OV-2023-01-05.bkp");
    std::unique_ptr<QWidget> Restore((*Registro.Procura("TForm016"))(DM, nullptr));
    EXPECT_EQ(static_cast<TForm016View*>(Restore.get())->Logic().vListaTabelas(),
              (std::vector<std::string>{"T01_USUA.dat", "T02_ACES.dat", "T03_CONF.dat", "T04_VEIC.dat",
                                        "T05_COMB.dat", "T06_DESP.dat", "T07_ABAS.dat", "T08_OUTR.dat",
                                        "T09_OLEO.dat", "T10_FORN.dat"}));
}

} // namespace
} // namespace quelmaro::testing
