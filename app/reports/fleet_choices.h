#pragma once
// The base of the statements and charts over the fleet: the radio group
// "RadioGroup1" " Incluir no relatório: " ("Somente os veículos",
// "Somente os equipamentos", "Tudo", the last chosen at start), an optional
// lookup (a vehicle or equipment, or a supplier), the check box "CheckBox1"
// and the lines each choice adds to an SQL text.
//
// Activation runs the report window's, then the descendant's initial values,
// then fills the lookup through TDM.PreencheDBlookup with "Inclusão".

#include "app/reports/report_lookup.h"
#include "app/reports/report_window.h"

#include <QDate>

#include <string>
#include <vector>

namespace quelmaro {

// The lookup of a window: its key field, its control's name, the register
// the data module fills it from, its group's caption and rows shown.
struct TDescricaoLookup {
    const char* KeyField;
    QString Nome;
    QString Tabela;
    QString Grupo;
    int32_t Linhas;
};

class TRelatorioFrota : public TForm960 {
  public:
    static inline const QString RadioGroup1 = QStringLiteral("RadioGroup1");
    static inline const QString CheckBox1 = QStringLiteral("CheckBox1");
    static inline const QString GrupoLookup = QStringLiteral("GroupBoxLookup");
    // The period's date edits, in the windows that have one.
    static inline const QString frData1 = QStringLiteral("frData1");
    static inline const QString frData2 = QStringLiteral("frData2");
    // The items of RadioGroup1, in order.
    enum TInclusao { SomenteVeiculos = 0, SomenteEquipamentos = 1, Tudo = 2 };

    TInclusao Inclusao = Tudo;
    // Whether CheckBox1 is ticked (unticked at start).
    bool IncluirDesativados = false;
    TLookupRelatorio Lookup;
    const QString& NomeLookup() const { return FNomeLookup; }

  protected:
    TRelatorioFrota(TDM& DM, IDadosRelatorio& Dados, const QString& Caption, const TDescricaoLookup& Lookup,
                    const QString& CheckBox);

    // The control values the window starts with (dates, year).
    virtual void ValoresIniciais() {}
    // The lines of RadioGroup1 and CheckBox1: "and not T04_Desativado "
    // unless ticked, then the kind's line.
    void LinhasFrota(std::vector<std::string>& Linhas) const;
    // A chosen row's Linha, or else the lines of LinhasFrota.
    void LinhasEscolha(std::vector<std::string>& Linhas, const char* Linha) const;
    // Today, on the program's clock.
    QDate Hoje();
    // The period from Dias days before today to today.
    void PeriodoInicial(int Dias);
    // The period check of the report windows on frData1 and frData2, then
    // the two days; False (having spoken) when refused.
    bool LePeriodo(velqor::TDateTime& Inicio, velqor::TDateTime& Fim);
    // "<Prefixo><frData1> a <frData2>".
    QString TituloPeriodo(const QString& Prefixo) const;
    // The text of the control Nome ("" when it has none).
    QString TextoDe(const QString& Nome) const;

  private:
    void FormActivateFrota();

    QString FNomeLookup;
    QString FTabela;
};

} // namespace quelmaro
