/*
 * Copies files into folders, finds or deletes them by name or mask, opens them through a shell and
 * writes a desktop launcher. Folders and file names given with '\' are turned to '/' before use,
 * except those handed on to the shell, and become UTF-8 only where the system or the launcher's
 * text needs it. Both copying routines end in CopyBytes, which fills a temporary file beside the
 * target and then moves it into place; they differ in whether an existing target may be replaced.
 * Only CopiaArquivo shows its failures to the user.
 */
#include "app/data/file_routines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <vector>

#include <QString>

#include "engine/support/os_file_names.h"
#include "engine/support/os_files.h"
#include "platform/ui/message_dialog.h"

namespace quelmaro {

namespace {

const char* const FolderMessage = "Não foi possível criar a pasta de destino para gravar o arquivo.\r"
                                  "Verifique se você possui permissões para isso e tente novamente. ";
const char* const CopyMessage = "Não foi possível copiar o arquivo. É possível que ele já exista.\r"
                                "Verifique e tente novamente. ";

// The messages are UTF-8 literals, unlike the Windows-1252 file names handled here, hence
// fromUtf8.
void ShowError(const char* Message) {
    velqor::ShowMessage(QString::fromUtf8(Message), velqor::TMessageButtons::Ok, velqor::TMessageType::Error);
}

std::string WithSlashes(std::string Name) {
    std::replace(Name.begin(), Name.end(), '\\', '/');
    return Name;
}

// Looks for '/' only, so a path must pass through WithSlashes first. "a/b.jpg" gives "b.jpg", and
// a path ending in '/' gives the empty text.
std::string NameOf(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The name on the file system; false when it has no spelling there.
bool SystemPath(const std::string& Name, std::filesystem::path& Path) {
    std::string utf8;
    if (!velqor::Windows1252ToUTF8(Name, utf8)) return false;
    Path = utf8;
    return true;
}

// Equal spellings count as the same file even when nothing exists there. Otherwise the file system
// decides, which also sees through "./" and links; a missing file or any error answers false.
bool SameFile(const std::string& First, const std::string& Second) {
    if (First == Second) return true;
    std::filesystem::path first, second;
    std::error_code error;
    return SystemPath(First, first) && SystemPath(Second, second) &&
           std::filesystem::equivalent(first, second, error) && !error;
}

// Judges by the text after the last dot, in lower case: "t07_abas.IDX" is a table file,
// "x.dat.bak" is not.
bool IsTableFile(const std::string& Name) {
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = Name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".dat" || extension == ".idx" || extension == ".blb";
}

bool MakeFolder(const std::string& Folder) {
    std::filesystem::path path;
    if (!SystemPath(Folder, path)) return false;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return true;
    std::filesystem::create_directories(path, error);
    // The folder is looked at again because create_directories answers false, without an error,
    // when the folder has meanwhile appeared.
    return !error && std::filesystem::is_directory(path, error);
}

// Source's bytes into a new file Target, made whole under a claimed name
// beside it and then moved over Target, or only to a free Target unless
// Replace.
bool CopyBytes(const std::string& Source, const std::string& Target, bool Replace) {
    const velqor::TFileHandle from = velqor::OpenFileHandle(Source, true, false, false, false);
    if (from == velqor::kInvalidFileHandle) return false;
    std::string temporary;
    // Tries foto1.jpg.copy0 to foto1.jpg.copy99 and stops at the first name it can claim. With all
    // of them taken, temporary stays empty and the copy fails.
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
        const std::string candidate = Target + ".copy" + std::to_string(attempt);
        if (velqor::ClaimNewFile(candidate)) temporary = candidate;
    }
    bool copied = false;
    if (!temporary.empty()) {
        const velqor::TFileHandle to = velqor::CreateFileHandle(temporary, false, false);
        if (to != velqor::kInvalidFileHandle) {
            std::vector<uint8_t> buffer(1 << 16);
            int32_t got = 0;
            copied = true;
            // Ends when a read gives 0 (end of file) or a negative count, or when a write falls
            // short. An empty source gives 0 at once and still counts as copied.
            while (copied && (got = velqor::ReadFileHandle(from, buffer.data(),
                                                           static_cast<int32_t>(buffer.size()))) > 0)
                copied = velqor::WriteFileHandle(to, buffer.data(), got) == got;
            // Only got == 0 means the source was read to its end. The flush and the close come
            // before the move, so Target never names a half-written file.
            copied = copied && got == 0 && velqor::FlushFileHandle(to);
            velqor::CloseFileHandle(to);
        }
        copied = copied && (Replace ? velqor::ReplaceFileByName(temporary, Target)
                                    : velqor::MoveFileByName(temporary, Target));
        // Covers a failed move as well as a failed write, so no .copy file stays behind.
        if (!copied) velqor::DeleteFileByName(temporary);
    }
    velqor::CloseFileHandle(from);
    return copied;
}

} // namespace

std::string CopiaArquivo(const std::string& vArquivo, const std::string& vPasta,
                         const std::string& ProgramFile) {
    std::string folder = WithSlashes(vPasta);
    // The folder is made before anything is compared or refused, so it may exist afterwards even
    // when the copy is turned down.
    if (!MakeFolder(folder)) {
        ShowError(FolderMessage);
        return "";
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string source = WithSlashes(vArquivo);
    const std::string target = folder + NameOf(source);
    // Comes before the refusals below, so a table file or the program already in place is answered
    // and not refused. An empty source copies nothing and answers the folder with its closing '/'.
    if (source.empty() || SameFile(source, target)) return target;
    // The target carries the source's own name, so a table file is refused by extension alone,
    // whether or not the folder already holds one.
    if (IsTableFile(target) || SameFile(target, WithSlashes(ProgramFile)) ||
        !CopyBytes(source, target, true)) {
        ShowError(CopyMessage);
        return "";
    }
    return target;
}

std::string ArquivoNaPasta(const std::string& vPasta, const std::string& vNome) {
    const std::string name = NameOf(WithSlashes(vNome));
    // The name is handed to ListFiles as a mask, so a wildcard in it would match other files.
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return "";
    std::vector<std::string> found;
    velqor::ListFiles(found, WithSlashes(vPasta) + "/" + name, true);
    // Answers the spelling found in the folder, not the one asked for; when several names differ
    // only in case, the first one listed is taken.
    return found.empty() ? "" : WithSlashes(vPasta) + "/" + found.front();
}

bool CopiaSemSubstituir(const std::string& vOrigem, const std::string& vDestino) {
    const std::string target = WithSlashes(vDestino);
    const size_t slash = target.rfind('/');
    // A bare name is looked for in the working folder. For "/foto1.jpg" the folder is empty, and
    // ArquivoNaPasta puts the '/' back.
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    if (!ArquivoNaPasta(folder, target).empty()) return false;
    // The check above ignores case; a file that takes the exact name after it is still kept,
    // because the final move does not replace.
    return CopyBytes(WithSlashes(vOrigem), target, false);
}

void ApagaArquivos(const std::string& ProgramFolder, const std::string& vMascara) {
    const std::string folder = WithSlashes(ProgramFolder);
    std::vector<std::string> found;
    velqor::ListFiles(found, folder + "/" + NameOf(WithSlashes(vMascara)), true);
    for (const std::string& name : found)
        velqor::DeleteFileByName(folder + "/" + name);
}

void ExecutaArquivo(IShell& Shell, const std::string& vArquivo, const std::string& vParametros) {
    // Open's answer is dropped as well; only exceptions derived from std::exception are swallowed.
    try {
        Shell.Open(vArquivo, vParametros);
    } catch (const std::exception&) {
        // The shell's failures are not reported.
    }
}

namespace {

// A value of a desktop entry: backslashes and line ends escaped.
std::string EntryValue(const std::string& Text) {
    // Built in a single pass, so the backslashes added here are not escaped again.
    std::string value;
    for (char c : Text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

// The program as the one quoted argument of Exec.
std::string ExecArgument(const std::string& Program) {
    std::string argument = "\"";
    for (char c : Program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
        argument += c;
    }
    return argument + "\"";
}

} // namespace

void CriaAtalho(const std::string& DesktopFolder, const std::string& ProgramFile,
                const std::string& ProgramFolder, const std::string& vNome) {
    if (DesktopFolder.empty()) return;
    // Exec is escaped twice, first as a quoted argument and then as an entry value: a '$' in the
    // program's name becomes \$ and then \\$. Path is a plain value and takes no quotes.
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + EntryValue(vNome) +
                              "\nExec=" + EntryValue(ExecArgument(WithSlashes(ProgramFile))) +
                              "\nPath=" + EntryValue(WithSlashes(ProgramFolder)) + "\nTerminal=false\n";
    std::string text;
    if (!velqor::Windows1252ToUTF8(entry, text)) return;
    const std::string name = WithSlashes(DesktopFolder) + "/" + vNome + ".desktop";
    // The name stays in Windows-1252 for the engine, while the text written is UTF-8. The desktop
    // folder is not created, so a missing one ends here.
    const velqor::TFileHandle file = velqor::CreateFileHandle(name, false, false);
    if (file == velqor::kInvalidFileHandle) return;
    const bool written = velqor::WriteFileHandle(file, text.data(), static_cast<int32_t>(text.size())) ==
                         static_cast<int32_t>(text.size());
    velqor::CloseFileHandle(file);
    // Desktops start only launchers marked executable.
    std::filesystem::path path;
    // Reached only after a complete write. chmod takes the system's spelling of the name, so it is
    // converted first.
    if (written && SystemPath(name, path)) ::chmod(path.c_str(), 0755);
}

} // namespace quelmaro
