#pragma once
// The program's file routines (units Funcoes and Funcoes2): copying a file
// into a folder, deleting files of the program's folder by a mask, opening
// a file through the shell and writing the desktop shortcut. Names are the
// engine's Windows-1252 text with '/' (a '\' given is read as one); the
// folders and the shell they need are handed in.

#include <string>

#include "app/data/shell.h"

namespace quelmaro {

// Copies vArquivo into vPasta (made when missing) and answers the copy's
// full name: vPasta followed by the file's name. A source that is already
// that file is not copied, and its name is answered. The copy is made whole
// under another name and then put in place, over any file of that name.
//
// It never replaces a table file (".dat", ".idx", ".blb") or ProgramFile.
// Failures show their message (error, OK) and answer the empty text: a
// folder that cannot be made, or a copy that cannot be made or is refused.
std::string CopiaArquivo(const std::string& vArquivo, const std::string& vPasta,
                         const std::string& ProgramFile);

// The full name of the plain file of vPasta that vNome (a name without
// wildcards; a folder in it is not consulted) spells without regard to
// case, or the empty text when there is none.
std::string ArquivoNaPasta(const std::string& vPasta, const std::string& vNome);

// Copies vOrigem to vDestino when vDestino's folder holds no file of that
// name in any case: made whole under another name, then put in place, never
// over a file. Silent; answers whether the copy is there.
bool CopiaSemSubstituir(const std::string& vOrigem, const std::string& vDestino);

// Deletes from ProgramFolder every plain file that vMascara ('*' and '?',
// without regard to case) finds there; a folder in the mask is not
// consulted. A file that someone holds open stays; failures are ignored.
void ApagaArquivos(const std::string& ProgramFolder, const std::string& vMascara);

// Asks the shell to open vArquivo with vParametros; failures are ignored.
void ExecutaArquivo(IShell& Shell, const std::string& vArquivo, const std::string& vParametros);

// Writes the desktop shortcut DesktopFolder/vNome.desktop, over any earlier
// one: named vNome, starting ProgramFile in ProgramFolder. Nothing without
// a desktop folder; failures are ignored.
void CriaAtalho(const std::string& DesktopFolder, const std::string& ProgramFile,
                const std::string& ProgramFolder, const std::string& vNome);

} // namespace quelmaro
