/*
 * Keeps the services and the database interface for the windows and shows their messages. Dados is
 * held by reference, so it must outlive the module.
 */
#include "app/data_module.h"

#include <utility>

namespace quelmaro {

TDM::TDM(TDMServices Services, IDadosPrincipal& Dados) : FServices(std::move(Services)), FDados(Dados) {}

int TDM::MyMessage(const QString& vMsg, const QString& vBotao, velqor::TMessageType vIcone,
                   TFormulario* vForm) {
    std::function<void()> Activate;
    if (vForm) {
        Activate = std::move(vForm->OnActivate);
        // A moved-from std::function has no specified content, so the handler is emptied
        // explicitly.
        vForm->OnActivate = nullptr;
        vForm->SetAlphaBlend(true);
    }
    // Whatever the dialog does, the window gets its look and its handler back.
    struct TRestore {
        TFormulario* Form;
        std::function<void()>& Activate;
        ~TRestore() {
            if (!Form) return;
            Form->SetAlphaBlend(false);
            Form->OnActivate = std::move(Activate);
        }
    } Restore{vForm, Activate};
    // Restore's destructor runs after the answer is taken, and also if the dialog throws.
    return velqor::ShowMessage(vMsg, velqor::MessageButtonsFromText(vBotao), vIcone);
}

} // namespace quelmaro
