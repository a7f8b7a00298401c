// The file routines with the working folder elsewhere: copies into a
// folder, refused copies and their messages, deletion by mask in the
// program's folder (a file another process holds open through the engine
// stays), the shell's failures, and the desktop shortcut.
#include "app/data/file_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/install/test_installed_tables.h"
#include "engine/storage/test_file_bytes.h"
#include "platform/ui/test_message_recorder.h"

namespace quelmaro {
namespace {

using velqor::testing::FileBytes;
using velqor::testing::FolderEntries;
using velqor::testing::TempFolder;

// The routines keep their messages in an unnamed namespace, so both texts are spelled out again
// here and must match to the character, the '\r' and the closing space included.
const QString FolderMessage = QString::fromUtf8("Não foi possível criar a pasta de destino para gravar o "
                                                "arquivo.\rVerifique se você possui permissões para "
                                                "isso e tente novamente. ");
const QString CopyMessage = QString::fromUtf8(
    "Não foi possível copiar o arquivo. É possível que ele já exista.\rVerifique e tente novamente. ");

std::string Text(const std::string& Path) {
    const std::vector<uint8_t> bytes = FileBytes(Path);
    return std::string(bytes.begin(), bytes.end());
}

class FileRoutinesTest : public ::testing::Test {
  protected:
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before a routine reads them.
    void SetUp() override {
        std::ofstream(source / "foto1.jpg") << "picture";
        std::ofstream(program / "quelmaro") << "program";
    }

    // The messages expected for these texts, in order; comparing the whole list also catches a
    // message too many.
    std::vector<velqor::TRecordedMessage> Errors(std::initializer_list<QString> Texts) {
        std::vector<velqor::TRecordedMessage> errors;
        for (const QString& text : Texts)
            errors.push_back({text, velqor::TMessageButtons::Ok, velqor::TMessageType::Error});
        return errors;
    }

    TempFolder source;
    TempFolder program;
    // Puts the working folder apart from the other two, so a routine that used a relative name by
    // mistake would leave its file there, where the tests look.
    testing::WorkingFolderElsewhere elsewhere;
    velqor::TMessageRecorder recorder;
    // Declared after recorder, which it refers to: members are built in this order and destroyed
    // in reverse, so the recorder outlives its use as the dialog.
    velqor::TScopedMessageDialog scoped{recorder};
};

// The first copy has to make two levels, Backup and Dia; the second finds the folder there and
// replaces the earlier copy.
TEST_F(FileRoutinesTest, CopiesIntoAFolderItMakesAndOverAnEarlierCopy) {
    const std::string folder = program / "Backup/Dia/";
    EXPECT_EQ(CopiaArquivo(source / "foto1.jpg", folder, program / "quelmaro"), folder + "foto1.jpg");
    EXPECT_EQ(Text(folder + "foto1.jpg"), "picture");

    std::ofstream(source / "foto1.jpg") << "another picture";
    // A '\' is read as a separator.
    std::string backslashes = folder;
    // The whole folder is given with '\', yet the answer must come back with '/'.
    std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
    EXPECT_EQ(CopiaArquivo(source / "foto1.jpg", backslashes, program / "quelmaro"), folder + "foto1.jpg");
    EXPECT_EQ(Text(folder + "foto1.jpg"), "another picture");
    // A single entry also shows that no .copy file was left by either copy.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"foto1.jpg"});
    EXPECT_TRUE(recorder.Messages.empty());
    EXPECT_TRUE(FolderEntries(elsewhere.Path()).empty());
}

TEST_F(FileRoutinesTest, ASourceAlreadyInTheFolderIsAnsweredAndNotCopied) {
    std::ofstream(program / "foto1.jpg") << "in place";
    ::chmod((program / "foto1.jpg").c_str(), 0444);
    // Reached by its own name and by another spelling of the folder.
    EXPECT_EQ(CopiaArquivo(program / "foto1.jpg", program.Path() + "/", program / "quelmaro"),
              program / "foto1.jpg");
    // "/./" makes the two names differ as text, so only the file system's comparison can tell that
    // they are one file. The answer is the target's spelling, not the one given.
    EXPECT_EQ(CopiaArquivo(program.Path() + "/./foto1.jpg", program.Path() + "/", program / "quelmaro"),
              program / "foto1.jpg");
    EXPECT_EQ(Text(program / "foto1.jpg"), "in place");
    EXPECT_EQ(FolderEntries(program.Path()), (std::vector<std::string>{"foto1.jpg", "quelmaro"}));
    EXPECT_TRUE(recorder.Messages.empty());
}

// "arquivo" is a plain file, so no folder can be made beneath it. The source exists, which leaves
// the folder as the only cause of failure.
TEST_F(FileRoutinesTest, AFolderThatCannotBeMadeGivesItsMessageAndTheEmptyText) {
    std::ofstream(program / "arquivo") << "a file, not a folder";
    EXPECT_EQ(CopiaArquivo(source / "foto1.jpg", program / "arquivo/Backup/", program / "quelmaro"), "");
    EXPECT_EQ(recorder.Messages, Errors({FolderMessage}));
}

TEST_F(FileRoutinesTest, CopiesThatFailOrWouldReplaceATableFileOrTheProgramGiveTheCopyMessage) {
    std::ofstream(program / "T07_ABAS.dat") << "table";
    std::ofstream(source / "T07_ABAS.dat") << "older table";
    std::ofstream(source / "t07_abas.IDX") << "older index";
    std::ofstream(source / "quelmaro") << "another program";
    // Four ways to the same message: two table files by their extension, the index even though the
    // program's folder holds none of that name, then the program itself, then a source that cannot
    // be opened.
    const std::vector<std::string> sources = {source / "T07_ABAS.dat", source / "t07_abas.IDX",
                                              source / "quelmaro", source / "missing.jpg"};
    for (const std::string& from : sources)
        EXPECT_EQ(CopiaArquivo(from, program.Path() + "/", program / "quelmaro"), "") << from;
    EXPECT_EQ(recorder.Messages, Errors({CopyMessage, CopyMessage, CopyMessage, CopyMessage}));
    EXPECT_EQ(Text(program / "T07_ABAS.dat"), "table");
    EXPECT_EQ(Text(program / "quelmaro"), "program");
    // Neither the refused index nor a temporary file appears in the folder.
    EXPECT_EQ(FolderEntries(program.Path()), (std::vector<std::string>{"T07_ABAS.dat", "quelmaro"}));
}

TEST_F(FileRoutinesTest, MasksDeleteInTheProgramsFolderWithoutRegardToCase) {
    for (const char* name : {"a.tmp", "B.Tmp", "c.txt"})
        std::ofstream(program / name) << name;
    // Matches the mask but lies in the working folder, so it must survive.
    std::ofstream(elsewhere.Path() + "/d.tmp") << "working folder";
    ApagaArquivos(program.Path(), "*.TMP");
    EXPECT_EQ(FolderEntries(program.Path()), (std::vector<std::string>{"c.txt", "quelmaro"}));
    // A folder in the mask is not consulted; a mask that finds nothing is
    // no failure.
    ApagaArquivos(program.Path(), elsewhere.Path() + "/C.TXT");
    ApagaArquivos(program.Path(), "*.none");
    // c.txt went although the mask named another folder: only "C.TXT" was used, and in the
    // program's folder.
    EXPECT_EQ(FolderEntries(program.Path()), std::vector<std::string>{"quelmaro"});
    EXPECT_EQ(FolderEntries(elsewhere.Path()), std::vector<std::string>{"d.tmp"});
}

// Signal and Await pass one byte through a pipe. Await blocks until the byte comes, which puts the
// steps of the two processes in a fixed order.
bool Signal(int Fd) {
    const char byte = 1;
    return ::write(Fd, &byte, 1) == 1;
}
bool Await(int Fd) {
    char byte = 0;
    return ::read(Fd, &byte, 1) == 1;
}

using DeleteHeldFileTest = testing::InstalledTablesTest;

// The child opens the table and signals, the parent deletes and looks, then signals back, and only
// then does the child close its cursor. A real second process is used, so the parent meets a file
// held by somebody else.
TEST_F(DeleteHeldFileTest, AnIndexAnotherProcessHoldsOpenThroughTheEngineSurvives) {
    // One pipe for each direction; in both, [0] is the reading end and [1] the writing end.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 1 unless the cursor is opened and closed without an exception. The child leaves
        // through _exit, so it does not run the destructors and test teardown it inherited from
        // the parent.
        int result = 1;
        try {
            auto database = Connect();
            velqor::TDataCursor cursor(*database->Handle());
            cursor.SetTableName("T07_ABAS");
            cursor.OpenCursor();
            // Sent only after OpenCursor, so the parent cannot delete before the table is open.
            Signal(toParent[1]);
            Await(toChild[0]);
            cursor.CloseCursor();
            result = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(result);
    }
    ASSERT_TRUE(Await(toParent[0]));
    ApagaArquivos(folder.Path(), "*.IDX");
    std::vector<std::string> left;
    // The mask was "*.IDX" while the files end in ".idx", so this also checks that case is
    // ignored. The size test keeps substr within the name.
    for (const std::string& name : FolderEntries(folder.Path()))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".idx") left.push_back(name);
    // Just the open table's index is left; the other tables' indexes had nobody holding them and
    // are gone.
    EXPECT_EQ(left, std::vector<std::string>{"T07_ABAS.idx"});
    // Must come before waitpid: the child is waiting for this byte and would not end without it.
    Signal(toChild[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Fails in both ways a shell can: it answers false, or throws when the file is "throws".
class FailingShell : public IShell {
  public:
    bool Open(const std::string& File, const std::string& Parameters) override {
        // Recorded before the throw, so the failing call is seen too.
        Calls.push_back(File + " " + Parameters);
        if (File == "throws") throw std::runtime_error("no shell");
        return false;
    }
    std::vector<std::string> Calls;
};

TEST(ExecutaArquivoTest, TheShellGetsFileAndParametersAndItsFailuresGoNowhere) {
    FailingShell shell;
    EXPECT_NO_THROW(ExecutaArquivo(shell, "Help3", "-x"));
    EXPECT_NO_THROW(ExecutaArquivo(shell, "throws", ""));
    // The second entry ends in a space, because its parameters are empty.
    EXPECT_EQ(shell.Calls, (std::vector<std::string>{"Help3 -x", "throws "}));
}

TEST(CriaAtalhoTest, TheShortcutStartsTheProgramInItsFolderAndReplacesAnEarlierOne) {
    TempFolder desktop;
    testing::WorkingFolderElsewhere elsewhere;
    const std::string folder = "/opt/Programas Frota/Quelmaro3";
    // Longer than the new text, so a file written over without being cut would show leftovers at
    // its end.
    std::ofstream(desktop / "Quelmaro 3.desktop")
        << "an earlier shortcut, longer than the new one ..........";
    CriaAtalho(desktop.Path(), folder + "/quelmaro", folder, "Quelmaro 3");
    // The folder's space needs quotes in Exec but stands as it is in Path.
    EXPECT_EQ(Text(desktop / "Quelmaro 3.desktop"), "[Desktop Entry]\nType=Application\nName=Quelmaro 3\n"
                                                    "Exec=\"/opt/Programas Frota/Quelmaro3/quelmaro\"\n"
                                                    "Path=/opt/Programas Frota/Quelmaro3\nTerminal=false\n");
    struct stat info {};
    ASSERT_EQ(::stat((desktop / "Quelmaro 3.desktop").c_str(), &info), 0);
    // The owner's execute bit is enough for the check; without it desktops would not start the
    // launcher.
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    // Without a desktop folder, or with one that is missing, nothing.
    CriaAtalho("", folder + "/quelmaro", folder, "Quelmaro 3");
    // The missing folder must not be made either, which the listing below confirms.
    CriaAtalho(desktop / "missing", folder + "/quelmaro", folder, "Quelmaro 3");
    EXPECT_EQ(FolderEntries(desktop.Path()), std::vector<std::string>{"Quelmaro 3.desktop"});
    EXPECT_TRUE(FolderEntries(elsewhere.Path()).empty());
}

TEST(CriaAtalhoTest, AccentedNamesAreWrittenInUtf8) {
    TempFolder desktop;
    // \xE3 is "ã" in Windows-1252; the escape ends there because 'o' is not a hexadecimal digit.
    // The file's own name and its text must both come out in UTF-8.
    CriaAtalho(desktop.Path(), "/opt/Gest\xE3o/quelmaro", "/opt/Gest\xE3o", "Quelmaro Gest\xE3o");
    EXPECT_EQ(Text(desktop / "Quelmaro Gestão.desktop"),
              "[Desktop Entry]\nType=Application\n"
              "Name=Quelmaro Gestão\nExec=\"/opt/Gestão/quelmaro\"\n"
              "Path=/opt/Gestão\nTerminal=false\n");
}

} // namespace
} // namespace quelmaro
