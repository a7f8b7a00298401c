#pragma once
// The main window's logic, without widgets: its creation (single instance,
// screen check, formats, captions, status panels, the database moved to the
// program's folder), its first showing (rights or about box, settings,
// background picture, shortcut) and first activation, its 80 actions, the
// keys it previews, the dimming overlay around modal dialogs, help and
// closing. The view (main_window_view.h) binds its widgets to Controls by
// objectName: "Form000" (the window), the actions, the ribbon's buttons,
// "Image1", "Form001" (the overlay) and the three status panels.

#include "app/data/data_module.h"
#include "app/data/single_instance.h"
#include "app/forms/form_logic.h"
#include "app/main_window/main_window_maintenance.h"
#include "app/main_window/main_window_windows.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace quelmaro {

// What kind of control has the focus when a key reaches the main window.
// Botao: a push button.
enum class TControleFocado { Outro, Grade, Lookup, LookupAberto, Botao };

// What a previewed key does.
enum class TRespostaTecla {
    Nada,
    // Focus moves to the next control, as a Tab key press would.
    Proximo,
    Anterior,
    // The lookup combo's key value becomes -1: no selection.
    LimpaLookup,
    // The focused button is pressed.
    Pressiona,
};

class TForm000 : public TFormulario {
  public:
    static inline const QString PanelPasta = QStringLiteral("StatusBar1Pasta");
    static inline const QString PanelPrograma = QStringLiteral("StatusBar1Programa");
    static inline const QString PanelData = QStringLiteral("StatusBar1Data");

    TForm000(TDM& DM, IJanelasPrincipal& Janelas);

    // The maintenance the first showing and activation run; none (the
    // default) runs nothing.
    void SetManutencao(IManutencaoPrincipal* Manutencao) { FManutencao = Manutencao; }

    void FormCreate();
    void FormShow();
    void FormActivate();
    // Runs the action of that name (its execute handler); a disabled action
    // does nothing.
    void Execute(const QString& Acao);
    TRespostaTecla FormKeyDown(int Key, TControleFocado Foco) const;
    // Area: the picture area's size.
    void Image1DblClick(QSize Area);
    void MenuBotaoAjudaClick();
    void MenuBotaoSairClick();
    void ApplicationEvents1ModalBegin();
    void ApplicationEvents1ModalEnd();
    // Ends the program: out of normal use, every tab closed, the database
    // closed, the program asked to end (also when a step before failed, whose
    // failure then goes on to the caller). Runs once.
    void FormClose();

    // False until the first activation's work is done; while False the
    // dimming overlay stays off.
    bool vFlag = false;

    // The ribbon page to show.
    const QString& PaginaRibbon() const { return FPaginaRibbon; }
    // The background picture (Image1 shows it when visible).
    const QImage& Imagem() const { return FImagem; }

  private:
    void VerificaInstancia();
    void AbreAba(const QString& Classe, const QString& Caption);
    void AbreModal(const QString& Classe);

    TDM& FDM;
    IJanelasPrincipal& FJanelas;
    IManutencaoPrincipal* FManutencao = nullptr;
    TInstanciaUnica FInstancia;
    QString FPaginaRibbon;
    QImage FImagem;
    bool FFechado = false;
};

} // namespace quelmaro
