// The install step over the real engine, with the working folder elsewhere:
// the ten tables' fields, types, defaults and indexes as the program expects
// them, the first rows, the refusal over existing tables, and a failure
// that leaves no table; the console program's exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/install/application_tables.h"
#include "app/install/test_installed_tables.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/test_file_bytes.h"
#include "engine/support/field_types.h"

namespace quelmaro {
namespace {

using testing::InstalledTablesTest;
using testing::RunSql;
using testing::SchemaText;
using testing::WorkingFolderElsewhere;

// Spells a field the way ExpectedFields does, so that a mismatch reads as text. A string field of
// length 20 gives "T01_Usuario VARCHAR(20)", and an integer field with default 1 gives
// "T07_NumFornec INTEGER DEFAULT 1".
std::string Describe(const velqor::TFieldDefinition& Field) {
    std::string text = Field.FieldName + " ";
    switch (Field.DataType) {
    case velqor::dtInteger:
        // Auto-increment is a subtype of integer, so the data type alone would not tell a key from
        // a plain number.
        text += Field.SubType == velqor::fsAutoInc ? "AUTOINC" : "INTEGER";
        break;
    case velqor::dtString:
        text += "VARCHAR(" + std::to_string(Field.Length) + ")";
        break;
    case velqor::dtBoolean:
        text += "BOOLEAN";
        break;
    case velqor::dtDate:
        text += "DATE";
        break;
    case velqor::dtFloat:
        text += "FLOAT";
        break;
    // A type the tables should not have is shown by its number, which fails the comparison and
    // still says what was found.
    default:
        text += "type " + std::to_string(Field.DataType);
    }
    if (!Field.Default.empty()) text += " DEFAULT " + Field.Default;
    return text;
}

// The fields of each table as the windows use them.
const std::map<std::string, std::vector<std::string>> ExpectedFields = {
    {"T01_USUA",
     {"T01_NumUsuario AUTOINC", "T01_Usuario VARCHAR(20)", "T01_Senha VARCHAR(20)", "T01_Inclui BOOLEAN",
      "T01_Altera BOOLEAN", "T01_Exclui BOOLEAN", "T01_Exclusao DATE"}},
    {"T02_ACES",
     {"T02_NUMACESSO AUTOINC", "T02_NumUsuario INTEGER", "T02_Acao VARCHAR(100)", "T02_Acesso VARCHAR(1)"}},
    {"T03_CONF",
     {"T03_Rodape VARCHAR(100)", "T03_MarSup INTEGER", "T03_ArqFoto VARCHAR(100)",
      "T03_PastaBackup VARCHAR(100)", "T03_Relatorio BOOLEAN DEFAULT TRUE", "T03_PedeSenha BOOLEAN",
      "T03_PedeSenha2 BOOLEAN", "T03_Skin INTEGER", "T03_UltReordena DATE",
      "T03_ATUALIZAFORNECEDOR BOOLEAN DEFAULT FALSE"}},
    {"T04_VEIC",
     {"T04_NumVeiculo AUTOINC", "T04_Veiculo VARCHAR(30)", "T04_Ano INTEGER", "T04_Modelo INTEGER",
      "T04_COR VARCHAR(20)", "T04_Renavam VARCHAR(20)", "T04_Opcionais VARCHAR(60)", "T04_OBS1 VARCHAR(60)",
      "T04_OBS2 VARCHAR(60)", "T04_ValorAquis FLOAT", "T04_ValorVenda FLOAT",
      "T04_Desativado BOOLEAN DEFAULT FALSE", "T04_Horimetro BOOLEAN DEFAULT FALSE", "T04_Exclusao DATE"}},
    {"T05_COMB",
     {"T05_NumCombust AUTOINC", "T05_Combustivel VARCHAR(20)", "T05_Desativado BOOLEAN DEFAULT FALSE",
      "T05_Exclusao DATE"}},
    {"T06_DESP",
     {"T06_NumDespesa AUTOINC", "T06_Descricao VARCHAR(40)", "T06_Desativado BOOLEAN DEFAULT FALSE",
      "T06_Exclusao DATE"}},
    {"T07_ABAS",
     {"T07_NumAbastec AUTOINC", "T07_NumVeiculo INTEGER", "T07_NumCombust INTEGER",
      "T07_NumFornec INTEGER DEFAULT 1", "T07_Data DATE", "T07_Km INTEGER", "T07_Litros FLOAT",
      "T07_Valor FLOAT", "T07_Obs VARCHAR(40)", "T07_Exclusao DATE"}},
    {"T08_OUTR",
     {"T08_NumOutras AUTOINC", "T08_NumVeiculo INTEGER", "T08_NumDespesa INTEGER",
      "T08_NumFornec INTEGER DEFAULT 1", "T08_Data DATE", "T08_Km INTEGER", "T08_Valor FLOAT",
      "T08_Obs VARCHAR(40)", "T08_Exclusao DATE"}},
    {"T09_OLEO",
     {"T09_NumOleo AUTOINC", "T09_NumVeiculo INTEGER", "T09_NumFornec INTEGER DEFAULT 1", "T09_Data DATE",
      "T09_Km INTEGER", "T09_ProxTroca INTEGER", "T09_Valor FLOAT", "T09_Obs VARCHAR(40)",
      "T09_Exclusao DATE"}},
    {"T10_FORN", {"T10_NumFornec AUTOINC",     "T10_Fornecedor VARCHAR(40)",
                  "T10_ENDERECO VARCHAR(40)",  "T10_BAIRRO VARCHAR(20)",
                  "T10_CIDADE VARCHAR(30)",    "T10_ESTADO VARCHAR(2)",
                  "T10_CEP VARCHAR(10)",       "T10_CNPJ VARCHAR(18)",
                  "T10_Inscricao VARCHAR(20)", "T10_Telefone1 VARCHAR(18)",
                  "T10_TELEFONE2 VARCHAR(18)", "T10_FAX VARCHAR(18)",
                  "T10_Contato VARCHAR(40)",   "T10_INTERNET VARCHAR(40)",
                  "T10_SITE VARCHAR(40)",      "T10_PONTOREFER VARCHAR(40)",
                  "T10_OBS1 VARCHAR(60)",      "T10_OBS2 VARCHAR(60)",
                  "T10_DATACADASTRO DATE",     "T10_Desativado BOOLEAN DEFAULT FALSE",
                  "T10_Exclusao DATE"}},
};

// The primary index's key field and the secondary indexes, "name(field)".
const std::map<std::string, std::vector<std::string>> ExpectedIndexes = {
    {"T01_USUA", {"(1)"}},
    {"T02_ACES", {"(1)"}},
    {"T03_CONF", {"automatic"}},
    {"T04_VEIC", {"(1)", "I04_VEICULO(2)"}},
    {"T05_COMB", {"(1)", "I05_COMBUSTIVEL(2)"}},
    {"T06_DESP", {"(1)", "I06_DESCRICAO(2)"}},
    {"T07_ABAS", {"(1)", "I07_NUMVEICULO(2)", "I07_NUMCOMBUST(3)", "I07_DATA(5)"}},
    {"T08_OUTR", {"(1)", "I08_NUMVEICULO(2)", "I08_NUMDESPESA(3)", "I08_DATA(5)"}},
    {"T09_OLEO", {"(1)", "I09_NUMVEICULO(2)", "I09_DATA(4)"}},
    {"T10_FORN", {"(1)", "I10_FORNECEDOR(2)"}},
};

// Spells an index as its name and key field numbers. The primary index has an empty name, so a key
// on the first field reads "(1)"; I07_DATA on T07_Data, the fifth field of its table, reads
// "I07_DATA(5)".
std::string DescribeIndex(const velqor::TIndexDefinition& Index) {
    std::string text = Index.IndexName + "(";
    for (uint8_t k = 0; k < Index.KeyFieldCount; ++k)
        text += (k > 0 ? "," : "") + std::to_string(Index.KeyFields[k]);
    // The flags are looked at for named indexes only, so a primary index reads the same whatever
    // its flags are. A named index with any of the three set gets " flags", which no expected
    // entry holds.
    text += ")";
    // The windows' indexes: ascending, case-sensitive, duplicates allowed.
    if (!Index.IndexName.empty() && (Index.KeyUnique || Index.KeyCaseInsensitive || Index.KeyDescending))
        text += " flags";
    return text;
}

// Every file of the folder with its bytes, the lock file too.
std::map<std::string, std::vector<uint8_t>> AllFiles(const std::string& Folder) {
    // Keyed by name, so comparing two of these maps shows a file added, removed or changed.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : velqor::testing::FolderEntries(Folder))
        files[name] = velqor::testing::FileBytes(Folder + "/" + name);
    return files;
}

// Reads the structure back through cursors on the installed files, not from the script, and
// compares it in order: a field or index that is right but out of place fails too.
TEST_F(InstalledTablesTest, TheTenTablesHoldTheFieldsAndIndexesTheProgramExpects) {
    auto database = Connect();
    for (std::string_view name : ApplicationTables) {
        SCOPED_TRACE(std::string(name));
        velqor::TDataCursor cursor(*database->Handle());
        cursor.SetTableName(std::string(name));
        cursor.OpenCursor();
        std::vector<std::string> fields;
        // Field numbers start at 1, so the loop includes FieldCount itself.
        for (uint16_t field = 1; field <= cursor.FieldCount(); ++field)
            fields.push_back(Describe(cursor.Layout().GetFieldDefinition(field)));
        EXPECT_EQ(fields, ExpectedFields.at(std::string(name)));

        std::vector<std::string> indexes;
        // Position 0 is the primary index and the secondary ones follow from 1. T03_CONF declares
        // no key of its own and is expected as "automatic".
        indexes.push_back(cursor.AutoPrimaryIndex() ? "automatic"
                                                    : DescribeIndex(cursor.GetIndexDefinition(0)));
        for (uint8_t pos = 1; pos <= cursor.IndexCount(); ++pos)
            indexes.push_back(DescribeIndex(cursor.GetIndexDefinition(pos)));
        EXPECT_EQ(indexes, ExpectedIndexes.at(std::string(name)));
        cursor.CloseCursor();
    }
}

// Each seeded table is asked twice: once for its total and once with every expected value in the
// condition. Both giving 1 means that the only row is the right one.
TEST_F(InstalledTablesTest, TheFirstRowsAreTheSettingsUserOneAndSupplierOne) {
    auto database = Connect();
    // The SQL is engine text, so the A with tilde is the single Windows-1252 byte C3. The escape
    // ends there because the O after it is not a hexadecimal digit.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"select * from T03_CONF", 1},
        {"select * from T03_CONF where T03_PedeSenha = False and T03_MarSup = 10 and T03_Relatorio = True "
         "and "
         "T03_Skin = 9 and T03_UltReordena = Current_Date and T03_ATUALIZAFORNECEDOR = False",
         1},
        {"select * from T01_USUA", 1},
        {"select * from T01_USUA where T01_NumUsuario = 1 and T01_Usuario = 'ADMIN' and T01_Senha = 'ADMIN' "
         "and "
         "T01_Exclusao is null",
         1},
        {"select * from T10_FORN", 1},
        {"select * from T10_FORN where T10_NumFornec = 1 and T10_Fornecedor = 'FORNECEDOR PADR\xC3O' and "
         "T10_Desativado = False and T10_Exclusao is null",
         1},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(RunSql(*database, sql), rows) << sql;
    // The other seven tables must start empty; with the three above, all ten are covered.
    for (std::string_view name :
         {"T02_ACES", "T04_VEIC", "T05_COMB", "T06_DESP", "T07_ABAS", "T08_OUTR", "T09_OLEO"})
        EXPECT_EQ(RunSql(*database, "select * from " + std::string(name)), 0) << name;
}

// The inserts leave out the key, the flags and the supplier, so what the checks find comes from
// the auto-increment and the defaults in the schema.
TEST_F(InstalledTablesTest, RowsAddedWithoutFlagsOrSupplierReadFalseAndSupplierOne) {
    auto database = Connect();
    RunSql(*database, "insert into T04_VEIC (T04_Veiculo) values ('GOL ABC1234')");
    RunSql(*database, "insert into T05_COMB (T05_Combustivel) values ('DIESEL')");
    RunSql(*database, "insert into T06_DESP (T06_Descricao) values ('PNEUS')");
    // The install already took supplier number 1, so this row is expected as number 2 below.
    RunSql(*database,
           "insert into T10_FORN (T10_Fornecedor, T10_CNPJ) values ('POSTO', '11.222.333/0001-81')");
    RunSql(*database, "insert into T07_ABAS (T07_NumVeiculo, T07_Km) values (1, 100)");
    RunSql(*database, "insert into T08_OUTR (T08_NumVeiculo, T08_Km) values (1, 100)");
    RunSql(*database, "insert into T09_OLEO (T09_NumVeiculo, T09_Km) values (1, 100)");
    // Each condition names the key and the defaulted columns together. A flag left null instead of
    // False would not match, and the count would be 0.
    const std::vector<std::string> checks = {
        "select * from T04_VEIC where T04_NumVeiculo = 1 and T04_Desativado = False and T04_Horimetro = "
        "False",
        "select * from T05_COMB where T05_NumCombust = 1 and T05_Desativado = False",
        "select * from T06_DESP where T06_NumDespesa = 1 and T06_Desativado = False",
        "select * from T10_FORN where T10_NumFornec = 2 and T10_Desativado = False and "
        "T10_CNPJ = '11.222.333/0001-81'",
        "select * from T07_ABAS where T07_NumAbastec = 1 and T07_NumFornec = 1",
        "select * from T08_OUTR where T08_NumOutras = 1 and T08_NumFornec = 1",
        "select * from T09_OLEO where T09_NumOleo = 1 and T09_NumFornec = 1",
    };
    for (const std::string& sql : checks)
        EXPECT_EQ(RunSql(*database, sql), 1) << sql;
}

// The fixture has already installed once, so this call is the second one on the folder.
TEST_F(InstalledTablesTest, ASecondInstallRefusesAndLeavesEveryFileByteForByte) {
    const auto before = AllFiles(folder.Path());
    const TInstallResult again = InstallTables(folder.Path(), SchemaText());
    EXPECT_FALSE(again.Done);
    // T01_USUA is named because the search follows the order of ApplicationTables and stops at the
    // first table found.
    EXPECT_EQ(again.Message,
              "The table file " + folder.Path() +
                  "/T01_USUA.dat already exists: the tables are installed there, and nothing was "
                  "changed.");
    EXPECT_EQ(AllFiles(folder.Path()), before);
}

// Unlike InstalledTablesTest, this fixture installs nothing, so each test starts with an empty
// folder and makes its own failure. Members are destroyed in reverse order: the working folder is
// restored first and the components go last.
class InstallFailureTest : public ::testing::Test {
  protected:
    velqor::TComponentsStart start;
    velqor::testing::TempFolder folder;
    WorkingFolderElsewhere elsewhere;
};

TEST_F(InstallFailureTest, AnyOneDataFileInAnyCaseIsRefusedByName) {
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the install looks for it. Its name differs in case from "T07_ABAS.dat" on purpose.
    std::ofstream(folder / "t07_abas.DAT") << "not ours";
    const TInstallResult result = InstallTables(folder.Path(), SchemaText());
    EXPECT_FALSE(result.Done);
    // The message must carry the name as it stands on disk, not as the program spells it.
    EXPECT_NE(result.Message.find(folder.Path() + "/t07_abas.DAT already exists"), std::string::npos);
    // The stray file must be the only entry: the refusal comes before a session is opened and
    // before any deletion.
    EXPECT_EQ(velqor::testing::FolderEntries(folder.Path()), std::vector<std::string>{"t07_abas.DAT"});
}

// Breaks one statement in the middle of the real schema, so that there are finished tables to
// remove when the error comes.
TEST_F(InstallFailureTest, AFailingStatementDropsWhatWasMadeAndGivesTheEnginesMessage) {
    // The fifth table is refused: the four before it go again.
    std::string script = SchemaText();
    const std::string good = "CREATE TABLE T05_COMB (";
    // The bad column goes in right after the opening parenthesis. The text searched for must stay
    // exactly as the schema spells it: if it is not found, replace throws std::out_of_range and
    // the test fails here.
    script.replace(script.find(good), good.size(), "CREATE TABLE T05_COMB (T05_Bad NOSUCHTYPE, ");
    const TInstallResult result = InstallTables(folder.Path(), script);
    EXPECT_FALSE(result.Done);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the text.
    EXPECT_EQ(
        result.Message.rfind("VELQOR Engine Error # 11949 SQL parsing error - Expected SQL data type", 0), 0u)
        << result.Message;
    // The position is the script's.
    const size_t at = script.find("NOSUCHTYPE");
    const std::string line = std::to_string(1 + std::count(script.begin(), script.begin() + at, '\n'));
    EXPECT_NE(result.Message.find("at line " + line + ", column "), std::string::npos) << result.Message;
    // Only table files are ruled out; other files the engine may leave in the folder do not fail
    // the test.
    for (const std::string& name : velqor::testing::FolderEntries(folder.Path()))
        EXPECT_EQ(name.find("T0"), std::string::npos) << name;
}

// The folder can be listed but not written, so the search for existing tables passes and the
// failure comes from the engine. This needs an ordinary user, since root is not held by the mode
// bits.
TEST_F(InstallFailureTest, AnUnwritableFolderGivesTheEnginesMessageAndNoTable) {
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    // The mode is put back before the checks, so that a failed one cannot leave the folder locked
    // against its own removal.
    const TInstallResult result = InstallTables(folder.Path(), SchemaText());
    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_FALSE(result.Done);
    EXPECT_EQ(result.Message.rfind("VELQOR Engine Error # ", 0), 0u) << result.Message;
    for (const std::string& name : velqor::testing::FolderEntries(folder.Path()))
        EXPECT_EQ(name.find("T0"), std::string::npos) << name;
}

// The console program, run as a user runs it, from another working folder.
int RunInstall(const std::vector<std::string>& Arguments, std::string& Output) {
    // The child's standard output and error both go into this pipe, so Output holds them mixed in
    // the order written. The result is the exit code, or -1 when there is no pipe or the child did
    // not exit by itself.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::dup2(pipeEnds[1], 2);
        ::close(pipeEnds[0]);
        // The first entry is the program's own path, as main expects. The casts are needed because
        // execv takes pointers to non-const characters; the strings belong to Arguments, which
        // outlives the call.
        std::vector<char*> argv{const_cast<char*>(QUELMARO_INSTALL_PROGRAM)};
        for (const std::string& argument : Arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the list by this null pointer. It returns only on failure, and
        // _exit then ends the child without running the exit handlers it inherited from the test
        // process.
        argv.push_back(nullptr);
        ::execv(QUELMARO_INSTALL_PROGRAM, argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char buffer[512];
    ssize_t got;
    // The read ends when every write end is closed, which is why the parent closed its own first.
    // Reading comes before waiting, because a child that filled the pipe would block and never
    // exit.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        Output.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code has a meaning only after a normal exit; a child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Covers the three exit codes in turn: 0 for an install, 1 for the refusal over it and 2 for a
// wrong command line. No schema is passed, so the program must find the one beside itself.
TEST(InstallProgramTest, InstallsOnceThenRefusesWithExitCodes) {
    velqor::testing::TempFolder folder;
    WorkingFolderElsewhere elsewhere;
    std::string output;
    EXPECT_EQ(RunInstall({folder.Path()}, output), 0) << output;
    for (std::string_view name : ApplicationTables)
        EXPECT_TRUE(std::filesystem::exists(folder / (std::string(name) + ".dat"))) << name;
    // The child inherits this working folder, so an empty one shows that no file was made relative
    // to it.
    EXPECT_TRUE(velqor::testing::FolderEntries(elsewhere.Path()).empty());

    // RunInstall appends, so text from the run before would otherwise satisfy the next search.
    output.clear();
    EXPECT_EQ(RunInstall({folder.Path()}, output), 1);
    EXPECT_NE(output.find("T01_USUA.dat already exists"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(RunInstall({}, output), 2);
    EXPECT_NE(output.find("usage: quelmaro-install <folder>"), std::string::npos) << output;
}

// The engine's message must reach the terminal behind the program's own prefix, with exit code 1.
TEST(InstallProgramTest, AnUnwritableFolderExitsNonZeroWithTheEnginesMessage) {
    velqor::testing::TempFolder folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    std::string output;
    const int code = RunInstall({folder.Path()}, output);
    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("quelmaro-install: VELQOR Engine Error # "), std::string::npos) << output;
    // Stricter than the test within the process: no file of any kind may be left.
    EXPECT_TRUE(velqor::testing::FolderEntries(folder.Path()).empty());
}

} // namespace
} // namespace quelmaro
