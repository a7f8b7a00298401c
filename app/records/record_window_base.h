#pragma once
// What the four record windows (insert, edit, delete, browse) have in
// common: the data chain Query1 -> DSprovider1 -> ClientDS1 -> DataSource1,
// the check query Query0, the key field's name, the page of PageControl1
// that shows, closing, and the save and message steps they share.
//
// The window's logic touches no widget: it changes its control states
// (named as the view's objectNames), the shown page and the grid's columns,
// and the view follows. Messages go through TDM::MyMessage.

#include "app/data/data_chain.h"
#include "app/data/data_module.h"
#include "app/forms/form_logic.h"
#include "platform/data/variant.h"
#include "platform/ui/message_dialog.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace velqor {
class TClientDataSet;
class TDBLookupCombo;
class TDataSetProvider;
class TDataSource;
class TDataSet;
class TField;
class TVELQORQuery;
} // namespace velqor

namespace quelmaro {

// The pages of PageControl1.
enum class TPagina { TabSheet1, TabSheet2 };

class TJanelaRegistro : public TFormulario {
  public:
    static inline const QString TextoLeitura =
        QStringLiteral("Ocorreu um erro na leitura dos dados. Tente novamente.");
    static inline const QString TextoGravacao =
        QStringLiteral("Ocorreu um erro na gravação dos dados. Tente novamente.");

    // Nome: the window's objectName ("Form100"), whose caption the window's
    // title shows.
    TJanelaRegistro(TDM& DM, QString Nome);
    ~TJanelaRegistro() override;

    TDM& DM() { return FDM; }
    const QString& Nome() const { return FNome; }
    velqor::TVELQORQuery& Query1() { return *FQuery1; }
    velqor::TDataSetProvider& DSprovider1() { return *FDSprovider1; }
    velqor::TClientDataSet& ClientDS1() { return *FClientDS1; }
    velqor::TDataSource& DataSource1() { return *FDataSource1; }
    // The check query (objectName "Query0"), the window's own: not the data
    // module's scratch query of that name.
    velqor::TVELQORQuery& CheckQuery() { return *FCheckQuery; }

    // The key field of the window's table, set before a list or set opens.
    std::string vCampoChave;

    TPagina PaginaAtiva() const { return FPagina; }
    // Shows a page; the view follows through OnPagina.
    void AtivaPagina(TPagina Pagina);
    std::function<void(TPagina)> OnPagina;

    // The grid's columns, by field name, in order; the view follows through
    // OnColunas. Titles are the fields' display labels.
    const std::vector<std::string>& ColunasGrade() const { return FColunas; }
    std::function<void()> OnColunas;

    // The window is made; the kinds show their first page.
    virtual void FormCreate() {}
    // The window became the active one.
    virtual void FormActivate() {}

    // Closing: the view closes the window (which frees it) when asked.
    void BotaoFecharClick();
    std::function<void()> OnFecha;
    // Keys the window previews; answers whether the key was used (Esc
    // closes the window).
    virtual bool FormKeyDown(int Key);

    // The provider flags after Query1 opens: every field "in update", the
    // key field also "in key".
    void Query1AfterOpen(velqor::TDataSet* DataSet);

  protected:
    // Binds Query1 and Query0 to the data module's database.
    void LigaConsultas();
    // Opens ClientDS1 on Sql through the data module's AbreTabela; answers
    // whether it opened.
    bool AbreTabela(const std::string& Sql, bool PosicionaPonteiro = false);
    // Shows the columns given, titled as given, over DataSource1's fields.
    void DefineColunas(const std::vector<std::pair<std::string, QString>>& Colunas);

  public:
    // The checks' helpers, which a register family's shared code calls.
    int Mensagem(const QString& Texto, velqor::TMessageType Icone);
    // A question with Yes and No; answers the modal result.
    int Pergunta(const QString& Texto, velqor::TMessageType Icone = velqor::TMessageType::Confirmation);

    // Runs Sql on Query0 with the values as the parameters in order
    // (":P0", ":P1" ...) and leaves it open on its rows; the caller closes
    // it (TConsultaAberta).
    void AbreConsulta(const std::string& Sql, std::initializer_list<velqor::Variant> Valores);
    // The same with the parameters set by name.
    void AbreConsulta(const std::string& Sql,
                      const std::vector<std::pair<std::string, velqor::Variant>>& Valores);
    // Whether Sql, run on Query0 with those values, finds a row.
    bool Encontra(const std::string& Sql, std::initializer_list<velqor::Variant> Valores);
    struct TConsultaAberta {
        TJanelaRegistro& Janela;
        ~TConsultaAberta();
    };

  protected:
    // Posts the pending row and applies it with no error allowed. A post
    // that fails is a failed save as much as an apply that reports errors
    // or finds nothing logged to apply: each answers False and keeps the
    // row as it is.
    bool Grava();
    // The lookup combo the view shows as the control of that name; none
    // here.
  public:
    virtual velqor::TDBLookupCombo* Lookup(const QString& /*Controle*/) { return nullptr; }

  protected:
    // Whether ClientDS1 holds a row being edited or inserted.
    bool EmEdicao();
    // Writes what the edits hold into the row being edited, if any.
    void AtualizaRegistro();

    // Today, from the data module's clock.
    velqor::TDateTime Hoje() const;
    // The edit text of a control, as typed.
    QString Texto(const QString& Controle);

  private:
    TDM& FDM;
    QString FNome;
    TCadeiaDados FCadeia;
    velqor::TVELQORQuery* FQuery1;
    velqor::TDataSetProvider* FDSprovider1;
    velqor::TClientDataSet* FClientDS1;
    velqor::TDataSource* FDataSource1;
    std::unique_ptr<velqor::TVELQORQuery> FCheckQuery;
    TPagina FPagina = TPagina::TabSheet1;
    std::vector<std::string> FColunas;
};

// Text for the engine (Windows-1252) and back.
std::string Ansi(const QString& Texto);

} // namespace quelmaro
