#pragma once
// What an entry's windows need to know of it (fuellings, oil changes, other
// expenses, each of vehicles or of equipment): its table and key, the
// lookups each kind of window fills, the checks in their order with their
// messages and controls, the order query, the heads of the lists, the
// provider flags the lists clear, the texts, the formats and the first
// period. Each entry family fills one per fleet; the shared window code
// (entry_windows.h) reads it.

#include "app/records/register_description.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace quelmaro {

// A lookup combo of the form: the control, the row's field it writes, the
// key field of its list, the rows it drops down, the register it lists
// and, per kind of window, the option PreencheDBlookup gets (empty: the
// window does not fill it).
struct TLookupLancamento {
    QString Controle;
    std::string Campo;
    std::string ChaveLista;
    int Linhas = 0;
    QString Tabela;
    QString Opcao[4];
};

enum class TTipoVerificacao {
    // The lookup's text is empty.
    LookupVazio,
    // The date's text is the empty mask or no date.
    DataVazia,
    // The date is before 01/01/2001.
    DataAntiga,
    // The field holds 0 or less.
    NaoPositivo,
    // The field (the next change) is below the reading.
    AbaixoDaLeitura,
    // An entry of the vehicle dated on or before this one has a reading as
    // high or higher.
    Ordem,
};

// One check: what it tests, on which field, the control it focuses, its
// message and, where the edit window words it otherwise, that message.
struct TVerificacaoLancamento {
    TTipoVerificacao Tipo;
    std::string Campo;
    QString Controle;
    QString Mensagem;
    QString MensagemAlteracao;
    const QString& Texto(bool Alteracao) const {
        return Alteracao && !MensagemAlteracao.isEmpty() ? MensagemAlteracao : Mensagem;
    }
};

struct TDescricaoLancamento {
    // Key, exclusion field, captions, the empty set, the empty list's
    // notice, the filter captions and the grids' columns.
    TDescricaoCadastro Cadastro;
    bool Equipamento = false;
    std::string CampoVeiculo;
    std::string CampoData;
    std::string CampoLeitura;
    std::vector<TLookupLancamento> Lookups;
    // The checks of the insert window, in order; the edit window runs them
    // without the order test unless OrdemNaAlteracao.
    std::vector<TVerificacaoLancamento> Verificacoes;
    bool OrdemNaAlteracao = false;
    // The order query: ":P0" the vehicle, ":P1" the date, ":P2" the reading;
    // the edit window's adds ":P3", the row's own key.
    std::string SqlOrdem;
    std::string SqlOrdemAlteracao;
    // The list: the head (edit; delete and browse), the dates joined by the
    // second date's clause, the optional filter on ":pFiltro", the order.
    std::string CabecaAlteracao;
    std::string CabecaLista;
    std::string ClausulaDataFinal;
    std::string OrdemLista;
    // The joined columns whose provider flags the edit and the delete list
    // clear, so that the updates touch the entry's own table alone.
    std::vector<std::string> SemGravarAlteracao;
    std::vector<std::string> SemGravarExclusao;
    // The grid's display formats by field.
    std::vector<std::pair<std::string, std::string>> Formatos;
    // The first period: today minus 15 days to today plus these days (edit,
    // delete, browse).
    int DiasAdiante[3] = {0, 0, 0};
    // The period box of the edit, delete and browse windows.
    QString Periodo[3];
    QString AbaAlteracao;
    // Whether cancelling an edit reads the list again.
    bool CancelaRelista = false;
    // Labels of the vehicle lookup and the reading, per kind of window.
    QString RotuloVeiculo[4];
    QString RotuloLeitura[4];
    // The fields NovoRegistro sets to 0 besides the date; the supplier gets
    // -1 (no choice).
    std::vector<std::string> Zerados;
    std::string CampoFornecedor;
};

} // namespace quelmaro
