/*
 * Gives each expense window its own class while leaving the behaviour to four base classes, one
 * each for inclusion, alteration, exclusion and consultation. A class here adds only a
 * constructor, which hands its base the TDM, the form name and the description of its fleet. The
 * windows of one fleet therefore share a single constant object, and a change to a description
 * shows in all four.
 */
#pragma once
// The other expenses of vehicles (TForm220 to TForm226) and of equipment
// (TForm270 to TForm276) in T08_OUTR: one description each, four small
// windows over it.

#include "app/entries/entry_windows.h"

namespace quelmaro {

// The accessors return references to objects that outlive the windows. The first window built for
// a fleet triggers the building of its description.
const TDescricaoLancamento& DespesasVeiculos();
const TDescricaoLancamento& DespesasEquipamentos();

class TForm220 : public TInclusaoLancamento {
  public:
    explicit TForm220(TDM& DM) : TInclusaoLancamento(DM, QStringLiteral("Form220"), DespesasVeiculos()) {}
};
class TForm222 : public TAlteracaoLancamento {
  public:
    explicit TForm222(TDM& DM) : TAlteracaoLancamento(DM, QStringLiteral("Form222"), DespesasVeiculos()) {}
};
class TForm224 : public TExclusaoLancamento {
  public:
    explicit TForm224(TDM& DM) : TExclusaoLancamento(DM, QStringLiteral("Form224"), DespesasVeiculos()) {}
};
class TForm226 : public TConsultaLancamento {
  public:
    explicit TForm226(TDM& DM) : TConsultaLancamento(DM, QStringLiteral("Form226"), DespesasVeiculos()) {}
};

// Same bases as the vehicle windows; only the form name and the description differ.
class TForm270 : public TInclusaoLancamento {
  public:
    explicit TForm270(TDM& DM) : TInclusaoLancamento(DM, QStringLiteral("Form270"), DespesasEquipamentos()) {}
};
class TForm272 : public TAlteracaoLancamento {
  public:
    explicit TForm272(TDM& DM)
        : TAlteracaoLancamento(DM, QStringLiteral("Form272"), DespesasEquipamentos()) {}
};
class TForm274 : public TExclusaoLancamento {
  public:
    explicit TForm274(TDM& DM) : TExclusaoLancamento(DM, QStringLiteral("Form274"), DespesasEquipamentos()) {}
};
class TForm276 : public TConsultaLancamento {
  public:
    explicit TForm276(TDM& DM) : TConsultaLancamento(DM, QStringLiteral("Form276"), DespesasEquipamentos()) {}
};

} // namespace quelmaro
