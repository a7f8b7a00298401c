#include "app/data/data_module.h"

#include "app/data/session_data.h"
#include "app/forms/hourglass.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_engine.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/memory_dataset.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace quelmaro {

namespace {

template <class T> T* Make(velqor::TComponent* Owner, const char* Name) {
    auto* Component = new T(Owner);
    Component->SetName(Name);
    return Component;
}

velqor::TDataSource* SourceOf(velqor::TComponent* Owner, const char* Name, velqor::TDataSet* DataSet) {
    auto* Source = Make<velqor::TDataSource>(Owner, Name);
    Source->SetDataSet(DataSet);
    return Source;
}

// A register that the lookup combos list: its name field, its statement
// (the rows not deleted, then their order), the test of its active rows
// (none: every row, whatever the window) and the lookup lists of the insert
// windows and of the others.
struct TRegistro {
    const char* Tabela;
    const char* Campo;
    const char* Selecao;
    const char* Ordem;
    const char* Ativos;
    velqor::TMemoryDataSet* TDM::*DadosInclusao;
    velqor::TDataSource* TDM::*FonteInclusao;
    velqor::TMemoryDataSet* TDM::*DadosOutros;
    velqor::TDataSource* TDM::*FonteOutros;
};

const TRegistro Registros[] = {
    {"T10_FORN", "T10_Fornecedor",
     "Select T10_Fornecedor, T10_NumFornec, T10_Desativado From T10_FORN Where T10_Exclusao is Null",
     "Order By T10_Fornecedor", "T10_Desativado = False", &TDM::MemDataLook01_Inc, &TDM::DataSourceLook01_Inc,
     &TDM::MemDataLook01_Alt, &TDM::DataSourceLook01_Alt},
    {"T05_COMB", "T05_Combustivel",
     "Select T05_NumCombust, T05_Combustivel, T05_Desativado From T05_COMB Where T05_Exclusao is Null",
     "Order By T05_Combustivel", "T05_Desativado = False", &TDM::MemDataLook02_Inc,
     &TDM::DataSourceLook02_Inc, &TDM::MemDataLook02_Alt, &TDM::DataSourceLook02_Alt},
    {"T06_DESP", "T06_Descricao",
     "Select T06_Descricao , T06_NumDespesa, T06_Desativado From T06_DESP Where T06_Exclusao is Null",
     "Order By T06_Descricao", "T06_Desativado = False", &TDM::MemDataLook03_Inc, &TDM::DataSourceLook03_Inc,
     &TDM::MemDataLook03_Alt, &TDM::DataSourceLook03_Alt},
    {"T04_VEIC", "T04_Veiculo",
     "Select T04_Veiculo, T04_NumVeiculo, T04_Desativado From T04_VEIC Where T04_Exclusao is Null and "
     "T04_Horimetro = False",
     "Order By T04_Veiculo", "T04_Desativado = False", &TDM::MemDataLook04_Inc, &TDM::DataSourceLook04_Inc,
     &TDM::MemDataLook04_Alt, &TDM::DataSourceLook04_Alt},
    {"T04_EQUI", "T04_Veiculo",
     "Select T04_Veiculo, T04_NumVeiculo, T04_Desativado From T04_VEIC Where T04_Exclusao is Null and "
     "T04_Horimetro = True",
     "Order By T04_Veiculo", "T04_Desativado = False", &TDM::MemDataLook11_Inc, &TDM::DataSourceLook11_Inc,
     &TDM::MemDataLook11_Alt, &TDM::DataSourceLook11_Alt},
    {"T04_TUDO", "T04_Veiculo",
     "Select T04_Veiculo, T04_NumVeiculo, T04_Desativado From T04_VEIC Where T04_Exclusao is Null",
     "Order By T04_Veiculo", nullptr, &TDM::MemDataLook04_ALL, &TDM::DataSourceLook04_ALL,
     &TDM::MemDataLook04_ALL, &TDM::DataSourceLook04_ALL},
};

} // namespace

TDM::TDM(TDMServices Services) : FServices(std::move(Services)) {
    CreateComponents();
    FOwnData = std::make_unique<TDadosSessao>(*this);
    FDados = FOwnData.get();
}

TDM::TDM(TDMServices Services, IDadosPrincipal& Dados) : FServices(std::move(Services)), FDados(&Dados) {
    CreateComponents();
}

TDM::~TDM() = default;

void TDM::CreateComponents() {
    FModule = std::make_unique<velqor::TComponent>();
    FModule->SetName("DM");
    velqor::TComponent* Owner = FModule.get();

    // The session is named after itself and a number of its own, so that
    // no other session of the process shares its name; its scratch files go
    // to the program's folder, and every write reaches the disk.
    Session1 = Make<velqor::TVELQORSession>(Owner, "Session1");
    Session1->SetAutoSessionName(true);
    Session1->SetForceBufferFlush(true);
    Session1->SetPrivateDir(velqor::AnsiFromText(FServices.ProgramFolder));
    const std::string SessionName = Session1->SessionName();

    Database1 = Make<velqor::TVELQORDatabase>(Owner, "Database1");
    // Named once in its own session: the default session may hold a
    // "Database1" of its own.
    Database1->SetSessionName(SessionName);
    Database1->SetDatabaseName("Database1");
    Database1->SetDirectory(velqor::AnsiFromText(FServices.ProgramFolder));

    T03_Config = Make<velqor::TVELQORTable>(Owner, "T03_Config");
    T03_Config->SetSessionName(SessionName);
    T03_Config->SetDatabaseName("Database1");
    T03_Config->SetTableName("T03_CONF");
    DSconfig = SourceOf(Owner, "DSconfig", T03_Config);

    struct TScratch {
        const char* Name;
        velqor::TVELQORQuery*& Query;
    };
    for (const TScratch& Scratch :
         {TScratch{"Query0", Query0}, TScratch{"Query1", Query1}, TScratch{"Query2", Query2}}) {
        Scratch.Query = Make<velqor::TVELQORQuery>(Owner, Scratch.Name);
        Scratch.Query->SetSessionName(SessionName);
        Scratch.Query->SetDatabaseName("Database1");
    }
    DSquery0 = SourceOf(Owner, "DSquery0", Query0);

    struct TLookup {
        const char* Name;
        const char* SourceName;
        velqor::TMemoryDataSet*& Data;
        velqor::TDataSource*& Source;
    };
    for (const TLookup& Lookup : {
             TLookup{"MemDataLook01_Inc", "DataSourceLook01_Inc", MemDataLook01_Inc, DataSourceLook01_Inc},
             TLookup{"MemDataLook01_Alt", "DataSourceLook01_Alt", MemDataLook01_Alt, DataSourceLook01_Alt},
             TLookup{"MemDataLook02_Inc", "DataSourceLook02_Inc", MemDataLook02_Inc, DataSourceLook02_Inc},
             TLookup{"MemDataLook02_Alt", "DataSourceLook02_Alt", MemDataLook02_Alt, DataSourceLook02_Alt},
             TLookup{"MemDataLook03_Inc", "DataSourceLook03_Inc", MemDataLook03_Inc, DataSourceLook03_Inc},
             TLookup{"MemDataLook03_Alt", "DataSourceLook03_Alt", MemDataLook03_Alt, DataSourceLook03_Alt},
             TLookup{"MemDataLook04_Inc", "DataSourceLook04_Inc", MemDataLook04_Inc, DataSourceLook04_Inc},
             TLookup{"MemDataLook04_Alt", "DataSourceLook04_Alt", MemDataLook04_Alt, DataSourceLook04_Alt},
             TLookup{"MemDataLook11_Inc", "DataSourceLook11_Inc", MemDataLook11_Inc, DataSourceLook11_Inc},
             TLookup{"MemDataLook11_Alt", "DataSourceLook11_Alt", MemDataLook11_Alt, DataSourceLook11_Alt},
             TLookup{"MemDataLook04_ALL", "DataSourceLook04_ALL", MemDataLook04_ALL, DataSourceLook04_ALL},
         }) {
        Lookup.Data = Make<velqor::TMemoryDataSet>(Owner, Lookup.Name);
        Lookup.Source = SourceOf(Owner, Lookup.SourceName, Lookup.Data);
    }

    GiveTheEngineLargerCaches();
    Session1->Open();
}

// The engine's defaults keep 2 MB of each table's records and 64 KB of its
// index pages in memory; the reports read most of the fuellings many times
// over, each read beyond them a miss. The program's engine keeps up to 1/32 of the machine's memory of
// each file, at most 128 MB of data (the benchmark fleet's half million
// fuellings with their buffers, so that a report's walk reads that table
// from the file once) and 32 MB of index, at least the defaults; buffers are
// made only as blocks are read, so a small table costs no more than before.
void TDM::GiveTheEngineLargerCaches() {
    velqor::TVELQOREngine* Engine = velqor::GlobalEngine();
    if (Engine->Active()) return;
    const long Pages = sysconf(_SC_PHYS_PAGES);
    const long PageSize = sysconf(_SC_PAGESIZE);
    const int64_t Memory = Pages > 0 && PageSize > 0 ? int64_t{Pages} * PageSize : 0;
    const auto Budget = [Memory](int64_t Most, int32_t Least) {
        return static_cast<int32_t>(std::max<int64_t>(Least, std::min(Most, Memory / 32)));
    };
    const int32_t Data = Budget(int64_t{128} << 20, Engine->MaxTableDataBufferSize());
    const int32_t Index = Budget(int64_t{32} << 20, Engine->MaxTableIndexBufferSize());
    // A data buffer holds one record: the count must not bind before the size.
    Engine->SetMaxTableDataBufferSize(Data);
    Engine->SetMaxTableDataBufferCount(std::max(Engine->MaxTableDataBufferCount(), Data / 64));
    Engine->SetMaxTableIndexBufferSize(Index);
    Engine->SetMaxTableIndexBufferCount(std::max(Engine->MaxTableIndexBufferCount(), Index / 1024));
}

int TDM::MyMessage(const QString& vMsg, const QString& vBotao, velqor::TMessageType vIcone,
                   TFormulario* vForm) {
    std::function<void()> Activate;
    if (vForm) {
        Activate = std::move(vForm->OnActivate);
        vForm->OnActivate = nullptr;
        vForm->SetAlphaBlend(true);
    }
    // Whatever the dialog does, the window gets its look and its handler back.
    struct TRestore {
        TFormulario* Form;
        std::function<void()>& Activate;
        ~TRestore() {
            if (!Form) return;
            Form->SetAlphaBlend(false);
            Form->OnActivate = std::move(Activate);
        }
    } Restore{vForm, Activate};
    return velqor::ShowMessage(vMsg, velqor::MessageButtonsFromText(vBotao), vIcone);
}

void TDM::PreencheDBlookup(velqor::TDBLookupCombo& vDBlookup, const QString& vTabela, const QString& vOpcao) {
    const TRegistro* Registro = nullptr;
    for (const TRegistro& Candidato : Registros)
        if (vTabela == QLatin1String(Candidato.Tabela)) Registro = &Candidato;
    if (!Registro) return;
    const bool Inclusao = Registro->Ativos && vOpcao == QStringLiteral("Inclusão");
    velqor::TMemoryDataSet* Dados = this->*(Inclusao ? Registro->DadosInclusao : Registro->DadosOutros);
    vDBlookup.SetListField(Registro->Campo);
    vDBlookup.SetListSource(this->*(Inclusao ? Registro->FonteInclusao : Registro->FonteOutros));

    // The insert windows' lists take the active rows through the
    // statement's condition, so that the engine picks them; Query0 is every
    // window's and is left closed however the filling ends.
    Query0->Close();
    Query0->SQL().Clear();
    Query0->SQL().Add(Registro->Selecao);
    if (Inclusao) Query0->SQL().Add(std::string("and ") + Registro->Ativos);
    Query0->SQL().Add(Registro->Ordem);
    try {
        Query0->Open();
        Dados->Close();
        Dados->LoadFromDataSet(Query0);
    } catch (...) {
        Query0->Close();
        throw;
    }
    Query0->Close();
}

bool TDM::AbreTabela(velqor::TClientDataSet& vClientDS, const std::string& vSQL, bool vPosicionaPonteiro) {
    try {
        THourglass Hourglass;
        vClientDS.Close();
        vClientDS.SetIndexName("");
        vClientDS.SetCommandText(vSQL);
        vClientDS.Open();
    } catch (...) {
        return false;
    }
    if (vPosicionaPonteiro && !vPonteiroDM.empty()) {
        try {
            if (vClientDS.BookmarkValid(vPonteiroDM)) vClientDS.GotoBookmark(vPonteiroDM);
        } catch (...) {
            // The row it names is gone: the set stays on its first row.
        }
    }
    return true;
}

bool TDM::ValidaPeriodo(TFormulario& vForm, const QString& vData1, const QString& vData2) {
    velqor::TControlState& Edit1 = vForm.Controls[vData1];
    velqor::TControlState& Edit2 = vForm.Controls[vData2];
    const auto Refuse = [](velqor::TControlState& Edit, const QString& Message) {
        velqor::ShowMessage(Message, velqor::TMessageButtons::Ok, velqor::TMessageType::Warning);
        Edit.SetFocus();
        return false;
    };
    // A text that is no date counts as not filled in.
    velqor::TDateTime Data1 = 0;
    velqor::TDateTime Data2 = 0;
    if (!velqor::ParseDateEditText(Edit1.Text(), Data1))
        return Refuse(Edit1, "A data inicial precisa ser informada.");
    if (!velqor::ParseDateEditText(Edit2.Text(), Data2))
        return Refuse(Edit2, "A data final precisa ser informada.");
    if (Data1 > Data2) return Refuse(Edit2, "A data final tem que ser igual ou posterior à inicial.");
    return true;
}

} // namespace quelmaro
