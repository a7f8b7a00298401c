#pragma once
// The period reports that measure each entry from the vehicle's reading
// before it: fuellings (TForm330 km per litre, TForm332 litres per hour of
// equipment), oil changes (TForm340, TForm342) and other expenses
// (TForm350, TForm352). Each reads its rows on Query0 (the period, the
// optional vehicle and supplier), walks them once (period_walk.h) and
// prints them grouped by vehicle; the fuelling reports write the vehicle's
// average in the group footer.

#include "app/reports/period_layout.h"
#include "app/reports/period_report.h"
#include "app/reports/period_walk.h"

#include <string>
#include <vector>

namespace quelmaro {

// What sets one report apart, as data.
struct TDescricaoLeituras {
    TJanelaPeriodo Janela;
    QString MensagemVazia;
    // The main query up to the period's end; the vehicle and supplier lines
    // added when chosen; the order line.
    std::vector<std::string> Selecao;
    std::string LinhaVeiculo;
    std::string LinhaFornecedor;
    std::string Ordem;
    TPercursoLeituras Percurso;
    TLayoutPeriodo Layout;
};

class TRelatorioLeituras : public TRelatorioPeriodo {
  public:
    static inline const QString CheckBox1 = QStringLiteral("CheckBox1");

    // The period check, the rows, the walk; False with the report's
    // message when no row matches.
    bool Validacao() override;
    // The main query's lines for the choices made now.
    std::vector<std::string> LinhasSQL() const;

    // Whether CheckBox1 ("Imprimir observação ") is ticked.
    bool ImprimirObservacao = false;
    // The previous-reading queries the last preparation ran.
    int ConsultasAnteriores() const { return FConsultas; }
    // The group footer's average (fuelling reports; empty otherwise).
    velqor::TReportObject* ppMedia = nullptr;

  protected:
    TRelatorioLeituras(TDM& DM, IDadosRelatorio& Dados, TDescricaoLeituras Descricao);

  private:
    void ppGroupFooterBand1BeforePrint();

    TDescricaoLeituras FDescricao;
    TObjetosPeriodo FObjetos;
    int FConsultas = 0;
};

class TForm330 : public TRelatorioLeituras {
  public:
    TForm330(TDM& DM, IDadosRelatorio& Dados);
};

class TForm332 : public TRelatorioLeituras {
  public:
    TForm332(TDM& DM, IDadosRelatorio& Dados);
};

class TForm340 : public TRelatorioLeituras {
  public:
    TForm340(TDM& DM, IDadosRelatorio& Dados);
};

class TForm342 : public TRelatorioLeituras {
  public:
    TForm342(TDM& DM, IDadosRelatorio& Dados);
};

class TForm350 : public TRelatorioLeituras {
  public:
    TForm350(TDM& DM, IDadosRelatorio& Dados);
};

class TForm352 : public TRelatorioLeituras {
  public:
    TForm352(TDM& DM, IDadosRelatorio& Dados);
};

// The descriptions, for the tests and the benchmark.
TDescricaoLeituras DescricaoAbastecimentos(bool Horimetro);
TDescricaoLeituras DescricaoTrocasOleo(bool Horimetro);
TDescricaoLeituras DescricaoOutrasDespesas(bool Horimetro);

} // namespace quelmaro
