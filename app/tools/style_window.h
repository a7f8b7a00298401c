#pragma once
// The style window "Skin" (Form090): ComboBox1 lists the program's visual
// styles (visual_styles.h). Its creation selects the active style, then the
// one T03_Skin stores; a stored index outside the list keeps the active
// style selected. OK and Fechar close it, and closing stores the selected
// index in T03_Skin (a failure rolls back silently); the program then shows
// the style of the selected name. The main window's start makes it only to
// read the stored choice, and frees it without closing it.

#include "app/data/data_module.h"
#include "app/data/settings_row.h"
#include "app/forms/form_logic.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace quelmaro {

class TForm090 : public TFormulario {
  public:
    TForm090(TDM& DM, TBancoConfiguracao Banco);

    // Fills the list and selects the stored style; when the settings cannot
    // be read, says why and closes the window.
    void FormCreate();
    // Stores the selected index.
    void FormClose();
    void BotaoOKClick() { Fecha(); }
    void BotaoFecharClick() { Fecha(); }

    // The selected style's name (the combo box's text).
    const QString& Texto();
    // Whether the creation could not read the settings (the window then
    // closed itself, and its closing stores nothing).
    bool LeituraFalhou() const { return FLeituraFalhou; }
    // Called when the window closes itself.
    std::function<void()> OnFecha;

  private:
    void Fecha();

    TDM& FDM;
    TBancoConfiguracao FBanco;
    bool FLeituraFalhou = false;
};

// The main window's start: the style T03_Skin names, read as the style
// window's creation reads it (the active one when it names none).
QString EstiloGravado(TDM& DM, TBancoConfiguracao Banco);

class TForm090View : public QDialog {
    Q_OBJECT
  public:
    TForm090View(TDM& DM, TBancoConfiguracao Banco, QWidget* Parent = nullptr);
    TForm090& Logic() { return *FLogic; }

    // A window that closed itself while it was made does not show.
    int exec() override;
    // Closing stores the choice, then shows the chosen style.
    void done(int Result) override;

  private:
    std::unique_ptr<TForm090> FLogic;
    bool FFechada = false;
};

} // namespace quelmaro
