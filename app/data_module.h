#pragma once
// The application's data module: the services the program hands in, the
// database behind the main window, the program's message box (MyMessage)
// and the public fields that the windows share: whether the program is in
// normal use, the logged-in user, the version texts and the settings read at
// start.

#include "app/dm_services.h"
#include "app/form_logic.h"
#include "app/main_window_data.h"
#include "platform/ui/message_dialog.h"

#include <QString>

#include <cstdint>

namespace quelmaro {

class TDM {
  public:
    TDM(TDMServices Services, IDadosPrincipal& Dados);
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    const TDMServices& Services() const { return FServices; }
    IDadosPrincipal& Dados() { return FDados; }

    // Shows vMsg in the program's message dialog with the button OK when
    // vBotao reads "OK" in any case, else Yes and No, and answers the modal
    // result. Meanwhile vForm (may be null) is translucent and its
    // activation handler detached, so that its reactivation when the dialog
    // closes does not run its activation work again.
    int MyMessage(const QString& vMsg, const QString& vBotao, velqor::TMessageType vIcone,
                  TFormulario* vForm);

    // True while the main window is in normal use; False while a backup, a
    // restore or a reindex runs and while the program closes.
    bool vProgramaAberto = true;
    bool vCheckRelat = false;
    int32_t vMargemSuperior = 0;
    int32_t vConsulta = 0;
    int32_t vNumUsuario = 0;
    QString vUsuario;
    QString vSenha;
    // "S" once a user has logged in through the login window.
    QString vLogado;
    QString vRodape;
    QString vCabecalho;
    QString vVersao;
    QString vDataVersao;
    QString vArqFoto;
    QString vPastaAlternat;

  private:
    TDMServices FServices;
    IDadosPrincipal& FDados;
};

} // namespace quelmaro
