#pragma once
// Test support for the record windows: the program's folder with the ten
// tables installed, the data module's session and database on it, a data
// module whose messages a recorder answers, statements run on the folder
// and the rows of a SELECT read back as text.

#include "app/data/data_module.h"
#include "app/install/test_installed_tables.h"
#include "app/records/record_window_base.h"
#include "app/testing/test_data_module.h"
#include "components/velqor_query.h"
#include "engine/support/format_settings.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/test_data_controls.h"
#include "platform/ui/test_message_recorder.h"

#include <QDateTime>

#include <memory>
#include <string>
#include <vector>

namespace quelmaro::testing {

class RecordWindowsTest : public InstalledTablesTest {
  protected:
    RecordWindowsTest() : Dialog(Recorder) {}

    void SetUp() override {
        InstalledTablesTest::SetUp();
        if (HasFatalFailure()) return;
        // The program's fixed pt-BR settings, as its start installs them.
        velqor::ChangeFormatSettings([](velqor::TFormatSettings& Settings) {
            Settings.DateSeparator = '/';
            Settings.ShortDateFormat = "dd/mm/yyyy";
            Settings.DecimalSeparator = ',';
            Settings.ThousandSeparator = '.';
        });
        DM = std::make_unique<TDM>(ServicesOn(folder.Path()));
        DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
    }

    void TearDown() override { DM.reset(); }

    // Runs Text (UTF-8 written, Windows-1252 on the engine) on the folder.
    int32_t Sql(const QString& Text) { return RunSql((*DM->Database1), velqor::AnsiFromText(Text)); }

    // The rows of a SELECT, each its fields' texts joined by '|'.
    std::vector<QString> Linhas(const QString& Text) {
        velqor::TVELQORQuery Query;
        Query.SetSessionName((*DM->Database1).SessionName());
        Query.SetDatabaseName("Database1");
        Query.SetSQL(velqor::AnsiFromText(Text));
        Query.Open();
        std::vector<QString> Result;
        for (; !Query.Eof(); Query.Next()) {
            QString Linha;
            for (int32_t Index = 0; Index < Query.FieldCount(); ++Index) {
                if (Index > 0) Linha += '|';
                Linha += velqor::TextFromAnsi(Query.Fields()[Index]->AsString());
            }
            Result.push_back(Linha);
        }
        return Result;
    }

    // The rows of a SELECT whose first column is the key it is ordered by
    // (the engine orders only by a column the select lists), without it.
    std::vector<QString> LinhasPorChave(const QString& Text) {
        std::vector<QString> Result = Linhas(Text);
        for (QString& Linha : Result)
            Linha = Linha.section('|', 1);
        return Result;
    }

    // The window made, created and activated.
    template <class TJanela> std::unique_ptr<TJanela> Abre() {
        auto Janela = std::make_unique<TJanela>(*DM);
        Janela->FormCreate();
        Janela->FormActivate();
        return Janela;
    }

    // Types Value into the field of the window's row.
    static void Digita(TJanelaRegistro& Janela, const char* Campo, const QString& Value) {
        velqor::TClientDataSet& Linha = Janela.ClientDS1();
        if (Linha.State() == velqor::TDataSetState::dsBrowse) Linha.Edit();
        Linha.FieldByName(Campo)->SetAsString(velqor::AnsiFromText(Value));
    }
    static QString Campo(TJanelaRegistro& Janela, const char* Nome) {
        return velqor::TextFromAnsi(Janela.ClientDS1().FieldByName(Nome)->AsString());
    }
    // The values of a field over the rows of the window's list, in order.
    static std::vector<QString> Coluna(TJanelaRegistro& Janela, const char* Nome) {
        velqor::TClientDataSet& Lista = Janela.ClientDS1();
        std::vector<QString> Result;
        for (Lista.First(); !Lista.Eof(); Lista.Next())
            Result.push_back(Campo(Janela, Nome));
        return Result;
    }

    velqor::TMessageRecorder Recorder;
    velqor::TScopedMessageDialog Dialog;
    std::unique_ptr<TDM> DM;
};

} // namespace quelmaro::testing
