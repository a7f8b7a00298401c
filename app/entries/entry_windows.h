#pragma once
// The record windows of an entry told by its description
// (entry_description.h): the insert window with its lookups, checks and
// order test; the edit, delete and browse windows on the list of a period
// (dates written into the text, the filter typed bound as ":pFiltro"),
// with the provider flags of the joined columns cleared. Each entry's
// windows are small named classes over these (fuelling_windows.h,
// oil_change_windows.h, expense_windows.h).

#include "app/entries/entry_description.h"
#include "app/records/record_browse_window.h"
#include "app/records/record_delete_window.h"
#include "app/records/record_edit_window.h"
#include "app/records/record_insert_window.h"

#include "platform/ui/db_lookup_combo.h"

#include <memory>

namespace quelmaro {

// The list statement of a window of that kind (edit: its own head; delete
// and browse: the other) for the dates Data1 and Data2 (written by
// FormataDataSQL), with the filter test on ":pFiltro" when Filtrada.
std::string SqlListaLancamento(const TDescricaoLancamento& Descricao, TTipoJanela Tipo,
                               velqor::TDateTime Data1, velqor::TDateTime Data2, bool Filtrada);

// What every entry's description shares: its key and deletion date, the
// four captions ("Inclusão " + Assunto and so on, with " - Horímetro" for
// equipment), the empty set SqlVazio, the filter on the vehicle's name, the
// empty-list notice and the filter's label.
TDescricaoLancamento DescricaoLancamento(bool Equipamento, const char* CampoChave, const char* CampoExclusao,
                                         const QString& Assunto, const char* SqlVazio);

// A list head of vehicles made the head of equipment: its test
// "T04_Horimetro  = False" reads "= True " (the same length).
std::string CabecaEquipamento(std::string Cabeca);

// The lookup combos of a window of that kind, over its DataSource1.
class TLookupsLancamento {
  public:
    TLookupsLancamento(TJanelaRegistro& Janela, const TDescricaoLancamento& Descricao, TTipoJanela Tipo);
    ~TLookupsLancamento();
    // Fills each lookup the kind of window fills, through PreencheDBlookup.
    void Preenche();
    velqor::TDBLookupCombo* Procura(const QString& Controle);

  private:
    TJanelaRegistro& FJanela;
    const TDescricaoLancamento& FDescricao;
    TTipoJanela FTipo;
    std::vector<std::unique_ptr<velqor::TDBLookupCombo>> FCombos;
};

class TInclusaoLancamento : public TForm940 {
  public:
    TInclusaoLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao);
    const TDescricaoLancamento& Descricao() const { return FDescricao; }

    // Fills the lookups; the first time also opens the empty set and
    // appends the row, later ones leave the row being typed alone.
    void FormActivate() override;
    // Asks, whether or not anything was typed; Yes appends a fresh row.
    void BotaoCancelaClick() override;
    velqor::TDBLookupCombo* Lookup(const QString& Controle) override { return FLookups.Procura(Controle); }

  protected:
    std::string SqlVazio() const override { return FDescricao.Cadastro.SqlVazio; }
    std::string CampoChave() const override { return FDescricao.Cadastro.CampoChave; }
    void Padroes() override;
    bool Verifica() override;
    QString PrimeiroControle() const override { return QStringLiteral("T04_NUMVEICULO"); }

  private:
    const TDescricaoLancamento& FDescricao;
    TLookupsLancamento FLookups;
};

// The edit, delete and browse windows over their base.
template <class TBase> class TListaLancamento : public TBase {
  public:
    TListaLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao, TTipoJanela Tipo);
    const TDescricaoLancamento& Descricao() const { return FDescricao; }

    // Fills the lookups; on the list page, a first activation (grid hidden)
    // sets the first period, a later one runs the base activation; then the
    // list is read again.
    void FormActivate() override;
    // Builds and opens the list of the period, then titles and formats its
    // columns.
    void AbreLista() override;
    velqor::TDBLookupCombo* Lookup(const QString& Controle) override { return FLookups.Procura(Controle); }

  protected:
    const TDescricaoLancamento& FDescricao;
    TTipoJanela FTipo;
    TLookupsLancamento FLookups;
};

class TAlteracaoLancamento : public TListaLancamento<TForm942> {
  public:
    TAlteracaoLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao);
    // The generic cancel; an entry whose cancel reads the list again does.
    void BotaoCancelaClick() override;

  protected:
    bool Verifica() override;
};

class TExclusaoLancamento : public TListaLancamento<TForm944> {
  public:
    TExclusaoLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao);

  protected:
    const std::vector<TUsoRegistro>& Usos() const override { return FDescricao.Cadastro.Usos; }
    std::string CampoExclusao() const override { return FDescricao.Cadastro.CampoExclusao; }
};

class TConsultaLancamento : public TListaLancamento<TForm946> {
  public:
    TConsultaLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao);
};

} // namespace quelmaro
