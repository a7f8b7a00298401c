#pragma once
// What every window's logic class has in common: the states of its
// controls, its show and activate handlers (a window may detach them, and
// MyMessage does for as long as a message shows), and its translucency.
// The view calls Show and Activate from its own events and follows the
// translucency through the listener it sets.

#include "platform/ui/control_state.h"

#include <QScopedValueRollback>

#include <functional>

namespace quelmaro {

class TFormulario {
  public:
    virtual ~TFormulario() = default;

    velqor::TControlStates Controls;
    std::function<void()> OnShow;
    std::function<void()> OnActivate;

    // Run the handlers attached now, if any. An activation asked for while
    // one runs (its work let the window become active again) is skipped:
    // one activation never starts another of the same window.
    void Show() {
        if (OnShow) OnShow();
    }
    void Activate() {
        if (!OnActivate || FAtivando) return;
        const QScopedValueRollback<bool> Ativando(FAtivando, true);
        OnActivate();
    }

    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool Value) {
        if (Value == FAlphaBlend) return;
        FAlphaBlend = Value;
        if (OnAlphaBlendChange) OnAlphaBlendChange(Value);
    }
    std::function<void(bool)> OnAlphaBlendChange;

  private:
    bool FAlphaBlend = false;
    bool FAtivando = false;
};

} // namespace quelmaro
