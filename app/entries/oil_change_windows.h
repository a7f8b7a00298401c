/*
 * Declares the oil change windows as thin classes over the four generic entry windows. Building
 * one calls the accessor of its fleet, which creates the description if this is the first use, and
 * then passes it to the base along with the TDM and the form name. What sets oil changes apart,
 * such as the next reading and the order queries, lies in the description, so these classes
 * override nothing.
 */
#pragma once
// The oil changes of vehicles (TForm210 to TForm216) and of equipment
// (TForm260 to TForm266) in T09_OLEO: one description each, four small
// windows over it.

#include "app/entries/entry_windows.h"

namespace quelmaro {

// The references stay valid for the rest of the run, and the const keeps one window from changing
// what the others see.
const TDescricaoLancamento& TrocasOleoVeiculos();
const TDescricaoLancamento& TrocasOleoEquipamentos();

class TForm210 : public TInclusaoLancamento {
  public:
    explicit TForm210(TDM& DM) : TInclusaoLancamento(DM, QStringLiteral("Form210"), TrocasOleoVeiculos()) {}
};
class TForm212 : public TAlteracaoLancamento {
  public:
    explicit TForm212(TDM& DM) : TAlteracaoLancamento(DM, QStringLiteral("Form212"), TrocasOleoVeiculos()) {}
};
class TForm214 : public TExclusaoLancamento {
  public:
    explicit TForm214(TDM& DM) : TExclusaoLancamento(DM, QStringLiteral("Form214"), TrocasOleoVeiculos()) {}
};
class TForm216 : public TConsultaLancamento {
  public:
    explicit TForm216(TDM& DM) : TConsultaLancamento(DM, QStringLiteral("Form216"), TrocasOleoVeiculos()) {}
};

// These differ from the vehicle classes only in the form name and the accessor; a new window needs
// both to suit its fleet.
class TForm260 : public TInclusaoLancamento {
  public:
    explicit TForm260(TDM& DM)
        : TInclusaoLancamento(DM, QStringLiteral("Form260"), TrocasOleoEquipamentos()) {}
};
class TForm262 : public TAlteracaoLancamento {
  public:
    explicit TForm262(TDM& DM)
        : TAlteracaoLancamento(DM, QStringLiteral("Form262"), TrocasOleoEquipamentos()) {}
};
class TForm264 : public TExclusaoLancamento {
  public:
    explicit TForm264(TDM& DM)
        : TExclusaoLancamento(DM, QStringLiteral("Form264"), TrocasOleoEquipamentos()) {}
};
class TForm266 : public TConsultaLancamento {
  public:
    explicit TForm266(TDM& DM)
        : TConsultaLancamento(DM, QStringLiteral("Form266"), TrocasOleoEquipamentos()) {}
};

} // namespace quelmaro
