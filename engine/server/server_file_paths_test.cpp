// The files a server's statements and requests make or read: every file a
// client names lies inside the folder of its database, whatever symbolic
// links that folder holds, and no statement makes a file in the process's
// working folder, where the server keeps its configuration and log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/server/test_remote_world.h"
#include "engine/sql/query_statement.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends such as "\r\n" as they are. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string FileText(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under Folder (links not followed) with its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& Folder) {
    // The keys are paths relative to Folder, so comparing two of these maps shows a file that was
    // added, removed or changed. Empty folders leave no trace in it.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), Folder).string()] = FileText(entry.path());
    return files;
}

// Lets engine errors through, since the tests wrap the call in EngineErrorOf to read their code.
void RunStatement(TDataDirectory& Database, const std::string& Text) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
}

// The process works in Folder for as long as it lives.
class TWorkingFolder {
  public:
    // FBefore is set before the body changes the folder; read afterwards, it would remember the
    // new one. The working folder belongs to the whole process, so the server's own threads see
    // the change too.
    explicit TWorkingFolder(const fs::path& Folder) : FBefore(fs::current_path()) {
        fs::current_path(Folder);
    }
    // Runs on every way out of the scope, a thrown error included, so that later tests in the
    // process start from the folder they expect.
    ~TWorkingFolder() { fs::current_path(FBefore); }
    // A copy would set the folder back a second time, at a moment nobody planned.
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

  private:
    fs::path FBefore;
};

// "Frota" (the folder "dados") holds links to the folder "fora" beside it
// and to two of its files: a text file and a backup of "Veiculos".
class ServerFilePaths : public ::testing::Test, public testing::RemoteWorld {
  protected:
    ServerFilePaths() : RemoteWorld(3) {
        // The folder comes first, because neither the stream nor a link's target would create it.
        fs::create_directories(Outside());
        // One row in the semicolon form that Transfer uses, so an import that followed the link
        // would find something to read. The temporary stream closes at the end of the statement,
        // which puts the text on disk before the test needs it.
        std::ofstream(Outside() / "secret.txt") << "\"XYZ9\";900\r\n";
        EXPECT_TRUE(
            serverDatabase->Backup((Outside() / "b.bkp").string(), "fora", 6, {"Veiculos"}, false, false));
        // Two kinds of link: a folder, where the link stands in the middle of a name, and below it
        // single files, where the name itself is the link.
        fs::create_directory_symlink(Outside(), Dados() / "link");
        fs::create_symlink(Outside() / "secret.txt", Dados() / "segredo.txt");
        fs::create_symlink(Outside() / "b.bkp", Dados() / "copia.bkp");
        remote = &Remote();
        remoteDatabase = remote->OpenDataDirectory("Frota", "", false, false, true);
    }

    fs::path Dados() { return fs::path(folder.Path()) / "dados"; }
    fs::path Outside() { return fs::path(folder.Path()) / "fora"; }

    // Each call opens a new cursor and keeps it in cursors; do not use the reference after
    // cursors.clear().
    TDataCursor& RemoteCursor() {
        cursors.push_back(testing::NewCursor(*remoteDatabase, "Veiculos"));
        cursors.back()->OpenCursor();
        return *cursors.back();
    }
    void Transfer(bool Import, const std::string& Name) {
        TDataCursor& cursor = RemoteCursor();
        // A local copy whose address goes into the field list, so it has to live until the import
        // or export returns. With this one field, each exported line starts with the plate.
        const TFieldDefinition plate = cursor.Layout().GetFieldDefinitionByPos(1);
        const std::vector<const TFieldDefinition*> fields{&plate};
        if (Import)
            cursor.ImportTable(Name, ';', 1, fields, "DD/MM/YYYY", "hh:mm", ',', false, false);
        else
            cursor.ExportTable(Name, ';', 1, fields, "DD/MM/YYYY", "hh:mm", ',', false, false);
    }
    // Counts through the server's side and not through the remote session, and refreshes first so
    // that rows written by another session are counted.
    int32_t Rows() {
        TDataCursor& cursor = OpenServerSide();
        cursor.Refresh();
        return cursor.RecordCount();
    }

    TDataSession* remote = nullptr;
    TDataDirectory* remoteDatabase = nullptr;
};

// Tries seven ways with three names each, 21 attempts in all, then checks that the outside folder
// and the table are unchanged. The plain names at the end show that it was the links that were
// refused and not the requests as such.
TEST_F(ServerFilePaths, ALinkInTheDatabaseFolderLeadsNoExportImportBackupOrRestoreOutside) {
    // Has to be taken before the first attempt, as the state to compare with at the end.
    const std::map<std::string, std::string> outside = FilesUnder(Outside());
    // The third name differs from the link only in case. On a case-sensitive file system it names
    // no file as written, yet the same refusal is expected, here and for the backups.
    const std::vector<std::string> texts = {"link/secret.txt", "segredo.txt", "SEGREDO.TXT"};
    const std::vector<std::string> backups = {"link/b.bkp", "copia.bkp", "COPIA.BKP"};
    struct TWay {
        const char* What;
        // A reference to texts or backups, which must therefore outlive the table of ways.
        const std::vector<std::string>& Names;
        // The same forbidden name gives VELQOR_REMOTENOTAUTH from a direct call but VELQOR_SQLEXEC
        // from inside a statement.
        uint16_t Refusal;
        std::function<void(const std::string& Name)> Run;
    };
    const std::vector<TWay> ways = {
        {"a cursor's export", texts, VELQOR_REMOTENOTAUTH, [&](const std::string& N) { Transfer(false, N); }},
        {"a cursor's import", texts, VELQOR_REMOTENOTAUTH, [&](const std::string& N) { Transfer(true, N); }},
        {"an EXPORT statement", texts, VELQOR_SQLEXEC,
         [&](const std::string& N) {
             RunStatement(*remoteDatabase, "export table Veiculos to \"" + N + "\"");
         }},
        {"an IMPORT statement", texts, VELQOR_SQLEXEC,
         [&](const std::string& N) {
             RunStatement(*remoteDatabase, "import table Veiculos from \"" + N + "\"");
         }},
        {"a backup", backups, VELQOR_REMOTENOTAUTH,
         [&](const std::string& N) { remoteDatabase->Backup(N, "", 6, {"Veiculos"}, false, false); }},
        {"a backup's description", backups, VELQOR_REMOTENOTAUTH,
         [&](const std::string& N) {
             std::string description;
             double made = 0;
             std::vector<std::string> tables;
             remoteDatabase->BackupInfo(N, description, made, tables);
         }},
        {"a restore", backups, VELQOR_REMOTENOTAUTH,
         [&](const std::string& N) { remoteDatabase->Restore(N, {"Veiculos"}, false, false); }},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.What);
        for (const std::string& name : way.Names) {
            SCOPED_TRACE(name);
            // EngineErrorOf gives 0 when nothing is raised, so an attempt that goes through fails
            // here too, with the way and the name in the trace.
            EXPECT_EQ(testing::EngineErrorOf([&] { way.Run(name); }), way.Refusal);
            // Lets go of the cursor that Transfer opened, so that none is carried into the next
            // attempt.
            cursors.clear();
        }
    }
    // Compares names and bytes, so it also catches an export or backup that was refused only after
    // it had begun to write.
    EXPECT_EQ(FilesUnder(Outside()), outside) << "nothing written outside";
    // An import through a link would have added the row of "XYZ9" as a fourth.
    EXPECT_EQ(Rows(), 3) << "nothing read from outside";
    // The same requests inside the folder are served.
    EXPECT_EQ(testing::EngineErrorOf([&] { Transfer(false, "dentro.txt"); }), 0);
    EXPECT_EQ(testing::EngineErrorOf([&] { remoteDatabase->Backup("dentro.bkp", "", 6, {}, false, false); }),
              0);
    // Six characters are the plate ABC1 and its two quotes.
    EXPECT_EQ(FileText(Dados() / "dentro.txt").substr(0, 6), "\"ABC1\"");
    EXPECT_TRUE(fs::exists(Dados() / "dentro.bkp"));
}

// Moves the process into an empty folder, runs statements that might fall back to it, and then
// requires that it is still empty.
TEST_F(ServerFilePaths, NoStatementMakesAFileInTheServersWorkingFolder) {
    const fs::path working = fs::path(folder.Path()) / "servidor";
    fs::create_directories(working);
    // From here on relative paths lead into this folder, so it must come before the statements.
    // Dados() is still used below, which needs folder.Path() to be absolute.
    TWorkingFolder workIn(working);
    // A database the administrator gave no folder: the working folder.
    server.AddServerDatabase("SemPasta", "", "");
    server.AddServerDatabaseUser("SemPasta", "ana", 0x7FF);
    struct TCase {
        const char* What;
        TDataDirectory* Database;
        std::string Text;
        uint16_t Code;
    };
    // The first two statements must succeed and the last two must be refused. The doubled
    // backslash is a single one in the statement, so "Outra\t" means table t of the database
    // Outra, which this test never adds.
    const TCase cases[] = {
        // A session of the server's engine that has no server look-up for
        // database names: its own database is the one it can name.
        {"a table made by a session without a database path", serverDatabase, "create table Novo (a integer)",
         0},
        {"a table filled by such a session", serverDatabase, "select * into Copia from Veiculos", 0},
        {"another database named by such a session", serverDatabase, "create table \"Outra\\t\" (a integer)",
         VELQOR_REMOTENODB},
        {"a client naming the database without a folder", remoteDatabase,
         "create table \"SemPasta\\t\" (a integer)", VELQOR_REMOTENODB},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(testing::EngineErrorOf([&] { RunStatement(*c.Database, c.Text); }), c.Code);
    }
    // Opening the database without a folder is refused with the same code as naming it in a
    // statement.
    EXPECT_EQ(testing::EngineErrorOf([&] { remote->OpenDataDirectory("SemPasta", "", false, false, true); }),
              VELQOR_REMOTENODB);
    // Stricter than looking for files: a folder made here would fail it as well.
    EXPECT_TRUE(fs::is_empty(working));
    // Shows that the two statements that succeeded put their tables in the folder of the database,
    // so the empty working folder does not just mean that nothing was written.
    EXPECT_TRUE(fs::exists(Dados() / "Novo.dat"));
    EXPECT_TRUE(fs::exists(Dados() / "Copia.dat"));
}

} // namespace
} // namespace velqor
