#pragma once
// The registers of one name each: fuel types (T05_COMB, TForm100 to
// TForm106) and expense types (T06_DESP, TForm110 to TForm116). One family:
// the description of each register (TDescricaoTipo) holds what differs.

#include "app/records/described_windows.h"

namespace quelmaro {

struct TDescricaoTipo {
    TDescricaoCadastro Cadastro;
    QString NomeVazio;
    // The duplicate checks: the name as typed (":P0"); the edit window's
    // excludes the row's own key (":P1").
    std::string SqlDuplicado;
    std::string SqlDuplicadoAlteracao;
    QString Duplicado;
    velqor::TMessageType IconeCancelamento;
};

const TDescricaoTipo& TiposCombustivel();
const TDescricaoTipo& TiposDespesa();

class TInclusaoTipo : public TInclusaoDescrita {
  public:
    TInclusaoTipo(TDM& DM, QString Nome, const TDescricaoTipo& Tipo);

  protected:
    bool Verifica() override;
    velqor::TMessageType IconeCancelamento() const override { return FTipo.IconeCancelamento; }

  private:
    const TDescricaoTipo& FTipo;
};

class TAlteracaoTipo : public TAlteracaoDescrita {
  public:
    TAlteracaoTipo(TDM& DM, QString Nome, const TDescricaoTipo& Tipo);

  protected:
    bool Verifica() override;

  private:
    const TDescricaoTipo& FTipo;
};

class TForm100 : public TInclusaoTipo {
  public:
    explicit TForm100(TDM& DM) : TInclusaoTipo(DM, QStringLiteral("Form100"), TiposCombustivel()) {}
};
class TForm102 : public TAlteracaoTipo {
  public:
    explicit TForm102(TDM& DM) : TAlteracaoTipo(DM, QStringLiteral("Form102"), TiposCombustivel()) {}
};
class TForm104 : public TExclusaoDescrita {
  public:
    explicit TForm104(TDM& DM)
        : TExclusaoDescrita(DM, QStringLiteral("Form104"), TiposCombustivel().Cadastro) {}
};
class TForm106 : public TConsultaDescrita {
  public:
    explicit TForm106(TDM& DM)
        : TConsultaDescrita(DM, QStringLiteral("Form106"), TiposCombustivel().Cadastro, false) {}
};

class TForm110 : public TInclusaoTipo {
  public:
    explicit TForm110(TDM& DM) : TInclusaoTipo(DM, QStringLiteral("Form110"), TiposDespesa()) {}
};
class TForm112 : public TAlteracaoTipo {
  public:
    explicit TForm112(TDM& DM) : TAlteracaoTipo(DM, QStringLiteral("Form112"), TiposDespesa()) {}
};
class TForm114 : public TExclusaoDescrita {
  public:
    explicit TForm114(TDM& DM) : TExclusaoDescrita(DM, QStringLiteral("Form114"), TiposDespesa().Cadastro) {}
};
class TForm116 : public TConsultaDescrita {
  public:
    explicit TForm116(TDM& DM)
        : TConsultaDescrita(DM, QStringLiteral("Form116"), TiposDespesa().Cadastro, false) {}
};

} // namespace quelmaro
