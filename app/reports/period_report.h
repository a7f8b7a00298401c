#pragma once
// The base of the period reports: the choices of the window (the period,
// the optional vehicle or equipment, the optional supplier), filled on
// activation (the period from 180 days ago to today, the lookups with the
// active rows), the period check, the report's title followed by the
// period, and the opening of the client dataset on the data module's
// scratch query Query0 through the provider.

#include "app/reports/report_choices.h"
#include "app/reports/report_window.h"

#include <string>
#include <vector>

namespace velqor {
class TVELQORQuery;
}

namespace quelmaro {

// What the window's activation and title take.
struct TJanelaPeriodo {
    QString Caption;
    // The report's title; with Periodo the period follows it
    // ("<Titulo>01/02/2023 a 28/02/2023").
    QString Titulo;
    bool Periodo = true;
    // The lookup registers filled on activation ("T04_VEIC" or "T04_EQUI";
    // "T10_FORN", or empty for none).
    QString RegistroVeiculo;
    QString RegistroFornecedor;
};

class TRelatorioPeriodo : public TForm960 {
  public:
    static inline const QString frData1 = QStringLiteral("frData1");
    static inline const QString frData2 = QStringLiteral("frData2");
    static inline const QString T04_NUMVEICULO = QStringLiteral("T04_NUMVEICULO");
    static inline const QString T10_NUMFORNEC = QStringLiteral("T10_NUMFORNEC");
    // The groups of the period, the vehicle lookup and the supplier lookup.
    static inline const QString GroupBox1 = QStringLiteral("GroupBox1");
    static inline const QString GroupBox2 = QStringLiteral("GroupBox2");
    static inline const QString GroupBox3 = QStringLiteral("GroupBox3");

    TEscolhasRelatorio Escolhas;

    // Base activation, then the period's defaults and the lookups' lists.
    void FormActivate();
    // The period check of the report windows on the texts of the two date
    // edits.
    bool PeriodoValido();

  protected:
    TRelatorioPeriodo(TDM& DM, IDadosRelatorio& Dados, const TJanelaPeriodo& Janela);

    // The report data's scratch query Query0, its SQL replaced by Linhas.
    velqor::TVELQORQuery& Consulta(const std::vector<std::string>& Linhas);
    // Reopens ClientDS1 on Query0 (all rows fetched, the query closed by
    // the provider), with the hourglass meanwhile.
    void AbreResultado(velqor::TVELQORQuery& Query);
    // The rows present: binds the pipeline and answers True; none: shows
    // Mensagem, focuses BotaoVisualiza and answers False.
    bool Conclui(const QString& Mensagem);

  private:
    TJanelaPeriodo FJanela;
};

} // namespace quelmaro
