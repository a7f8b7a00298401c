#pragma once
// The supplier register (T10_FORN): TForm130 insert, TForm132 edit,
// TForm134 delete, TForm136 browse. Duplicate names, state registrations
// and CNPJs only warn; the CNPJ's check digits are tested as the user
// leaves it; the default supplier (number 1) is never deleted. The edit,
// delete and browse lists open on the filter button the first time, and
// may search anywhere in the name.

#include "app/records/described_windows.h"

namespace quelmaro {

const TDescricaoCadastro& Fornecedores();

// The duplicate check over suppliers not deleted: the name (":P0"; the edit
// window's ":P1", after the row's own key ":P0" it leaves out), the state
// registration (":P1"; ":P3") and the CNPJ (":P2") when typed.
std::string SqlRepetidoFornecedor(bool Alteracao, bool Inscricao, bool CNPJ);

// The CNPJ check as the focus leaves T10_CNPJ: an invalid number asks
// whether to go on; No puts the focus back. Shared by the insert and edit
// windows. False when the user chose to correct the number.
bool VerificaCNPJ(TJanelaRegistro& Janela, const std::function<int(const QString&)>& Pergunta);

class TForm130 : public TInclusaoDescrita {
  public:
    explicit TForm130(TDM& DM);
    // False when the user chose to correct the number (the focus is back on
    // T10_CNPJ).
    bool T10_CNPJExit();

  protected:
    bool Verifica() override;
    void AntesDeGravar() override;
};

class TForm132 : public TAlteracaoDescrita {
  public:
    explicit TForm132(TDM& DM);
    void FormActivate() override;
    void AbreLista() override;
    bool T10_CNPJExit();

    // "localizar em qualquer parte do texto".
    bool QualquerParte = false;

  protected:
    bool Verifica() override;
};

class TForm134 : public TExclusaoDescrita {
  public:
    explicit TForm134(TDM& DM);
    void FormActivate() override;
    void AbreLista() override;
    void BotaoExcluiClick() override;

    bool QualquerParte = false;
};

class TForm136 : public TConsultaDescrita {
  public:
    explicit TForm136(TDM& DM);
    void FormActivate() override;
    void AbreLista() override;

    bool QualquerParte = false;
};

} // namespace quelmaro
