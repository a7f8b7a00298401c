#pragma once
// The base of every report window (TForm960), without widgets: the buttons
// preview, print and close, the report ppReport1 in the program's page
// frame (A4, margins 12/12/15, the top one from the data module's settings, a
// column of 186 mm, the header with the program's and the report's titles,
// the print date and "Página n de N", the footer with the settings' footer), and the
// data chain DSprovider1 -> ClientDS1 -> DataSource1 -> ppDBPipeline1 that
// a descendant fills in its preparation step (Validacao).
//
// The settings table is open while the window is active. Preview shows the
// report in TForm961 over the main window's rectangle, or maximised when
// the settings say the reports preview in a window of their own; print asks
// for a printer (or a PDF file) and closes the window, printed or not.
//
// The view (report_window_view.h) binds its widgets by objectName: "Form960"
// (the window), "Panel1", "BotaoVisualiza", "BotaoImprime", "BotaoFechar".

#include "app/data/data_chain.h"
#include "app/data/data_module.h"
#include "app/forms/form_logic.h"
#include "app/reports/report_data.h"
#include "platform/data/client_dataset.h"
#include "platform/data/component.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset_provider.h"
#include "platform/report/db_pipeline.h"
#include "platform/report/page_frame.h"
#include "platform/report/report.h"

#include <QString>

#include <memory>

namespace quelmaro {

// What the logic asks of its window.
class IJanelaRelatorio {
  public:
    virtual ~IJanelaRelatorio() = default;
    // Closes the window once the handler running now has returned.
    virtual void Fecha() = 0;
    // The hourglass cursor while True, the default one after.
    virtual void Ampulheta(bool Ligada) = 0;
    // Shows Relatorio in the preview window, modally, over the main
    // window's rectangle or maximised; what building it raises goes on to
    // the caller.
    virtual void Visualiza(velqor::TReport& Relatorio, bool Maximizada) = 0;
    // Prints Paginas where the print dialog says; False when it was
    // cancelled and nothing printed.
    virtual bool Imprime(const velqor::TReportDocument& Paginas) = 0;
};

class TForm960 : public TFormulario {
    // The data chain, freed with the window; made first.
    TCadeiaDados FCadeia;

  public:
    static inline const QString Form960 = QStringLiteral("Form960");
    static inline const QString BotaoVisualiza = QStringLiteral("BotaoVisualiza");
    static inline const QString BotaoImprime = QStringLiteral("BotaoImprime");
    static inline const QString BotaoFechar = QStringLiteral("BotaoFechar");

    // Caption: the window's; Titulo: the report's (ppRelator).
    TForm960(TDM& DM, IDadosRelatorio& Dados, const QString& Caption, const QString& Titulo);
    ~TForm960() override;
    TForm960(const TForm960&) = delete;
    TForm960& operator=(const TForm960&) = delete;

    // The view, once it exists.
    void SetJanela(IJanelaRelatorio* Janela) { FJanela = Janela; }

    void FormActivate();
    // Closing is always allowed.
    bool FormCloseQuery();
    void FormClose();
    void FormKeyDown(int Key);
    void BotaoVisualizaClick();
    void BotaoImprimeClick();
    void BotaoFecharClick();

    // The descendant's preparation: checks the input, reads the rows and
    // binds the pipeline; False when nothing is to be shown.
    virtual bool Validacao() { return false; }

    velqor::TReport ppReport1;
    velqor::TDBPipeline ppDBPipeline1;
    velqor::TDataSetProvider& DSprovider1;
    velqor::TClientDataSet& ClientDS1;
    velqor::TDataSource& DataSource1;
    const velqor::TPageFrame& Frame() const { return FFrame; }
    const QString& Titulo() const { return FTitulo; }

  protected:
    TDM& DM() { return FDM; }
    IDadosRelatorio& Dados() { return FDados; }
    IJanelaRelatorio& Janela() const;
    // Whether the window is on its way out (its settings could not be opened).
    bool Fechando() const { return FFechando; }

    // The header's step before it prints: the report's title, the print
    // job's name from it, and the program's title.
    void ppReport1HeaderBand1BeforePrint();
    // The report's title from now on (a descendant's header handler writes
    // it from the choices before the base's step).
    void SetTitulo(const QString& Titulo) { FTitulo = Titulo; }
    // Runs the base's preview (Algorithms 1) or print after a successful
    // preparation.
    void Visualiza();
    void Imprime();

  private:
    // The page settings every run starts from: A4, the top margin of the
    // settings, today's date; the headings under the titles follow them
    // down when a title wraps.
    void PreparaPagina();

    TDM& FDM;
    IDadosRelatorio& FDados;
    IJanelaRelatorio* FJanela = nullptr;
    QString FTitulo;
    // Set once the settings could not be opened: the window is on its way out.
    bool FFechando = false;
    velqor::TPageFrame FFrame;
};

// The day a date edit's text ("dd/mm/yyyy") names; raises EDatabaseError
// for a text that names none.
velqor::TDateTime DataRelatorio(const QString& Texto);

// The period check of the period reports: the texts of the two date edits
// as typed ("dd/mm/yyyy", the empty mask "  /  /    "). Refusals show their
// message (a text that names no date: the conversion message for the field
// "Data inicial" or "Data final"), focus the edit named Edit1 or Edit2 in
// Form's controls and answer False; equal dates pass.
bool ValidaPeriodoRelatorio(TDM& DM, TFormulario& Form, const QString& Edit1, const QString& Texto1,
                            const QString& Edit2, const QString& Texto2);

} // namespace quelmaro
