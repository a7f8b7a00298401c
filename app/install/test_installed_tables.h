#pragma once
// Test support for the application's tables: a fixture that starts the
// components, makes a program folder with the ten tables installed from
// app/schema.sql, and stands the process in another working folder for the
// test's length, so that nothing can lean on the working folder; and
// statements run on a database of the folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/install/install_tables.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/test_temp_folder.h"

namespace quelmaro::testing {

inline std::string SchemaText() {
    std::ifstream input(QUELMARO_SCHEMA_FILE, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

// Runs Text (engine text) on Database; a SELECT's rows are counted.
inline int32_t RunSql(velqor::TVELQORDatabase& Database, const std::string& Text) {
    velqor::TQueryStatement statement(*Database.Handle());
    statement.PrepareStatement(Text, 1, 1);
    velqor::TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    return result != nullptr ? result->RecordCount() : statement.RowsAffected();
}

// A database of Folder under the name Name, connected.
inline std::unique_ptr<velqor::TVELQORDatabase> Connected(const std::string& Folder,
                                                          const std::string& Name) {
    auto database = std::make_unique<velqor::TVELQORDatabase>();
    database->SetDatabaseName(Name);
    database->SetDirectory(Folder);
    database->Open();
    return database;
}

// Installs the tables in Folder as the install step makes them and runs
// Statements (engine text) on them: the rows a program started on the
// folder finds. Call it inside ASSERT_NO_FATAL_FAILURE.
inline void InstallWithRows(const std::string& Folder, const std::vector<std::string>& Statements) {
    velqor::TComponentsStart start;
    const TInstallResult installed = InstallTables(Folder, SchemaText());
    ASSERT_TRUE(installed.Done) << installed.Message;
    const auto database = Connected(Folder, "Cadastros");
    for (const std::string& statement : Statements)
        RunSql(*database, statement);
}

class WorkingFolderElsewhere {
  public:
    WorkingFolderElsewhere() : FBefore(std::filesystem::current_path()) {
        std::filesystem::current_path(FElsewhere.Path());
    }
    ~WorkingFolderElsewhere() { std::filesystem::current_path(FBefore); }
    const std::string& Path() const { return FElsewhere.Path(); }

  private:
    velqor::testing::TempFolder FElsewhere;
    std::filesystem::path FBefore;
};

class InstalledTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const TInstallResult result = InstallTables(folder.Path(), SchemaText());
        ASSERT_TRUE(result.Done) << result.Message;
    }

    // A database of the program's folder, connected.
    std::unique_ptr<velqor::TVELQORDatabase> Connect() { return Connected(folder.Path(), "Database1"); }

    velqor::TComponentsStart start;
    velqor::testing::TempFolder folder;
    WorkingFolderElsewhere elsewhere;
};

} // namespace quelmaro::testing
