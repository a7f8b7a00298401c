#pragma once
// The settings window "Configuração do Sistema" (Form010): the reports'
// footer (frRodape) and top margin (frMargem, 10 to 90), whether reports
// preview at the main window's size (CheckRelat), the background picture
// (frArquivo, previewed in Image1) and the alternate backup folder
// (frDestino3). Its first activation reads T03_CONF; confirming writes it
// with an UPDATE on Query0 in a transaction of the database and then
// replaces the data module's settings record with the settings that take
// effect at once; a failed save keeps the window open.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"
#include "app/tools/style_window.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace quelmaro {

class TForm010 : public TFormulario {
  public:
    static constexpr int MargemMinima = 10;
    static constexpr int MargemMaxima = 90;

    TForm010(TDM& DM, TBancoConfiguracao Banco);

    // The first activation's work: the settings read, the picture shown.
    void FormActivate();
    // A picture chosen in the file dialog: copied into the program's folder,
    // its name kept, the copy shown.
    void ArquivoEscolhido(const QString& Arquivo);
    void BotaoOKClick();
    void BotaoCancelaClick() { Fecha(); }

    int Margem() const { return FMargem; }
    // Keeps to 10 to 90.
    void SetMargem(int Valor);
    bool Relatorio() const { return FRelatorio; }
    void SetRelatorio(bool Valor);
    // The picture Image1 shows.
    const QImage& Imagem() const { return FImagem; }

    // Called when the window closes itself.
    std::function<void()> OnFecha;
    // Called when the margin or the check box change from here.
    std::function<void()> OnValores;

  private:
    void MostraFoto();
    void Fecha();

    TDM& FDM;
    TBancoConfiguracao FBanco;
    int FMargem = MargemMinima;
    bool FRelatorio = false;
    QImage FImagem;
};

class TForm010View : public QDialog {
    Q_OBJECT
  public:
    TForm010View(TDM& DM, TBancoConfiguracao Banco, QWidget* Parent = nullptr);
    TForm010& Logic() { return *FLogic; }

  protected:
    bool event(QEvent* Event) override;

  private:
    void MostraValores();

    std::unique_ptr<TForm010> FLogic;
    QSpinBox* FMargem;
    QCheckBox* FRelatorio;
    QLabel* FImagem;
};

} // namespace quelmaro
