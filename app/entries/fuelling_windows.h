/*
 * Turns the generic entry windows into fuelling windows by pairing each of the four base classes
 * with a form name and a fleet's description. The constructors hold no logic: they fetch the
 * description through an accessor and pass it on with the TDM. Fields, checks and SQL come from
 * that description, so differences between vehicles and equipment are made there and not in these
 * classes.
 */
#pragma once
// The fuellings of vehicles (TForm200 to TForm206) and of equipment
// (TForm250 to TForm256) in T07_ABAS: one description each, four small
// windows over it.

#include "app/entries/entry_windows.h"

namespace quelmaro {

// Each returns the same constant object on every call, valid until the program ends, so the
// windows neither copy nor free it here.
const TDescricaoLancamento& AbastecimentosVeiculos();
const TDescricaoLancamento& AbastecimentosEquipamentos();

class TForm200 : public TInclusaoLancamento {
  public:
    explicit TForm200(TDM& DM)
        : TInclusaoLancamento(DM, QStringLiteral("Form200"), AbastecimentosVeiculos()) {}
};
class TForm202 : public TAlteracaoLancamento {
  public:
    explicit TForm202(TDM& DM)
        : TAlteracaoLancamento(DM, QStringLiteral("Form202"), AbastecimentosVeiculos()) {}
};
class TForm204 : public TExclusaoLancamento {
  public:
    explicit TForm204(TDM& DM)
        : TExclusaoLancamento(DM, QStringLiteral("Form204"), AbastecimentosVeiculos()) {}
};
class TForm206 : public TConsultaLancamento {
  public:
    explicit TForm206(TDM& DM)
        : TConsultaLancamento(DM, QStringLiteral("Form206"), AbastecimentosVeiculos()) {}
};

// The equipment classes must name AbastecimentosEquipamentos; with the other accessor they would
// compile just as well but work on vehicles.
class TForm250 : public TInclusaoLancamento {
  public:
    explicit TForm250(TDM& DM)
        : TInclusaoLancamento(DM, QStringLiteral("Form250"), AbastecimentosEquipamentos()) {}
};
class TForm252 : public TAlteracaoLancamento {
  public:
    explicit TForm252(TDM& DM)
        : TAlteracaoLancamento(DM, QStringLiteral("Form252"), AbastecimentosEquipamentos()) {}
};
class TForm254 : public TExclusaoLancamento {
  public:
    explicit TForm254(TDM& DM)
        : TExclusaoLancamento(DM, QStringLiteral("Form254"), AbastecimentosEquipamentos()) {}
};
class TForm256 : public TConsultaLancamento {
  public:
    explicit TForm256(TDM& DM)
        : TConsultaLancamento(DM, QStringLiteral("Form256"), AbastecimentosEquipamentos()) {}
};

} // namespace quelmaro
