#pragma once
// The monthly charts of one year's costs: fuellings (TForm400, blue), oil
// changes (TForm410, green) and other expenses (TForm420, red). The monthly
// sums are read on TDM.Query1 for the choices of RadioGroup1, CheckBox1 and
// the vehicle lookup (a chosen vehicle alone, whatever the others say); each
// month with a positive total becomes one bar, labelled with the month's
// abbreviation, in month order. The chart fills the detail band, which
// prints once, down to the footer of one page; the header shows the chosen
// vehicle's name under the title (ppSubCabec1).

#include "app/reports/fleet_choices.h"
#include "app/reports/statement_costs.h"
#include "platform/data/data_source.h"
#include "platform/data/memory_dataset.h"
#include "platform/report/chart_series.h"

#include <QColor>

#include <memory>
#include <string>
#include <vector>

namespace quelmaro {

struct TDescricaoGrafico {
    QString Caption;
    // The report's title before the year.
    QString Titulo;
    QString MensagemVazia;
    const TTipoGasto& Tipo;
    QColor Cor;
};

class TGraficoMensal : public TRelatorioFrota {
  public:
    static inline const QString frAno = QStringLiteral("frAno");

    bool Validacao() override;

    // The SQL of the monthly sums for the choices made now.
    std::vector<std::string> LinhasSQL() const;
    // The bars of the last preparation.
    const velqor::TChartSeries& Serie() const { return *FSerie; }
    const QColor& Cor() const { return FDescricao.Cor; }

    velqor::TReportObject* ppSubCabec1;
    velqor::TReportObject* ppSubCabec2;
    velqor::TReportObject* Chart1;

  protected:
    TGraficoMensal(TDM& DM, IDadosRelatorio& Dados, const TDescricaoGrafico& Descricao);
    void ValoresIniciais() override;

  private:
    TDescricaoGrafico FDescricao;
    std::shared_ptr<velqor::TChartSeries> FSerie;
    // The one row the detail band prints for.
    velqor::TMemoryDataSet FUmaLinha;
    velqor::TDataSource FFonteUmaLinha;
};

class TForm400 : public TGraficoMensal {
  public:
    TForm400(TDM& DM, IDadosRelatorio& Dados);
};

class TForm410 : public TGraficoMensal {
  public:
    TForm410(TDM& DM, IDadosRelatorio& Dados);
};

class TForm420 : public TGraficoMensal {
  public:
    TForm420(TDM& DM, IDadosRelatorio& Dados);
};

} // namespace quelmaro
