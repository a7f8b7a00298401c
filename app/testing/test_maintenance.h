#pragma once
// Test support for the table maintenance windows: a data module on a
// program folder with the ten tables installed (the process standing in
// another folder), its clock on 25/01/2023 10:20:30, the program's end
// counted, the message recorder in place; and a look at the tables and
// files of the folder.

#include "app/data/data_module.h"
#include "app/testing/test_data_module.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quelmaro::testing {

inline std::string Conteudo(const std::string& Arquivo) {
    std::ifstream Entrada(Arquivo, std::ios::binary);
    std::stringstream Texto;
    Texto << Entrada.rdbuf();
    return Texto.str();
}

inline void Grava(const std::string& Arquivo, const std::string& Texto) {
    std::ofstream Saida(Arquivo, std::ios::binary | std::ios::trunc);
    Saida << Texto;
}

class MaintenanceTest : public InstalledTablesTest {
  protected:
    MaintenanceTest() : Dialog(Recorder) {}

    void SetUp() override {
        InstalledTablesTest::SetUp();
        if (HasFatalFailure()) return;
        TDMServices Services = ServicesOn(folder.Path());
        Services.Now = [this] { return Agora; };
        Services.Terminate = [this] { ++Terminados; };
        DM = std::make_unique<TDM>(std::move(Services));
        DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
    }
    void TearDown() override { DM.reset(); }

    std::string Pasta() const { return folder.Path(); }
    std::string PastaBackup() const { return folder.Path() + "/Backup"; }

    // A table of the data module's database, closed.
    std::unique_ptr<velqor::TVELQORTable> Tabela(const std::string& Nome) {
        auto Result = std::make_unique<velqor::TVELQORTable>();
        Result->SetSessionName(DM->Session1->SessionName());
        Result->SetDatabaseName("Database1");
        Result->SetTableName(Nome);
        return Result;
    }
    int Campos(const std::string& Nome) {
        auto Aberta = Tabela(Nome);
        Aberta->Open();
        return Aberta->FieldCount();
    }
    int32_t Linhas(const std::string& Nome) { return RunSql(*DM->Database1, "Select * From " + Nome); }
    int32_t Executa(const std::string& Comando) { return RunSql(*DM->Database1, Comando); }

    // The files of the program's folder whose extension is Extensao (any
    // case).
    std::vector<std::string> ArquivosCom(const std::string& Extensao) const {
        std::vector<std::string> Result;
        for (const auto& Item : std::filesystem::directory_iterator(folder.Path())) {
            std::string Ext = Item.path().extension().string();
            for (char& C : Ext)
                C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
            if (Item.is_regular_file() && Ext == Extensao) Result.push_back(Item.path().filename().string());
        }
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    QDateTime Agora{QDate(2023, 1, 25), QTime(10, 20, 30)};
    int Terminados = 0;
    velqor::TMessageRecorder Recorder;
    velqor::TScopedMessageDialog Dialog;
    std::unique_ptr<TDM> DM;
};

} // namespace quelmaro::testing
