/*
 * Brings the ten tables up to the current fields, then checks them and rebuilds their indexes,
 * with a dialog to start the work and follow it. Two constant arrays drive it: one row per table
 * for the reindex, one per statement for the upgrade. All table work goes through one shared table
 * object, FTable, so each step closes it and names its table before use, and any step that opens
 * it shared must set it back to exclusive. The logic class writes its results into Controls under
 * names built from the table number, and the dialog gives its widgets the same names.
 */
#include "app/maintenance/reindex_window.h"

#include "app/data/file_routines.h"
#include "app/forms/hourglass.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "engine/support/engine_error.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace quelmaro {

using velqor::AnsiFromText;
using velqor::TMessageType;

namespace {

// One secondary index. RefazIndices adds it without options, so several rows may share a value, as
// the fuel entries of one vehicle do in T07_NUMVEICULO.
struct TIndiceSecundario {
    const char* Nome;
    const char* Campo;
};

// A table as the reindex knows it: its file, its check box, its key field
// (none for the settings), its secondary indexes and the message of a
// failed index build.
struct TTabelaReordena {
    const char* Arquivo;
    const char* Caixa;
    // Null means no primary index is added; T03_CONF.DAT is such a table.
    const char* Chave;
    // Added in this order, after the primary. An empty list leaves the table with its primary
    // index at most.
    std::vector<TIndiceSecundario> Secundarios;
    const char* ErroIndice;
};

// The position in this array is the table number used everywhere else: row 6 is T07_ABAS.DAT,
// ticked by Marcadas[6] and shown in Status07 and Registros07. Moving a row therefore moves its
// check box, status and count together. A row beyond NumeroTabelas does not compile, but a missing
// one would leave a row of null pointers at the end.
const TTabelaReordena Tabelas[TForm040::NumeroTabelas] = {
    {"T01_USUA.DAT",
     "Usuários",
     "T01_NUMUSUARIO",
     {},
     "Ocorreu um erro na criação do arquivo de índice da tabela T01_USUA.DAT \rTente novamente."},
    {"T02_ACES.DAT",
     "Opções de Acesso",
     "T02_NUMACESSO",
     {},
     "Ocorreu um erro na criação do arquivo de índice da tabela T02_ACES.DAT.\rTente novamente."},
    {"T03_CONF.DAT",
     "Configuração",
     nullptr,
     {},
     "Ocorreu um erro na criação do arquivo de índice da tabela T03_CONF.DAT.\rTente novamente."},
    {"T04_VEIC.DAT",
     "Veículos",
     "T04_NUMVEICULO",
     {{"I04_VEICULO", "T04_VEICULO"}},
     "Ocorreu um erro na criação do arquivo de índice da tabela T04_VEIC.DAT.\rTente novamente."},
    {"T05_COMB.DAT",
     "Tipos de Combust.",
     "T05_NUMCOMBUST",
     {{"I05_COMBUSTIVEL", "T05_COMBUSTIVEL"}},
     "Ocorreu um erro na criação do arquivo de índice da tabela T05_COMB.DAT.\rTente novamente."},
    {"T06_DESP.DAT",
     "Outros Tipos de Desp.",
     "T06_NUMDESPESA",
     {{"I06_DESCRICAO", "T06_DESCRICAO"}},
     "Ocorreu um erro na criação dos arquivos de índices da tabela T06_DESP.DAT.\rTente novamente."},
    {"T07_ABAS.DAT",
     "Abastecimentos",
     "T07_NUMABASTEC",
     {{"I07_NUMVEICULO", "T07_NUMVEICULO"}, {"I07_NUMCOMBUST", "T07_NUMCOMBUST"}, {"I07_DATA", "T07_DATA"}},
     "Ocorreu um erro na criação dos arquivos de índices da tabela T07_ABAS.DAT.\rTente novamente."},
    {"T08_OUTR.DAT",
     "Outras Despesas",
     "T08_NUMOUTRAS",
     {{"I08_NUMVEICULO", "T08_NUMVEICULO"}, {"I08_NUMDESPESA", "T08_NUMDESPESA"}, {"I08_DATA", "T08_DATA"}},
     "Ocorreu um erro na criação dos arquivos de índices da tabela T08_OUTR.DAT.\rTente novamente."},
    {"T09_OLEO.DAT",
     "Troca de Óleo",
     "T09_NUMOLEO",
     {{"I09_NUMVEICULO", "T09_NUMVEICULO"}, {"I09_DATA", "T09_DATA"}},
     "Ocorreu um erro na criação dos arquivos de índices da tabela T09_OLEO.DAT.\rTente novamente."},
    {"T10_FORN.DAT",
     "Fornecedores",
     "T10_NUMFORNEC",
     {{"I10_FORNECEDOR", "T10_FORNECEDOR"}},
     "Ocorreu um erro na criação dos arquivos de índices da tabela de T10_FORN.DAT\rTente novamente"},
};

// A step of the upgrade: the table file, whether its field count asks for
// the statement, the statement and the fields it adds.
struct TNovoCampo {
    const char* Arquivo;
    // Looks at the count alone, before any field name is searched. A plain function pointer is
    // enough because the lambdas below capture nothing.
    bool (*Precisa)(int Campos);
    const char* Comando;
    // Must name exactly what Comando adds. A name listed here but not added by the statement would
    // never be found, so the statement would run again at each upgrade.
    std::vector<const char*> Campos;
};

// The steps run in this order and the first failing one ends the upgrade. Four of them ask for an
// exact count, so a table with further fields is left alone: T07_ABAS is altered at 9 fields, not
// at 10 or 11. The settings accept any count below 12 and rely on the field names to decide. IF
// NOT EXISTS lets a statement run on a table that already has part of its fields, such as settings
// that lack two of the three.
const TNovoCampo NovosCampos[] = {
    {"T03_CONF.DAT",
     [](int Campos) { return Campos < 12; },
     "Alter Table T03_CONF Add IF NOT EXISTS T03_ATUALIZAFORNECEDOR BOOLEAN DEFAULT FALSE, Add IF NOT EXISTS "
     "T03_PastaBackup       Varchar(100)          , Add IF NOT EXISTS T03_Relatorio         Boolean  DEFAULT "
     "TRUE",
     {"T03_ATUALIZAFORNECEDOR", "T03_PastaBackup", "T03_Relatorio"}},
    {"T07_ABAS.DAT",
     [](int Campos) { return Campos == 9; },
     "Alter Table T07_ABAS Add IF NOT EXISTS T07_NUMFORNEC INTEGER DEFAULT 1",
     {"T07_NUMFORNEC"}},
    {"T04_VEIC.DAT",
     [](int Campos) { return Campos == 13; },
     "Alter Table T04_VEIC Add IF NOT EXISTS T04_HORIMETRO BOOLEAN DEFAULT FALSE",
     {"T04_HORIMETRO"}},
    {"T08_OUTR.DAT",
     [](int Campos) { return Campos == 8; },
     "Alter Table T08_OUTR Add IF NOT EXISTS T08_NUMFORNEC INTEGER DEFAULT 1",
     {"T08_NUMFORNEC"}},
    {"T09_OLEO.DAT",
     [](int Campos) { return Campos == 8; },
     "Alter Table T09_OLEO Add IF NOT EXISTS T09_NUMFORNEC INTEGER DEFAULT 1",
     {"T09_NUMFORNEC"}},
};

// The engine's name of a table file: the file name without its extension.
std::string NomeTabela(const char* Arquivo) {
    const std::string Nome = Arquivo;
    return Nome.substr(0, Nome.rfind('.'));
}

// Whether the engine refused a table for damage (a missing index file, a
// corrupt header, record, BLOB or index page): that is a failed
// verification, which the repair may mend, not a table in use.
bool Danificada(const velqor::EVELQOREngineError& Erro) {
    switch (Erro.ErrorCode) {
    case velqor::VELQOR_OSENOENT:
    case velqor::VELQOR_HEADERCORRUPT:
    case velqor::VELQOR_FILECORRUPT:
    case velqor::VELQOR_MEMOCORRUPT:
    case velqor::VELQOR_INDEXCORRUPT:
        return true;
    default:
        return false;
    }
}

// Turns the zero-based table number into the two digits of the control names: 0 gives "01" and 9
// gives "10". The dialog and the logic both build their names with it, so they cannot drift apart.
QString Numero(int Tabela) {
    return QString::number(Tabela + 1).rightJustified(2, '0');
}

} // namespace

// Prepares the shared table and the captions; no table is opened yet. FTable joins the session of
// the data module so that the name "Database1" is looked up there.
TForm040::TForm040(TDM& DM) : FDM(DM), FTable(std::make_unique<velqor::TVELQORTable>()) {
    // The array has no initializer in its declaration, so its values would be indeterminate
    // without this. The dialog ticks its boxes to match.
    Marcadas.fill(true);
    FTable->SetSessionName(FDM.Session1->SessionName());
    FTable->SetDatabaseName("Database1");
    // The resting state of FTable. VerificaTabela, RefazIndices and ContaRegistros count on it and
    // do not set it themselves.
    FTable->SetExclusive(true);
    Controls["Form040"].SetCaption("Reordena Arquivos");
    Controls["Memo1"].SetText(
        "Esta operação verifica cada tabela do banco de dados, corrige os erros encontrados e refaz todos os "
        "seus índices. Recomenda-se executá-la pelo menos uma vez por semana e sempre depois de uma falta de "
        "energia.\n\nDurante a operação o programa não pode estar em uso em nenhum outro computador.");
    for (int Tabela = 0; Tabela < NumeroTabelas; ++Tabela)
        Controls["CheckBox" + Numero(Tabela)].SetCaption(QString::fromUtf8(Tabelas[Tabela].Caixa));
}

// Defined here because the header merely forward-declares TVELQORTable, and the unique_ptr needs
// the complete type to delete it.
TForm040::~TForm040() = default;

QString TForm040::Status(int Tabela) {
    return "Status" + Numero(Tabela);
}

QString TForm040::Registros(int Tabela) {
    return "Registros" + Numero(Tabela);
}

QString TForm040::Arquivo(int Tabela) {
    return QString::fromLatin1(Tabelas[Tabela].Arquivo);
}

// Without a dialog, as in the weekly run, OnRepinta may be empty, and calling an empty
// std::function throws.
void TForm040::Repinta() {
    if (OnRepinta) OnRepinta();
}

// For each step, opens the table to count and search its fields, then runs the statement through
// Query0 if the step is needed. The table is closed before the statement, since an ALTER needs it
// exclusively and FTable itself would stand in the way. Running the upgrade twice changes nothing
// the second time, because the fields are then found.
void TForm040::NovosCamposNasTabelas() {
    const std::string Pasta = AnsiFromText(FDM.Services().ProgramFolder);
    velqor::TVELQORTable& Tabela = *FTable;
    for (const TNovoCampo& Passo : NovosCampos) {
        // A table file that is not in the program folder is passed over without a message; the
        // reindex reports it later if it is ticked.
        if (ArquivoNaPasta(Pasta, Passo.Arquivo).empty()) continue;
        Tabela.Close();
        Tabela.SetTableName(NomeTabela(Passo.Arquivo));
        bool Precisa = false;
        try {
            // Opened shared, so that a table another computer is using can still be inspected.
            // Exclusive access is asked for only when there is something to add.
            Tabela.SetExclusive(false);
            Tabela.Open();
            // A table that has every field the statement adds is left
            // alone: the statement would only need the table to itself,
            // which another computer using the program refuses.
            Precisa = Passo.Precisa(Tabela.FieldCount()) &&
                      std::any_of(Passo.Campos.begin(), Passo.Campos.end(),
                                  [&](const char* Campo) { return !Tabela.FindField(Campo); });
            Tabela.Close();
            Tabela.SetExclusive(true);
        } catch (...) {
            Tabela.Close();
            Tabela.SetExclusive(true);
            continue;
        }
        if (!Precisa) continue;
        velqor::TVELQORQuery& Query = *FDM.Query0;
        try {
            Query.Close();
            Query.SQL().Clear();
            Query.SQL().Add(Passo.Comando);
            Query.ExecSQL();
            Query.Close();
        } catch (...) {
            Query.Close();
            FDM.MyMessage("Não foi possível adicionar novo campo na tabela " +
                              QString::fromLatin1(Passo.Arquivo) +
                              "\rTente novamente. Se essa mensagem persistir contacte o suporte.",
                          "OK", TMessageType::Error, this);
            // Leaves at once, so the later steps are not tried and the copies below are not
            // deleted.
            return;
        }
    }
    // Reached when no statement failed, including when none was needed.
    ApagaArquivos(Pasta, "*.IBK");
    ApagaArquivos(Pasta, "*.DBK");
}

// Returns true when the table is sound, either at once or after a repair, and so may have its
// indexes rebuilt. On false the user has already been told why: the file is missing, it stayed
// corrupt, or it could not be reached. The caller just sets the status.
bool TForm040::VerificaTabela(int Indice) {
    velqor::TVELQORTable& Tabela = *FTable;
    const QString Nome = Arquivo(Indice);
    Tabela.Close();
    Tabela.SetTableName(NomeTabela(Tabelas[Indice].Arquivo));
    // The answer to every exception that is not a damage code, wherever in the steps below it
    // arises.
    const auto EmUso = [&] {
        FDM.MyMessage("Não foi possível acessar com exclusividade a tabela " + Nome + "\r" +
                          "Esta tabela não pode estar em uso neste momento.",
                      "OK", TMessageType::Error, this);
        return false;
    };
    try {
        if (!Tabela.Exists()) {
            FDM.MyMessage("A tabela " + Nome + " não foi encontrada na pasta atual.", "OK",
                          TMessageType::Error, this);
            return false;
        }
        bool Integra = false;
        try {
            Integra = Tabela.VerifyTable();
        } catch (const velqor::EVELQOREngineError& Erro) {
            if (!Danificada(Erro)) throw;
        }
        // A sound table skips the loop, and the first successful repair ends it. A damage error
        // during a repair uses up one attempt without ending the loop, so a table that fails three
        // times reaches the corruption message.
        for (int Tentativa = 0; Tentativa < 3 && !Integra; ++Tentativa) {
            try {
                Integra = Tabela.RepairTable(false);
            } catch (const velqor::EVELQOREngineError& Erro) {
                if (!Danificada(Erro)) throw;
            }
        }
        if (!Integra) {
            FDM.MyMessage("A tabela " + Nome + " está corrompida. " + "\r" +
                              "Será necessário que você restaure a cópia de segurança.",
                          "OK", TMessageType::Error, this);
            return false;
        }
    } catch (...) {
        return EmUso();
    }
    return true;
}

// Expects FTable to be set to this table already, which VerificaTabela does. Exceptions pass to
// BotaoOKClick, and the remaining indexes are then not built: if I07_NUMCOMBUST fails, I07_DATA is
// not tried.
void TForm040::RefazIndices(int Indice) {
    const TTabelaReordena& Definicao = Tabelas[Indice];
    velqor::TVELQORTable& Tabela = *FTable;
    Tabela.DeleteAllIndexes();
    // The primary index has the empty name. For a table without a key field the step is left out,
    // so the settings merely have their indexes dropped.
    if (Definicao.Chave) Tabela.AddIndex("", Definicao.Chave, {velqor::ixPrimary});
    for (const TIndiceSecundario& Secundario : Definicao.Secundarios)
        Tabela.AddIndex(Secundario.Nome, Secundario.Campo, {});
}

// Covers all ten tables, ticked or not. Each is opened exclusively, so one that another program
// holds gets a message here as well, and its count stays empty because the text is cleared before
// the attempt. One failure does not keep the others from being counted.
void TForm040::ContaRegistros() {
    velqor::TVELQORTable& Tabela = *FTable;
    for (int Indice = 0; Indice < NumeroTabelas; ++Indice) {
        Tabela.Close();
        Controls[Registros(Indice)].SetText("");
        try {
            Tabela.SetTableName(NomeTabela(Tabelas[Indice].Arquivo));
            Tabela.Open();
            Controls[Registros(Indice)].SetText(QString::number(Tabela.RecordCount()));
        } catch (...) {
            FDM.MyMessage("Ocorreu um erro ao abrir a tabela " + Arquivo(Indice) + "." + "\r" +
                              "Tente novamente.",
                          "OK", TMessageType::Error, this);
        }
        Tabela.Close();
    }
}

// The order matters: the upgrade comes first because opening tables can create index files, which
// the deletion below then removes. A failed upgrade does not stop the reindex. Each table is
// handled on its own, so an error in one leaves the rest to be rebuilt.
void TForm040::BotaoOKClick() {
    THourglass Hourglass;
    NovosCamposNasTabelas();

    // The program's own tables and queries are closed before the deletion, since an index file
    // still open here could not be removed properly.
    FTable->Close();
    FDM.Database1->Close();
    for (velqor::TDataSet* Conjunto :
         {static_cast<velqor::TDataSet*>(FDM.Query0), static_cast<velqor::TDataSet*>(FDM.Query1),
          static_cast<velqor::TDataSet*>(FDM.Query2), static_cast<velqor::TDataSet*>(FDM.T03_Config)})
        Conjunto->Close();
    // The engine's delete leaves a file that another process holds open.
    ApagaArquivos(AnsiFromText(FDM.Services().ProgramFolder), "*.IDX");
    FDM.Database1->Open();

    for (int Indice = 0; Indice < NumeroTabelas; ++Indice)
        Controls[Status(Indice)].SetCaption("");
    Repinta();

    for (int Indice = 0; Indice < NumeroTabelas; ++Indice) {
        if (!Marcadas[static_cast<size_t>(Indice)]) continue;
        // Set before the work and overwritten with "Erro" if the verification or the index build
        // fails. Unticked tables keep the empty caption from the loop above.
        Controls[Status(Indice)].SetCaption("OK");
        if (VerificaTabela(Indice)) {
            try {
                RefazIndices(Indice);
            } catch (...) {
                Controls[Status(Indice)].SetCaption("Erro");
                FDM.MyMessage(QString::fromUtf8(Tabelas[Indice].ErroIndice), "OK", TMessageType::Error, this);
            }
        } else {
            Controls[Status(Indice)].SetCaption("Erro");
        }
        Repinta();
    }

    ContaRegistros();
    FTable->Close();
}

// Builds one grid row per table and links the widgets to the logic.
TForm040View::TForm040View(TDM& DM, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm040>(DM)) {
    setObjectName("Form040");
    auto* Layout = new QVBoxLayout(this);
    auto* Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo1");
    Memo->setReadOnly(true);
    Memo->setMaximumHeight(90);
    Layout->addWidget(Memo);
    auto* Grade = new QGridLayout;
    Layout->addLayout(Grade);
    for (int Tabela = 0; Tabela < TForm040::NumeroTabelas; ++Tabela) {
        auto* Caixa = new QCheckBox(this);
        Caixa->setObjectName("CheckBox" + Numero(Tabela));
        // Ticked before the signal is connected, so this does not call the handler; Marcadas
        // already starts out true.
        Caixa->setChecked(true);
        FCaixas[static_cast<size_t>(Tabela)] = Caixa;
        // The row number is captured by value, because the loop variable is gone when the user
        // clicks.
        connect(Caixa, &QCheckBox::toggled, this,
                [this, Tabela](bool Marcada) { FLogic->Marcadas[static_cast<size_t>(Tabela)] = Marcada; });
        auto* Status = new QLabel(this);
        Status->setObjectName(TForm040::Status(Tabela));
        Status->setMinimumWidth(40);
        auto* Registros = new QLineEdit(this);
        Registros->setObjectName(TForm040::Registros(Tabela));
        Registros->setReadOnly(true);
        Grade->addWidget(Caixa, Tabela, 0);
        Grade->addWidget(Status, Tabela, 1);
        Grade->addWidget(Registros, Tabela, 2);
    }
    auto* BotaoOK = new QPushButton("OK", this);
    BotaoOK->setObjectName("BotaoOK");
    auto* BotaoFecha = new QPushButton("Fechar", this);
    BotaoFecha->setObjectName("BotaoFecha");
    auto* Botoes = new QHBoxLayout;
    Botoes->addStretch();
    Botoes->addWidget(BotaoOK);
    Botoes->addWidget(BotaoFecha);
    Layout->addLayout(Botoes);
    // The reindex runs on the interface thread, so pending paint events are processed between
    // tables. User input is held back, or a second click on OK could start another reindex inside
    // the first.
    FLogic->OnRepinta = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    connect(BotaoFecha, &QPushButton::clicked, this, &QDialog::reject);
    // Created after the widgets, whose object names, such as Status07, are the keys used in
    // FLogic->Controls.
    new velqor::TControlBinder(this, FLogic->Controls);
}

} // namespace quelmaro
