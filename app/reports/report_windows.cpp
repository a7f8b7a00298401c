/*
 * Registers a factory for each report window under its class name. When a window is opened, its
 * factory makes the report data, builds the logic over that data and passes both to the function
 * that creates the matching view. Two templates cover the two forms of view function: the lists
 * and period reports take no options, the fleet reports also take a choice of controls.
 */
#include "app/reports/report_windows.h"

#include "app/main_window/window_registry.h"
#include "app/reports/chart_window.h"
#include "app/reports/consumption_statement.h"
#include "app/reports/fleet_choices_view.h"
#include "app/reports/integrated_report.h"
#include "app/reports/next_change_report.h"
#include "app/reports/period_report_view.h"
#include "app/reports/reading_reports.h"
#include "app/reports/register_list_view.h"
#include "app/reports/statement_costs.h"
#include "app/reports/statement_supplier.h"

namespace quelmaro {

namespace {

// TForm is the logic to build and TLista the base its view function accepts, so one function such
// as CriaJanelaPeriodo serves many reports. TForm must derive from TLista for the pointer to
// convert.
template <class TForm, class TLista>
void Registra(TJanelas& Janelas, const char* Classe, const TCriaDadosRelatorio& Dados,
              TForm960View* (*CriaJanela)(TDM&, std::unique_ptr<IDadosRelatorio>, std::unique_ptr<TLista>,
                                          QWidget*)) {
    // Dados and CriaJanela are captured by value: the factory runs long after this call has
    // returned, when a captured reference to the caller's function would be dead.
    Janelas.Registra(QString::fromLatin1(Classe), [Dados, CriaJanela](TDM& DM, QWidget* Parent) -> QWidget* {
        // Data and logic are made anew at each opening, so two openings share no query state
        // through them.
        std::unique_ptr<IDadosRelatorio> Leitura = Dados(DM);
        // The logic keeps a reference to the data object. The moves below transfer ownership
        // without relocating that object, so the reference holds for as long as the view keeps the
        // data.
        std::unique_ptr<TLista> Lista = std::make_unique<TForm>(DM, *Leitura);
        return CriaJanela(DM, std::move(Leitura), std::move(Lista), Parent);
    });
}

template <class TForm>
void RegistraFrota(TJanelas& Janelas, const char* Classe, const TCriaDadosRelatorio& Dados,
                   TControlesFrota Controles) {
    // Works as Registra does, with Controles stored in the factory as well; the logic is held as
    // TRelatorioFrota, the type CriaJanelaFrota takes.
    Janelas.Registra(QString::fromLatin1(Classe), [Dados, Controles](TDM& DM, QWidget* Parent) -> QWidget* {
        std::unique_ptr<IDadosRelatorio> Leitura = Dados(DM);
        std::unique_ptr<TRelatorioFrota> Form = std::make_unique<TForm>(DM, *Leitura);
        return CriaJanelaFrota(DM, std::move(Leitura), std::move(Form), Parent, Controles);
    });
}

} // namespace

// The class name is plain text that nothing ties to the template argument: a misspelt one still
// compiles, and a search for the window by its right name then finds nothing. A new report needs
// its line here with the view function that fits its base.
void RegistraRelatorios(TJanelas& Janelas, TCriaDadosRelatorio Dados) {
    Registra<TForm300, TListaRegistro>(Janelas, "TForm300", Dados, CriaJanelaRegistro);
    Registra<TForm310, TListaRegistro>(Janelas, "TForm310", Dados, CriaJanelaRegistro);
    Registra<TForm320, TListaRegistro>(Janelas, "TForm320", Dados, CriaJanelaRegistro);
    Registra<TForm325, TListaRegistro>(Janelas, "TForm325", Dados, CriaJanelaRegistro);
    Registra<TForm305, TListaFornecedores>(Janelas, "TForm305", Dados, CriaJanelaFornecedores);
    Registra<TForm307, TListaFornecedores>(Janelas, "TForm307", Dados, CriaJanelaFornecedores);
    Registra<TForm330, TRelatorioPeriodo>(Janelas, "TForm330", Dados, CriaJanelaPeriodo);
    Registra<TForm332, TRelatorioPeriodo>(Janelas, "TForm332", Dados, CriaJanelaPeriodo);
    Registra<TForm340, TRelatorioPeriodo>(Janelas, "TForm340", Dados, CriaJanelaPeriodo);
    Registra<TForm342, TRelatorioPeriodo>(Janelas, "TForm342", Dados, CriaJanelaPeriodo);
    Registra<TForm345, TRelatorioPeriodo>(Janelas, "TForm345", Dados, CriaJanelaPeriodo);
    Registra<TForm347, TRelatorioPeriodo>(Janelas, "TForm347", Dados, CriaJanelaPeriodo);
    Registra<TForm350, TRelatorioPeriodo>(Janelas, "TForm350", Dados, CriaJanelaPeriodo);
    Registra<TForm352, TRelatorioPeriodo>(Janelas, "TForm352", Dados, CriaJanelaPeriodo);
    Registra<TForm360, TRelatorioPeriodo>(Janelas, "TForm360", Dados, CriaJanelaPeriodo);
    Registra<TForm362, TRelatorioPeriodo>(Janelas, "TForm362", Dados, CriaJanelaPeriodo);
    // Two control sets used more than once below. The second member selects between period and
    // year entry and has to agree with what the form's logic reads: TForm375 reads frAno, so it
    // gets Ano.
    const TControlesFrota Periodo{true, TControlesFrota::Periodo}, Ano{true, TControlesFrota::Ano};
    RegistraFrota<TForm370>(Janelas, "TForm370", Dados, Periodo);
    RegistraFrota<TForm375>(Janelas, "TForm375", Dados, Ano);
    RegistraFrota<TForm380>(Janelas, "TForm380", Dados, {false, TControlesFrota::Periodo});
    RegistraFrota<TForm382>(Janelas, "TForm382", Dados, {false, TControlesFrota::Periodo});
    RegistraFrota<TForm385>(Janelas, "TForm385", Dados, Periodo);
    RegistraFrota<TForm400>(Janelas, "TForm400", Dados, Ano);
    RegistraFrota<TForm410>(Janelas, "TForm410", Dados, Ano);
    RegistraFrota<TForm420>(Janelas, "TForm420", Dados, Ano);
}

} // namespace quelmaro
