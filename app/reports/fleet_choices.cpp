/*
 * Holds the choices shared by the fleet reports and turns them into SQL lines, dates and titles.
 * The constructor sets the captions and hooks the activation, which prepares the controls; the
 * protected methods then give a descendant the period and the lines of the current choices. The
 * period is kept as text in the two date edits, so its defaults, check and title all go through
 * them.
 */
#include "app/reports/fleet_choices.h"

namespace quelmaro {

TRelatorioFrota::TRelatorioFrota(TDM& DM, IDadosRelatorio& Dados, const QString& Caption,
                                 const TDescricaoLookup& Descricao, const QString& CheckBox)
    : TForm960(DM, Dados, Caption, QString()), Lookup(Descricao.KeyField), FNomeLookup(Descricao.Nome),
      FTabela(Descricao.Tabela) {
    Lookup.Combo.SetDropDownRows(Descricao.Linhas);
    Controls[RadioGroup1].SetCaption(QStringLiteral(" Incluir no relatório: "));
    Controls[GrupoLookup].SetCaption(Descricao.Grupo);
    Controls[CheckBox1].SetCaption(CheckBox);
    OnActivate = [this] { FormActivateFrota(); };
}

void TRelatorioFrota::FormActivateFrota() {
    FormActivate();
    // When the program is not open, or the window is closing after the base's activation, the
    // controls stay unfilled.
    if (!DM().vProgramaAberto || Fechando()) return;
    ValoresIniciais();
    DM().PreencheDBlookup(Lookup.Combo, FTabela, QStringLiteral("Inclusão"));
}

void TRelatorioFrota::LinhasFrota(std::vector<std::string>& Linhas) const {
    if (!IncluirDesativados) Linhas.push_back("and not T04_Desativado ");
    if (Inclusao == SomenteVeiculos) Linhas.push_back("and not T04_Horimetro  ");
    if (Inclusao == SomenteEquipamentos) Linhas.push_back("and     T04_Horimetro  ");
}

void TRelatorioFrota::LinhasEscolha(std::vector<std::string>& Linhas, const char* Linha) const {
    // A chosen row replaces both filters, so a chosen vehicle that is deactivated is still read
    // with the box unticked.
    if (Lookup.Escolhido())
        Linhas.push_back(Linha);
    else
        LinhasFrota(Linhas);
}

QDate TRelatorioFrota::Hoje() {
    // The program's clock may be unset, and then the system date is used.
    return DM().Services().Now ? DM().Services().Now().date() : QDate::currentDate();
}

void TRelatorioFrota::PeriodoInicial(int Dias) {
    const QDate Hoje = TRelatorioFrota::Hoje();
    Controls[frData1].SetText(Hoje.addDays(-Dias).toString(QStringLiteral("dd/MM/yyyy")));
    Controls[frData2].SetText(Hoje.toString(QStringLiteral("dd/MM/yyyy")));
}

bool TRelatorioFrota::LePeriodo(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) {
    const QString Texto1 = Controls[frData1].Text(), Texto2 = Controls[frData2].Text();
    // On refusal Inicio and Fim keep what they held.
    if (!ValidaPeriodoRelatorio(DM(), *this, frData1, Texto1, frData2, Texto2)) return false;
    Inicio = DataRelatorio(Texto1);
    Fim = DataRelatorio(Texto2);
    return true;
}

QString TRelatorioFrota::TituloPeriodo(const QString& Prefixo) const {
    return Prefixo + TextoDe(frData1) + QStringLiteral(" a ") + TextoDe(frData2);
}

QString TRelatorioFrota::TextoDe(const QString& Nome) const {
    const velqor::TControlState* Controle = Controls.Find(Nome);
    return Controle ? Controle->Text() : QString();
}

} // namespace quelmaro
