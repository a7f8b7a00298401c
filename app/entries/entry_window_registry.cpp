/*
 * Ties each entry window's class name to a factory that builds its logic, its form controls and
 * its view. RegistraLancamentos gives Registra a class, a window kind and one of three functions
 * listing the controls; the factory kept under that name runs later, when the window is asked for.
 * The control lists take their labels from the description held by the logic, so vehicle and
 * equipment windows share one list per entry type. The control names set here are also the keys by
 * which the logic finds control states, combos and the control to focus.
 */
#include "app/entries/entry_window_registry.h"

#include "app/entries/expense_windows.h"
#include "app/entries/fuelling_windows.h"
#include "app/entries/oil_change_windows.h"
#include "app/records/record_window_view.h"
#include "platform/ui/db_date_edit.h"

namespace quelmaro {

namespace {

using TCampos = std::vector<TControleCampo>;

// Common builder for the control lists. Maximo and Formato are passed on for whatever type is
// given, and callers that need neither leave them at 0 and empty.
TControleCampo Controle(const char* Nome, const char* Campo, const QString& Rotulo, TTipoControle Tipo,
                        int Maximo = 0, std::string Formato = {}) {
    TControleCampo Result;
    Result.Nome = QString::fromLatin1(Nome);
    Result.Campo = Campo;
    Result.Rotulo = Rotulo;
    Result.Tipo = Tipo;
    Result.Maximo = Maximo;
    Result.Formato = std::move(Formato);
    // Only date controls get a lower limit, 1 January 2001, the same day the logic's DataAntiga
    // check uses. Change both together, or the control and the check will disagree.
    if (Tipo == TTipoControle::Date) velqor::TryEncodeDate(2001, 1, 1, Result.DataMinima);
    return Result;
}

// The control is named after the key of the looked-up table while the field is the entry's own:
// T04_NUMVEICULO is bound to T07_NUMVEICULO for a fuelling and to T09_NUMVEICULO for an oil
// change.
TControleCampo Lookup(const char* Nome, const char* Campo, const QString& Rotulo) {
    return Controle(Nome, Campo, Rotulo, TTipoControle::Lookup);
}

// Carries the entry's key in the form without showing it. Every entry type uses the same control
// name, since a form has just one of these.
TControleCampo Oculto(const char* Campo) {
    TControleCampo Result = Controle("frNumero", Campo, QString(), TTipoControle::Edit);
    Result.Oculto = true;
    return Result;
}

using T = TTipoControle;

TCampos CamposAbastecimento(const TDescricaoLancamento& D, TTipoJanela Tipo) {
    // The kind doubles as the index into the label arrays: 0 insert, 1 edit, 2 delete, 3 browse.
    const int I = static_cast<int>(Tipo);
    return {Lookup("T04_NUMVEICULO", "T07_NUMVEICULO", D.RotuloVeiculo[I]),
            Lookup("T05_NUMCOMBUST", "T07_NUMCOMBUST", QStringLiteral("Combustível")),
            Lookup("T10_NUMFORNEC", "T07_NUMFORNEC", QStringLiteral("Fornecedor")),
            Controle("T07_DATA", "T07_DATA", QStringLiteral("Data"), T::Date),
            Controle("T07_KM", "T07_KM", D.RotuloLeitura[I], T::Spin, 9999999),
            Controle("T07_LITROS", "T07_LITROS", QStringLiteral("Qtd. de Litros"), T::Calc, 9999999, "0.###"),
            Controle("T07_VALOR", "T07_VALOR", QStringLiteral("Valor Total"), T::Calc, 9999999),
            Controle("frNome", "T07_OBS", QStringLiteral("Observações"), T::Edit, 40),
            Oculto("T07_NUMABASTEC")};
}

// Next change and reading are both spins with the same maximum, so any reading that can be typed
// can also be given as the next change.
TCampos CamposTrocaOleo(const TDescricaoLancamento& D, TTipoJanela Tipo) {
    const int I = static_cast<int>(Tipo);
    return {Lookup("T04_NUMVEICULO", "T09_NUMVEICULO", D.RotuloVeiculo[I]),
            Lookup("T10_NUMFORNEC", "T09_NUMFORNEC", QStringLiteral("Fornecedor")),
            Controle("T09_DATA", "T09_DATA", QStringLiteral("Data"), T::Date),
            Controle("T09_KM", "T09_KM", D.RotuloLeitura[I], T::Spin, 9999999),
            Controle("T09_PROXTROCA", "T09_PROXTROCA", QStringLiteral("Próxima Troca"), T::Spin, 9999999),
            Controle("T09_VALOR", "T09_VALOR", QStringLiteral("Valor Total"), T::Calc, 9999999),
            Controle("frNome", "T09_OBS", QStringLiteral("Observações"), T::Edit, 40),
            Oculto("T09_NUMOLEO")};
}

// Differs from the fuelling list in having an expense type instead of a fuel, and no quantity.
TCampos CamposDespesa(const TDescricaoLancamento& D, TTipoJanela Tipo) {
    const int I = static_cast<int>(Tipo);
    return {Lookup("T04_NUMVEICULO", "T08_NUMVEICULO", D.RotuloVeiculo[I]),
            Lookup("T06_NUMDESPESA", "T08_NUMDESPESA", QStringLiteral("Tipo da Despesa")),
            Lookup("T10_NUMFORNEC", "T08_NUMFORNEC", QStringLiteral("Fornecedor")),
            Controle("T08_DATA", "T08_DATA", QStringLiteral("Data"), T::Date),
            Controle("T08_KM", "T08_KM", D.RotuloLeitura[I], T::Spin, 9999999),
            Controle("T08_VALOR", "T08_VALOR", QStringLiteral("Valor Total"), T::Calc, 9999999),
            Controle("frNome", "T08_OBS", QStringLiteral("Observações"), T::Edit, 40),
            Oculto("T08_NUMOUTRAS")};
}

using TFuncaoCampos = TCampos (*)(const TDescricaoLancamento&, TTipoJanela);

// Classe and TJanela are given separately and nothing checks that they agree, nor that Tipo suits
// the class: a wrong kind still compiles but picks the wrong labels and period.
template <class TJanela>
void Registra(TJanelas& Janelas, const char* Classe, TTipoJanela Tipo, TFuncaoCampos Campos) {
    Janelas.Registra(QString::fromLatin1(Classe), [Tipo, Campos](TDM& DM, QWidget* Parent) -> QWidget* {
        auto Logica = std::make_unique<TJanela>(DM);
        const TDescricaoLancamento& Descricao = Logica->Descricao();
        // Both references are taken before the logic is moved into the view. The move hands over
        // the pointer and leaves the object where it is, so they stay good afterwards, while
        // Logica itself is then empty.
        TJanelaRegistro& Janela = *Logica;
        auto* View = new TJanelaRegistroView(std::move(Logica), Tipo, Campos(Descricao, Tipo), Parent);
        if (Tipo != TTipoJanela::Inclusao)
            View->AdicionaPeriodo(Descricao.Periodo[static_cast<int>(Tipo) - 1]);
        // The date's state follows its line, the row's date too: its text
        // without the mask's blanks, as the binder reads the line, so that a
        // state it takes back does not rewrite the line (and send the cursor
        // to the end) while the user types.
        for (auto* Data : View->findChildren<velqor::TDBDateEdit*>())
            QObject::connect(Data, &QLineEdit::textChanged, View, [&Janela, Data](const QString&) {
                // The state is looked up by the editor's object name, so that name has to be the
                // control's name. The view is the connection's context, which ends the connection
                // along with it.
                Janela.Controls[Data->objectName()].SetText(Data->text());
            });
        return View;
    });
}

} // namespace

// Numbers run in steps of two from insert to edit, delete and browse, and the equipment windows
// sit 50 above those for vehicles: TForm212 edits a vehicle's oil change, TForm262 the
// equipment's.
void RegistraLancamentos(TJanelas& Janelas) {
    using J = TTipoJanela;
    Registra<TForm200>(Janelas, "TForm200", J::Inclusao, CamposAbastecimento);
    Registra<TForm202>(Janelas, "TForm202", J::Alteracao, CamposAbastecimento);
    Registra<TForm204>(Janelas, "TForm204", J::Exclusao, CamposAbastecimento);
    Registra<TForm206>(Janelas, "TForm206", J::Consulta, CamposAbastecimento);
    Registra<TForm250>(Janelas, "TForm250", J::Inclusao, CamposAbastecimento);
    Registra<TForm252>(Janelas, "TForm252", J::Alteracao, CamposAbastecimento);
    Registra<TForm254>(Janelas, "TForm254", J::Exclusao, CamposAbastecimento);
    Registra<TForm256>(Janelas, "TForm256", J::Consulta, CamposAbastecimento);
    Registra<TForm210>(Janelas, "TForm210", J::Inclusao, CamposTrocaOleo);
    Registra<TForm212>(Janelas, "TForm212", J::Alteracao, CamposTrocaOleo);
    Registra<TForm214>(Janelas, "TForm214", J::Exclusao, CamposTrocaOleo);
    Registra<TForm216>(Janelas, "TForm216", J::Consulta, CamposTrocaOleo);
    Registra<TForm260>(Janelas, "TForm260", J::Inclusao, CamposTrocaOleo);
    Registra<TForm262>(Janelas, "TForm262", J::Alteracao, CamposTrocaOleo);
    Registra<TForm264>(Janelas, "TForm264", J::Exclusao, CamposTrocaOleo);
    Registra<TForm266>(Janelas, "TForm266", J::Consulta, CamposTrocaOleo);
    // Expenses follow the same pattern; a new entry type needs its own control list and eight
    // lines like these.
    Registra<TForm220>(Janelas, "TForm220", J::Inclusao, CamposDespesa);
    Registra<TForm222>(Janelas, "TForm222", J::Alteracao, CamposDespesa);
    Registra<TForm224>(Janelas, "TForm224", J::Exclusao, CamposDespesa);
    Registra<TForm226>(Janelas, "TForm226", J::Consulta, CamposDespesa);
    Registra<TForm270>(Janelas, "TForm270", J::Inclusao, CamposDespesa);
    Registra<TForm272>(Janelas, "TForm272", J::Alteracao, CamposDespesa);
    Registra<TForm274>(Janelas, "TForm274", J::Exclusao, CamposDespesa);
    Registra<TForm276>(Janelas, "TForm276", J::Consulta, CamposDespesa);
}

} // namespace quelmaro
