#pragma once
// The register lists: fuel types (TForm300), expense types (TForm310),
// vehicles (TForm320), equipment (TForm325) and suppliers, short (TForm305)
// and full (TForm307). Each reads its rows in Validacao, on the data
// module's scratch query (Query0, or Query1 for the suppliers) in the
// engine's own order (the suppliers by name), and prints them in the page
// frame of the report windows, with a heading of column titles over a rule
// of dashes, and a summary "Total ...:" with the number of rows printed.
//
// The four registers leave deactivated rows out unless "CheckBox1"
// ("Incluir os desativados") is ticked; the supplier lists print the
// active, the deactivated or all suppliers as "RadioGroup2" says. Deleted
// rows never print.

#include "app/reports/report_window.h"

#include <string>
#include <vector>

namespace quelmaro {

// What sets one list apart from the others.
struct TDescricaoLista {
    QString Caption;
    QString Titulo;
    QString MensagemVazia;
    // The scratch query the rows are read on (0 or 1).
    int Consulta = 0;
};

class TListaCadastro : public TForm960 {
  public:
    TListaCadastro(TDM& DM, IDadosRelatorio& Dados, const TDescricaoLista& Descricao);

    // The rows are read again (the SQL of the choices made now), bound to
    // the pipeline; False, with the list's message, when there is none.
    bool Validacao() override;

    // The SQL lines of the choices made now.
    virtual std::vector<std::string> LinhasSQL() const = 0;

  private:
    TDescricaoLista FDescricao;
};

// The four registers with the check box "Incluir os desativados".
class TListaRegistro : public TListaCadastro {
  public:
    static inline const QString CheckBox1 = QStringLiteral("CheckBox1");

    std::vector<std::string> LinhasSQL() const override;

    // Whether CheckBox1 is ticked (unticked at start).
    bool IncluirDesativados = false;

  protected:
    // Linhas: the query's lines; Desativados: the line added unless ticked.
    TListaRegistro(TDM& DM, IDadosRelatorio& Dados, const TDescricaoLista& Descricao,
                   std::vector<std::string> Linhas, std::string Desativados);

  private:
    std::vector<std::string> FLinhas;
    std::string FDesativados;
};

class TForm300 : public TListaRegistro {
  public:
    TForm300(TDM& DM, IDadosRelatorio& Dados);
};

class TForm310 : public TListaRegistro {
  public:
    TForm310(TDM& DM, IDadosRelatorio& Dados);
};

class TForm320 : public TListaRegistro {
  public:
    TForm320(TDM& DM, IDadosRelatorio& Dados);
};

class TForm325 : public TListaRegistro {
  public:
    TForm325(TDM& DM, IDadosRelatorio& Dados);
};

// The supplier lists with the radio group " Imprimir Somente ".
class TListaFornecedores : public TListaCadastro {
  public:
    static inline const QString RadioGroup2 = QStringLiteral("RadioGroup2");
    // The items of RadioGroup2, in order.
    enum TEscolha { OsAtivos = 0, OsDesativados = 1, Todos = 2 };

    std::vector<std::string> LinhasSQL() const override;

    // The item chosen (the first at start).
    TEscolha Escolha = OsAtivos;

  protected:
    TListaFornecedores(TDM& DM, IDadosRelatorio& Dados, const TDescricaoLista& Descricao);
};

class TForm305 : public TListaFornecedores {
  public:
    TForm305(TDM& DM, IDadosRelatorio& Dados);
};

class TForm307 : public TListaFornecedores {
  public:
    TForm307(TDM& DM, IDadosRelatorio& Dados);
};

} // namespace quelmaro
