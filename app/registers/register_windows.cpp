/*
 * Ties each register window's class name to a factory that builds its logic and its view.
 * RegistraCadastros gives Registra a name, a function that lists the fields and, for some windows,
 * a hook. When a factory runs, it makes the logic, hands it over to a new view together with a
 * fresh field list, and then lets the hook connect the view's events to the logic. The handlers
 * keep references to the logic, which the view has taken over, so they must not be used beyond
 * that view.
 */
#include "app/registers/register_windows.h"

#include "app/records/record_window_view.h"
#include "app/registers/fuel_type_windows.h"
#include "app/registers/supplier_windows.h"
#include "app/registers/vehicle_windows.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quelmaro {

namespace {

using velqor::TEditCharCase;
constexpr TEditCharCase Maiusculas = TEditCharCase::ecUpperCase;
constexpr TEditCharCase Normal = TEditCharCase::ecNormal;

// The base of the field lists: the other helpers start from its result and change it. Name and
// label are read as UTF-8 because labels carry accents. Maximo is stored as given: text fields
// pass figures such as 60, the Spin and Calc fields 3000 and 9999999.
TControleCampo Texto(const char* Nome, const char* Campo, const char* Rotulo, int Maximo,
                     TEditCharCase Caixa = Normal) {
    TControleCampo Result;
    Result.Nome = QString::fromUtf8(Nome);
    Result.Campo = Campo;
    Result.Rotulo = QString::fromUtf8(Rotulo);
    Result.Caixa = Caixa;
    Result.Maximo = Maximo;
    return Result;
}

// Works on its own copy and returns it, so it can wrap a Texto call. The T04_ANO field, for
// example, comes out as a Spin with Minimo 0 and Maximo 3000.
TControleCampo Tipo(TControleCampo Campo, TTipoControle Tipo, int Minimo = 0) {
    Campo.Tipo = Tipo;
    Campo.Minimo = Minimo;
    return Campo;
}

// The control is named DBCheckBox1 whatever its field, so a list should hold one of these at most.
// SemInclusao sets it apart for the insert windows; the supplier insert fills the field itself in
// AntesDeGravar.
TControleCampo Desativado(const char* Campo, const char* Rotulo) {
    TControleCampo Result = Tipo(Texto("DBCheckBox1", Campo, Rotulo, 0), TTipoControle::Check);
    Result.SemInclusao = true;
    return Result;
}

// Puts the record's key among the fields without showing it: no label, and Oculto set.
TControleCampo Numero(const char* Campo) {
    TControleCampo Result = Texto("frNumero", Campo, "", 0);
    Result.Oculto = true;
    return Result;
}

std::vector<TControleCampo> CamposTipo(const char* Campo, const char* Rotulo, int Maximo, const char* Desativ,
                                       const char* Chave) {
    return {Texto("frNome", Campo, Rotulo, Maximo, Maiusculas), Desativado(Desativ, "Desativado"),
            Numero(Chave)};
}

// Vehicles and equipment share the T04 columns. Equipment differs in the label of its name and in
// having no T04_MODELO.
std::vector<TControleCampo> CamposVeiculo(bool Equipamento) {
    std::vector<TControleCampo> Result{
        Texto("frNome", "T04_VEICULO",
              Equipamento ? "Nome único para o equipamento" : "Nome do Veículo + Placa", 30, Maiusculas),
        Texto("T04_RENAVAM", "T04_RENAVAM", "Renavam", 20, Maiusculas),
        Texto("T04_COR", "T04_COR", "Cor", 20),
        Tipo(Texto("T04_ANO", "T04_ANO", "Ano", 3000), TTipoControle::Spin)};
    // Added between the two groups so that the model comes right after the year in the list.
    if (!Equipamento)
        Result.push_back(Tipo(Texto("T04_MODELO", "T04_MODELO", "Modelo", 3000), TTipoControle::Spin));
    for (TControleCampo Campo :
         {Texto("T04_OPCIONAIS", "T04_OPCIONAIS", "Opcionais", 60),
          Texto("T04_OBS1", "T04_OBS1", "Observações", 60), Texto("T04_OBS2", "T04_OBS2", "", 60),
          Tipo(Texto("T04_VALORAQUIS", "T04_VALORAQUIS", "Valor de Aquisição", 9999999), TTipoControle::Calc),
          Desativado("T04_DESATIVADO", "Desativado"), Numero("T04_NUMVEICULO")})
        Result.push_back(Campo);
    return Result;
}

// The names are also keys for other code: the supplier checks focus frNome and T10_CNPJ, and the
// CNPJ hook looks up its edit as T10_CNPJ. Rename them together.
std::vector<TControleCampo> CamposFornecedor() {
    return {Texto("frNome", "T10_FORNECEDOR", "Fornecedor", 40, Maiusculas),
            Tipo(Texto("T10_DATACADASTRO", "T10_DATACADASTRO", "Data Cadastro", 0), TTipoControle::Date),
            Texto("T10_CONTATO", "T10_CONTATO", "Nome do Contato", 40),
            Texto("T10_CNPJ", "T10_CNPJ", "CNPJ", 18),
            Texto("T10_INSCRICAO", "T10_INSCRICAO", "Inscr. Estadual", 20),
            Texto("T10_ENDERECO", "T10_ENDERECO", "Endereço", 40),
            Texto("T10_CIDADE", "T10_CIDADE", "Cidade", 30),
            Texto("T10_BAIRRO", "T10_BAIRRO", "Bairro", 20),
            Texto("T10_CEP", "T10_CEP", "CEP", 10),
            Texto("T10_PONTOREFER", "T10_PONTOREFER", "Ponto de Referência", 40),
            Texto("T10_INTERNET", "T10_INTERNET", "e-mail", 40, TEditCharCase::ecLowerCase),
            Texto("T10_OBS1", "T10_OBS1", "Observações", 60),
            Texto("T10_OBS2", "T10_OBS2", "", 60),
            Texto("T10_ESTADO", "T10_ESTADO", "UF", 2, Maiusculas),
            Texto("T10_SITE", "T10_SITE", "Site", 40),
            Texto("T10_TELEFONE1", "T10_TELEFONE1", "Telefone 1", 18),
            Texto("T10_TELEFONE2", "T10_TELEFONE2", "Telefone 2", 18),
            Texto("T10_FAX", "T10_FAX", "Fax", 18),
            Desativado("T10_DESATIVADO", "Fornecedor desativado"),
            Numero("T10_NUMFORNEC")};
}

// Campos is a function and not a finished list, so each window opened builds its own. The factory
// captures just an enum value and two function pointers, all copied, and can outlive this call.
template <class TJanela>
void Registra(TJanelas& Janelas, const char* Classe, TTipoJanela Tipo,
              std::vector<TControleCampo> (*Campos)(),
              void (*Ajusta)(TJanelaRegistroView&, TJanela&) = nullptr) {
    Janelas.Registra(QString::fromLatin1(Classe),
                     [Tipo, Campos, Ajusta](TDM& DM, QWidget* Parent) -> QWidget* {
                         auto Logica = std::make_unique<TJanela>(DM);
                         // Taken before the move, which leaves Logica empty. The object itself
                         // stays where it is, so the reference still serves the hook.
                         TJanela& Janela = *Logica;
                         auto* View = new TJanelaRegistroView(std::move(Logica), Tipo, Campos(), Parent);
                         // Runs after the view is built because a hook may search for the view's
                         // controls, as CNPJ does.
                         if (Ajusta) Ajusta(*View, Janela);
                         return View;
                     });
}

// Registra takes field functions without arguments, so this and the next three fix the arguments
// of the shared lists.
std::vector<TControleCampo> CamposCombustivel() {
    return CamposTipo("T05_COMBUSTIVEL", "Nome do Combustível", 20, "T05_DESATIVADO", "T05_NUMCOMBUST");
}
std::vector<TControleCampo> CamposDespesa() {
    return CamposTipo("T06_DESCRICAO", "Descrição do Tipo de Despesa", 40, "T06_DESATIVADO",
                      "T06_NUMDESPESA");
}
std::vector<TControleCampo> CamposVeiculos() {
    return CamposVeiculo(false);
}
std::vector<TControleCampo> CamposEquipamentos() {
    return CamposVeiculo(true);
}

// Leaving either the year or the model runs the same check. It is used for the vehicle insert and
// edit windows; the equipment list has no model field.
template <class TJanela> void AnoModelo(TJanelaRegistroView& View, TJanela& Janela) {
    for (const QString& Nome : {QStringLiteral("T04_ANO"), QStringLiteral("T04_MODELO")})
        View.AoSair(Nome, [&Janela] { Janela.AnoModeloExit(); });
}

// Selects Edit's text once it has the focus: now, or when its window is
// active again (a closing message box hands the activation back later, and
// the edit shows its field anew as it gets the focus).
void SelecionaAoFocar(QLineEdit* Edit) {
    if (Edit->hasFocus()) {
        Edit->selectAll();
        return;
    }
    // The handler must cut its own connection, but that handle exists only once connect has
    // returned. Both sides therefore share it through a pointer. With Edit as the context object,
    // the connection also ends if Edit is destroyed first.
    auto Ligacao = std::make_shared<QMetaObject::Connection>();
    *Ligacao =
        QObject::connect(qApp, &QApplication::focusChanged, Edit, [Edit, Ligacao](QWidget*, QWidget* Agora) {
            // Focus going to another widget, or to none, leaves the handler waiting.
            if (Agora != Edit) return;
            QObject::disconnect(*Ligacao);
            Edit->selectAll();
        });
}

// The CNPJ is checked as the focus leaves its edit, while a Tab, an Enter
// taken as Tab or a click is still moving the focus on: a No gives the edit
// the focus back once that move is over, its text selected to be typed
// over. A focus lost as the window's widgets are destroyed asks nothing.
template <class TJanela> void CNPJ(TJanelaRegistroView& View, TJanela& Janela) {
    // The edit is looked up once, and the guarded pointer becomes null when it is destroyed.
    QPointer<QWidget> Controle = View.findChild<QLineEdit*>(QStringLiteral("T10_CNPJ"));
    View.AoSair(QStringLiteral("T10_CNPJ"), [&Janela, Controle] {
        // Being destroyed, the edit is a plain widget by now.
        QPointer<QLineEdit> Edit = qobject_cast<QLineEdit*>(Controle.data());
        // The edit is tested first, so the logic is not asked once the edit is gone. A false from
        // T10_CNPJExit means that the user wants to correct the number.
        if (!Edit || Janela.T10_CNPJExit()) return;
        // A zero timer fires when control is back in the event loop, after the current focus move.
        // With Edit as its context, nothing runs if the edit is destroyed meanwhile.
        QTimer::singleShot(0, Edit, [Edit] {
            Edit->setFocus(Qt::OtherFocusReason);
            SelecionaAoFocar(Edit);
        });
    });
}

// Ticking the box just stores the choice; the supplier windows pass it on when AbreLista next
// runs.
template <class TJanela> void QualquerParte(TJanelaRegistroView& View, TJanela& Janela) {
    View.AdicionaQualquerParte([&Janela](bool Marcada) { Janela.QualquerParte = Marcada; });
}

// Registra accepts a single hook, and the supplier edit window needs both.
void CNPJEdicao(TJanelaRegistroView& View, TForm132& Janela) {
    CNPJ(View, Janela);
    QualquerParte(View, Janela);
}

} // namespace

// The template argument and the quoted name must agree, as nothing here compares them. The last
// digit follows the kind of window: 0 insert, 2 edit, 4 delete, 6 browse. A hook fits only a class
// with the members it uses: CNPJ needs T10_CNPJExit, QualquerParte the flag of that name.
void RegistraCadastros(TJanelas& Janelas) {
    using T = TTipoJanela;
    Registra<TForm100>(Janelas, "TForm100", T::Inclusao, CamposCombustivel);
    Registra<TForm102>(Janelas, "TForm102", T::Alteracao, CamposCombustivel);
    Registra<TForm104>(Janelas, "TForm104", T::Exclusao, CamposCombustivel);
    Registra<TForm106>(Janelas, "TForm106", T::Consulta, CamposCombustivel);
    Registra<TForm110>(Janelas, "TForm110", T::Inclusao, CamposDespesa);
    Registra<TForm112>(Janelas, "TForm112", T::Alteracao, CamposDespesa);
    Registra<TForm114>(Janelas, "TForm114", T::Exclusao, CamposDespesa);
    Registra<TForm116>(Janelas, "TForm116", T::Consulta, CamposDespesa);
    Registra<TForm120>(Janelas, "TForm120", T::Inclusao, CamposVeiculos, AnoModelo<TForm120>);
    Registra<TForm122>(Janelas, "TForm122", T::Alteracao, CamposVeiculos, AnoModelo<TForm122>);
    Registra<TForm124>(Janelas, "TForm124", T::Exclusao, CamposVeiculos);
    Registra<TForm126>(Janelas, "TForm126", T::Consulta, CamposVeiculos);
    Registra<TForm130>(Janelas, "TForm130", T::Inclusao, CamposFornecedor, CNPJ<TForm130>);
    Registra<TForm132>(Janelas, "TForm132", T::Alteracao, CamposFornecedor, CNPJEdicao);
    Registra<TForm134>(Janelas, "TForm134", T::Exclusao, CamposFornecedor, QualquerParte<TForm134>);
    Registra<TForm136>(Janelas, "TForm136", T::Consulta, CamposFornecedor, QualquerParte<TForm136>);
    Registra<TForm140>(Janelas, "TForm140", T::Inclusao, CamposEquipamentos);
    Registra<TForm142>(Janelas, "TForm142", T::Alteracao, CamposEquipamentos);
    Registra<TForm144>(Janelas, "TForm144", T::Exclusao, CamposEquipamentos);
    Registra<TForm146>(Janelas, "TForm146", T::Consulta, CamposEquipamentos);
}

} // namespace quelmaro
