#pragma once
// The view of a record window: PageControl1 with the list page TabSheet1
// (the filter line Panel6 with LabelFiltro, frFiltro and BotaoFiltrar; the
// notice frAviso; the grid DBGrid1; PanelNavegacao with its four buttons
// and Label5) and the form page (GroupBox1 with the register's field
// controls, the hidden key edit frNumero), and the button panel. An insert
// window has the form page alone. Widgets carry the logic's control names
// as objectName and follow its states; their events reach the logic
// through Guarded. The logic is owned by the view.

#include "app/records/described_windows.h"
#include "platform/ui/db_edit.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTabWidget;

namespace velqor {
class TDBGrid;
class TControlBinder;
class TEnterAsTab;
} // namespace velqor

namespace quelmaro {

enum class TTipoControle { Edit, Spin, Calc, Date, Check, Lookup };

// One control of the form page, bound to a field of ClientDS1.
struct TControleCampo {
    QString Nome;
    std::string Campo;
    QString Rotulo;
    TTipoControle Tipo = TTipoControle::Edit;
    velqor::TEditCharCase Caixa = velqor::TEditCharCase::ecNormal;
    // Edits: the maximum length (0: none). Spin edits: the range. Calculator
    // edits: the maximum.
    int Maximo = 0;
    int Minimo = 0;
    // Shown in the edit and browse windows only (the deactivation box).
    bool SemInclusao = false;
    // Kept out of sight (the key edit frNumero).
    bool Oculto = false;
    // Calculator edits: the display format (empty: "#,##0.00").
    std::string Formato;
    // Date edits: the earliest date the calendar offers (0: none).
    double DataMinima = 0;
};

class TJanelaRegistroView : public QWidget {
    Q_OBJECT
  public:
    TJanelaRegistroView(std::unique_ptr<TJanelaRegistro> Logica, TTipoJanela Tipo,
                        const std::vector<TControleCampo>& Campos, QWidget* Parent = nullptr);
    ~TJanelaRegistroView() override;

    TJanelaRegistro& Logic() { return *FLogica; }
    // Runs Acao when the focus leaves the control of that name.
    void AoSair(const QString& Controle, std::function<void()> Acao);
    // Adds the box "localizar em qualquer parte do texto" (frQualquerParte)
    // to the filter line; Acao hears its state.
    void AdicionaQualquerParte(std::function<void(bool)> Acao);
    // Adds the period box GroupBoxPeriodo, titled Titulo, with the date
    // lines frData1 " a " frData2 to the list page, before the notice.
    void AdicionaPeriodo(const QString& Titulo);

  protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    QWidget* CriaLista();
    QWidget* CriaFormulario(const std::vector<TControleCampo>& Campos);
    QWidget* CriaBotoes();
    void MostraPagina(TPagina Pagina);
    void MostraAba(const QString& Nome, bool Visivel);
    void GradeTecla(int Key, Qt::KeyboardModifiers Modifiers);
    void GradeDuploClique();
    void Fecha();
    // The logic's activation, for the time the tab's window is active.
    void Ativa();

    std::unique_ptr<TJanelaRegistro> FLogica;
    TTipoJanela FTipo;
    QTabWidget* FPaginas = nullptr;
    QWidget* FTabSheet1 = nullptr;
    QWidget* FTabSheet2 = nullptr;
    QWidget* FPanel6 = nullptr;
    velqor::TDBGrid* FGrade = nullptr;
    velqor::TEnterAsTab* FEnterAsTab = nullptr;
    bool FMostrando = false;
    bool FAtivacaoLigada = false;
    // Whether the activation ran since the tab's window last became active.
    bool FAtivada = false;
    std::vector<std::pair<QObject*, std::function<void()>>> FSaidas;
};

} // namespace quelmaro
