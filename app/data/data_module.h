#pragma once
// The application's data module: the services the program hands in, its
// database components (the session Session1, the database Database1 in the
// program's folder, the settings table T03_Config, the scratch queries
// Query0 to Query2 and the lookup lists behind the record windows' combos),
// the program's message box (MyMessage), the filling of lookup combos, the
// opening of a client dataset on an SQL text, and the public fields that
// the windows share: whether the program is in normal use and the version
// texts; and the two records the windows share, each changed through its
// own writers: the settings and the logged-in user's session.
//
// Every dataset of the module, and every one a window makes, is bound to
// Session1 (by its SessionName, which the module makes unique to it) and to
// the database "Database1". Needs the components started
// (velqor::TComponentsStart).

#include "app/data/dm_services.h"
#include "app/data/main_window_data.h"
#include "app/data/user_session.h"
#include "app/forms/form_logic.h"
#include "platform/data/dataset.h"
#include "platform/ui/message_dialog.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace velqor {
class TClientDataSet;
class TComponent;
class TDataSource;
class TDBLookupCombo;
class TMemoryDataSet;
class TVELQORDatabase;
class TVELQORQuery;
class TVELQORSession;
class TVELQORTable;
} // namespace velqor

namespace quelmaro {

class TDM {
  public:
    // The module with the main window's data on its own components.
    explicit TDM(TDMServices Services);
    // The module with the main window's data from elsewhere (tests).
    TDM(TDMServices Services, IDadosPrincipal& Dados);
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    const TDMServices& Services() const { return FServices; }
    IDadosPrincipal& Dados() { return *FDados; }

    // Shows vMsg in the program's message dialog with the button OK when
    // vBotao reads "OK" in any case, else Yes and No, and answers the modal
    // result. Meanwhile vForm (may be null) is translucent and its
    // activation handler detached, so that its reactivation when the dialog
    // closes does not run its activation work again.
    int MyMessage(const QString& vMsg, const QString& vBotao, velqor::TMessageType vIcone,
                  TFormulario* vForm);

    // Fills the lookup list of the register vTabela ("T10_FORN", "T05_COMB",
    // "T06_DESP", "T04_VEIC", "T04_EQUI" or "T04_TUDO") from Query0 and
    // points vDBlookup at it, showing the register's name field: the active
    // rows for an insert window (vOpcao "Inclusão"), all rows otherwise;
    // "T04_TUDO" lists every vehicle and equipment either way. Deleted rows
    // are never listed. Any other table does nothing. An engine failure
    // propagates.
    void PreencheDBlookup(velqor::TDBLookupCombo& vDBlookup, const QString& vTabela, const QString& vOpcao);

    // Opens vClientDS, in its own order, on vSQL (engine text) through its
    // provider, with the hourglass meanwhile; with vPosicionaPonteiro it
    // returns to vPonteiroDM when that row is in the new set. Answers
    // whether it opened; never raises and never speaks.
    bool AbreTabela(velqor::TClientDataSet& vClientDS, const std::string& vSQL, bool vPosicionaPonteiro);

    // Checks the period of the date edits named vData1 and vData2 of
    // vForm: both filled in, the first not after the second. A failure
    // shows its message, focuses the edit concerned and answers false.
    bool ValidaPeriodo(TFormulario& vForm, const QString& vData1, const QString& vData2);

    // The settings row as the program holds it: read by the main window at
    // start, replaced by the settings window once it has written the row.
    const TConfiguracao& Configuracao() const { return FConfiguracao; }
    void SubstituiConfiguracao(TConfiguracao Nova) { FConfiguracao = std::move(Nova); }

    // The logged-in user, changed only through its own writers.
    TSessaoUsuario& Sessao() { return FSessao; }
    const TSessaoUsuario& Sessao() const { return FSessao; }

    // The components, named as the windows know them; owned by the module.
    velqor::TVELQORSession* Session1 = nullptr;
    velqor::TVELQORDatabase* Database1 = nullptr;
    velqor::TVELQORTable* T03_Config = nullptr;
    velqor::TDataSource* DSconfig = nullptr;
    velqor::TVELQORQuery* Query0 = nullptr;
    velqor::TDataSource* DSquery0 = nullptr;
    velqor::TVELQORQuery* Query1 = nullptr;
    velqor::TVELQORQuery* Query2 = nullptr;
    // Suppliers, fuel types, expense types, vehicles and equipment: the
    // active ones (_Inc, for the insert windows) and all (_Alt); and
    // vehicles and equipment together (_ALL).
    velqor::TMemoryDataSet* MemDataLook01_Inc = nullptr;
    velqor::TMemoryDataSet* MemDataLook01_Alt = nullptr;
    velqor::TMemoryDataSet* MemDataLook02_Inc = nullptr;
    velqor::TMemoryDataSet* MemDataLook02_Alt = nullptr;
    velqor::TMemoryDataSet* MemDataLook03_Inc = nullptr;
    velqor::TMemoryDataSet* MemDataLook03_Alt = nullptr;
    velqor::TMemoryDataSet* MemDataLook04_Inc = nullptr;
    velqor::TMemoryDataSet* MemDataLook04_Alt = nullptr;
    velqor::TMemoryDataSet* MemDataLook11_Inc = nullptr;
    velqor::TMemoryDataSet* MemDataLook11_Alt = nullptr;
    velqor::TMemoryDataSet* MemDataLook04_ALL = nullptr;
    velqor::TDataSource* DataSourceLook01_Inc = nullptr;
    velqor::TDataSource* DataSourceLook01_Alt = nullptr;
    velqor::TDataSource* DataSourceLook02_Inc = nullptr;
    velqor::TDataSource* DataSourceLook02_Alt = nullptr;
    velqor::TDataSource* DataSourceLook03_Inc = nullptr;
    velqor::TDataSource* DataSourceLook03_Alt = nullptr;
    velqor::TDataSource* DataSourceLook04_Inc = nullptr;
    velqor::TDataSource* DataSourceLook04_Alt = nullptr;
    velqor::TDataSource* DataSourceLook11_Inc = nullptr;
    velqor::TDataSource* DataSourceLook11_Alt = nullptr;
    velqor::TDataSource* DataSourceLook04_ALL = nullptr;

    // True while the main window is in normal use; False while a backup, a
    // restore or a reindex runs and while the program closes.
    bool vProgramaAberto = true;
    QString vCabecalho;
    QString vVersao;
    QString vDataVersao;
    // A row that AbreTabela may return to.
    velqor::TBookmark vPonteiroDM;

  private:
    void CreateComponents();
    void GiveTheEngineLargerCaches();

    TDMServices FServices;
    // Owns the components.
    std::unique_ptr<velqor::TComponent> FModule;
    std::unique_ptr<IDadosPrincipal> FOwnData;
    IDadosPrincipal* FDados = nullptr;
    TConfiguracao FConfiguracao;
    TSessaoUsuario FSessao;
};

} // namespace quelmaro
