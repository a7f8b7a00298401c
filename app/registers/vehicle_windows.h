#pragma once
// Vehicles and equipment: one table (T04_VEIC), told apart by
// T04_Horimetro (False for a vehicle, True for an equipment). Vehicles
// TForm120 to TForm126, equipment TForm140 to TForm146; one family, the
// description of each kind (TDescricaoVeiculo) holding what differs.
// Names and registration numbers are unique across both kinds.

#include "app/records/described_windows.h"

namespace quelmaro {

struct TDescricaoVeiculo {
    TDescricaoCadastro Cadastro;
    bool Equipamento = false;
    QString NomeVazio;
    QString NomeRepetido;
};

const TDescricaoVeiculo& Veiculos();
const TDescricaoVeiculo& Equipamentos();

// The model year rule, as the focus leaves the year or the model year of a
// vehicle: a model year equal to the year or one above stays; any other
// becomes the year.
void RegraAnoModelo(velqor::TDataSet& Veiculo);

// The duplicate check over vehicles and equipment not deleted: the name
// (":P0"; the edit window's ":P1", after the row's own key ":P0" it leaves
// out) and, when one is typed, the registration number (":P1"; ":P2").
std::string SqlRepetidoVeiculo(bool Alteracao, bool ComRenavam);

class TInclusaoVeiculo : public TInclusaoDescrita {
  public:
    TInclusaoVeiculo(TDM& DM, QString Nome, const TDescricaoVeiculo& Tipo);
    // The focus leaves T04_ANO or T04_MODELO.
    void AnoModeloExit();

  protected:
    void Padroes() override;
    bool Verifica() override;
    void AntesDeGravar() override;

  private:
    const TDescricaoVeiculo& FTipo;
};

class TAlteracaoVeiculo : public TAlteracaoDescrita {
  public:
    TAlteracaoVeiculo(TDM& DM, QString Nome, const TDescricaoVeiculo& Tipo);
    void AnoModeloExit();

  protected:
    bool Verifica() override;

  private:
    const TDescricaoVeiculo& FTipo;
};

class TForm120 : public TInclusaoVeiculo {
  public:
    explicit TForm120(TDM& DM) : TInclusaoVeiculo(DM, QStringLiteral("Form120"), Veiculos()) {}
};
class TForm122 : public TAlteracaoVeiculo {
  public:
    explicit TForm122(TDM& DM) : TAlteracaoVeiculo(DM, QStringLiteral("Form122"), Veiculos()) {}
};
class TForm124 : public TExclusaoDescrita {
  public:
    explicit TForm124(TDM& DM) : TExclusaoDescrita(DM, QStringLiteral("Form124"), Veiculos().Cadastro) {}
};
class TForm126 : public TConsultaDescrita {
  public:
    explicit TForm126(TDM& DM)
        : TConsultaDescrita(DM, QStringLiteral("Form126"), Veiculos().Cadastro, false) {}
};

class TForm140 : public TInclusaoVeiculo {
  public:
    explicit TForm140(TDM& DM) : TInclusaoVeiculo(DM, QStringLiteral("Form140"), Equipamentos()) {}
};
class TForm142 : public TAlteracaoVeiculo {
  public:
    explicit TForm142(TDM& DM) : TAlteracaoVeiculo(DM, QStringLiteral("Form142"), Equipamentos()) {}
};
class TForm144 : public TExclusaoDescrita {
  public:
    explicit TForm144(TDM& DM) : TExclusaoDescrita(DM, QStringLiteral("Form144"), Equipamentos().Cadastro) {}
};
class TForm146 : public TConsultaDescrita {
  public:
    explicit TForm146(TDM& DM)
        : TConsultaDescrita(DM, QStringLiteral("Form146"), Equipamentos().Cadastro, false) {}
};

} // namespace quelmaro
