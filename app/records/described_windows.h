#pragma once
// The record windows of a register told by its description
// (register_description.h): the insert window on its empty set, and the
// edit, delete and browse windows on its list, with its captions, columns,
// notices and usage checks. A register family derives from these and adds
// its checks.

#include "app/records/record_browse_window.h"
#include "app/records/record_delete_window.h"
#include "app/records/record_edit_window.h"
#include "app/records/record_insert_window.h"
#include "app/records/register_description.h"

namespace quelmaro {

class TInclusaoDescrita : public TForm940 {
  public:
    TInclusaoDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao);
    const TDescricaoCadastro& Descricao() const { return FDescricao; }

  protected:
    std::string SqlVazio() const override { return FDescricao.SqlVazio; }
    std::string CampoChave() const override { return FDescricao.CampoChave; }

  private:
    const TDescricaoCadastro& FDescricao;
};

// The list's filter line: hidden for a register whose lists are never
// filtered, else captioned for the kind of window.
void MostraFiltro(velqor::TControlStates& Controls, const TDescricaoCadastro& Descricao, TTipoJanela Tipo);

class TAlteracaoDescrita : public TForm942 {
  public:
    TAlteracaoDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao);
    const TDescricaoCadastro& Descricao() const { return FDescricao; }
    void AbreLista() override;

  private:
    const TDescricaoCadastro& FDescricao;
};

class TExclusaoDescrita : public TForm944 {
  public:
    TExclusaoDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao);
    const TDescricaoCadastro& Descricao() const { return FDescricao; }
    void AbreLista() override;

  protected:
    const std::vector<TUsoRegistro>& Usos() const override { return FDescricao.Usos; }
    std::string CampoExclusao() const override { return FDescricao.CampoExclusao; }

  private:
    const TDescricaoCadastro& FDescricao;
};

class TConsultaDescrita : public TForm946 {
  public:
    TConsultaDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao, bool ComDetalhe);
    const TDescricaoCadastro& Descricao() const { return FDescricao; }
    void AbreLista() override;

  protected:
    bool Detalha() const override { return FComDetalhe; }

  private:
    const TDescricaoCadastro& FDescricao;
    bool FComDetalhe;
};

} // namespace quelmaro
