#pragma once
// The cost statements per vehicle and equipment: by period (TForm370,
// "Demonstrativo dos Gastos - Por Período") and by calendar year (TForm375,
// "Demonstrativo dos Gastos - Por Ano").
//
// The listed vehicles come first (deleted ones never; deactivated ones only
// with CheckBox1 ticked; the kind of RadioGroup1; a chosen vehicle alone,
// whatever the other choices say), each with four values of 0.00; then one
// grouped sum per kind of cost over the period places its totals on the
// listed vehicles by locating T04_NumVeiculo, and qTotal adds them up. A
// listed vehicle without costs prints with zeros.

#include "app/reports/fleet_choices.h"

#include <string>
#include <vector>

namespace quelmaro {

// A kind of cost: its table, its columns' prefix and the statement's column.
struct TTipoGasto {
    const char* Tabela;
    const char* Prefixo;
    const char* Coluna;
};

// Fuellings, other expenses and oil changes, in the order they are summed.
extern const TTipoGasto TiposGasto[3];

// Linha, written for the fuellings, for the kind Tipo: "T07_ABAS" becomes
// its table and every other "T07" its prefix.
std::string DoTipo(std::string Linha, const TTipoGasto& Tipo);

// The statements that place one grouped sum per kind of cost on a row set
// read first (the period and year statements' vehicles, the supplier
// statement's empty set): the input checked, the rows opened on Query0,
// each kind's sums placed by the descendant, then "Não houve gastos no
// período informado." when no row is left, or else the totals and the rows
// in the order they print. The hourglass shows meanwhile.
class TDemonstrativo : public TRelatorioFrota {
  public:
    bool Validacao() override;

    // The SQL of the rows the sums are placed on, for the choices made now.
    virtual std::vector<std::string> LinhasIniciais() const = 0;
    // The SQL of one kind's sums, for the choices made now.
    virtual std::vector<std::string> LinhasSoma(const TTipoGasto& Tipo) const = 0;

  protected:
    // Chave: the parameter the lookup's key is bound to, in every text that
    // has it; Ordem: the fields the rows print in ("" for as read).
    TDemonstrativo(TDM& DM, IDadosRelatorio& Dados, const QString& Caption, const TDescricaoLookup& Lookup,
                   const char* Chave, const char* Ordem);

    // Checks the input and gives the first and last days; False (having
    // spoken) when the input is refused.
    virtual bool LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) = 0;
    // Places the rows of Somas (open, MEM_Valor the sum) on ClientDS1's
    // column of the kind Tipo.
    virtual void ColocaSomas(const TTipoGasto& Tipo, velqor::TDataSet& Somas) = 0;

  private:
    const char* FChave;
    const char* FOrdem;
};

class TDemonstrativoGastos : public TDemonstrativo {
  public:
    // The listed vehicles.
    std::vector<std::string> LinhasIniciais() const override;
    // One kind's sums per vehicle.
    std::vector<std::string> LinhasSoma(const TTipoGasto& Tipo) const override;

  protected:
    TDemonstrativoGastos(TDM& DM, IDadosRelatorio& Dados, const QString& Caption, const char* Titulos,
                         const char* OrdemVeiculos);

    void ColocaSomas(const TTipoGasto& Tipo, velqor::TDataSet& Somas) override;
    // The report's title for the choices made now.
    virtual QString TituloAtual() const = 0;

  private:
    const char* FOrdemVeiculos;
};

class TForm370 : public TDemonstrativoGastos {
  public:
    TForm370(TDM& DM, IDadosRelatorio& Dados);

  protected:
    void ValoresIniciais() override;
    bool LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) override;
    QString TituloAtual() const override;
};

class TForm375 : public TDemonstrativoGastos {
  public:
    static inline const QString frAno = QStringLiteral("frAno");

    TForm375(TDM& DM, IDadosRelatorio& Dados);

  protected:
    void ValoresIniciais() override;
    bool LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) override;
    QString TituloAtual() const override;
};

// The lookup of vehicles and equipment together that the statements and
// charts over the whole fleet share.
TDescricaoLookup LookupFrota();

// Sets the SQL parameter named Nome, when the text has it, to a date.
void ParametroData(velqor::TParams& Parametros, const char* Nome, velqor::TDateTime Valor);
// ... to an integer.
void ParametroInteiro(velqor::TParams& Parametros, const char* Nome, int32_t Valor);

// qTotal := qAbastec + qTrocaOleo + qOutrasDesp on every row.
void CalculaTotais(velqor::TDataSet& Linhas);

// The page of a statement per vehicle (and, with Grupo, per supplier): the
// heading with Titulos over the rule of the cost columns, one line per row
// with the name and the four values, and the summary "Total Geral:" with
// the four sums. Answers the rule's columns.
std::vector<velqor::TRectMm> LayoutGastos(velqor::TReport& Report, velqor::TReportBand& Cabecalho,
                                          double Topo, const char* Titulos);

} // namespace quelmaro
