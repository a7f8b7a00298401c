#pragma once
// The registries of open files: one for disk files and one for memory files,
// so that every engine object that opens a given name shares one file object
// (and, on disk, one operating-system handle), and so that conflicting
// exclusive opens inside the process are refused before the operating system
// is asked. The memory registry is at the same time the whole content of the
// in-memory database: a memory file exists only as its entry here.
//
// Names are compared trimmed and without regard to case. Each registry has
// its own section, held for the whole of each operation. Results are 0 or a
// handle on success and a negated engine code on failure:
//   -11013 creating a file open in this process, opening exclusively a file
//          open here or opening one that is open exclusively, renaming to a
//          registered name, renaming or deleting an open file;
//   -11010 opening, renaming or deleting an unregistered memory file, closing
//          a handle of an unregistered or closed object;
// and the mapped codes of the operating system's failures.

#include "engine/storage/base_file.h"
#include "engine/storage/copy_stream.h"
#include "engine/storage/memory_budget.h"
#include "engine/support/critical_section.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TDataEngine;

class TFileRegistry {
  public:
    // The engine the registry belongs to: its compression serves the copies.
    explicit TFileRegistry(TDataEngine& owner) : FDataEngine(owner) {}
    virtual ~TFileRegistry();
    TFileRegistry(const TFileRegistry&) = delete;
    TFileRegistry& operator=(const TFileRegistry&) = delete;

    bool FileExists(const std::string& value, bool isMemory, bool isHidden);

    // Creates (or empties) the file for exclusive use. When the name is open
    // in this process newFile receives that entry and the result is -11013.
    int32_t CreateFile(const std::string& value, bool isMemory, TBaseFile*& newFile, bool isTemporary,
                       bool isHidden);

    // isMarkedReadOnly and isReadOnly come back as the entry has them: a disk
    // file may have fallen back to read-only.
    int32_t OpenFile(const std::string& value, bool isMemory, TBaseFile*& newFile, bool& isMarkedReadOnly,
                     bool& isReadOnly, bool isExclusive, bool isTemporary, bool isHidden);

    // After the last handle: a temporary file is deleted, a disk file is
    // dropped from the registry, a memory file stays with its content.
    int32_t CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle);

    int32_t RenameFile(const std::string& value, bool isMemory, const std::string& newName);
    int32_t DeleteFile(const std::string& value, bool isMemory);

    // Empties list and fills it with the names that dirMask matches: memory
    // names in registry order, disk names as the folder lists them.
    void GetFileNames(bool isMemory, const std::string& dirMask, bool includePath, bool includeExtensions,
                      std::vector<std::string>& list);

    // A name in tempDirectory that no file has, claimed for the caller: on
    // disk an empty file is created with it (so another process cannot take
    // it), in memory an empty entry. "" when no name is free. The claim lasts
    // until the name is used (created, opened, renamed or deleted through
    // the registry) or given up; a claim still unused when the registry goes
    // is given up then.
    std::string GetTempFileName(const std::string& tempDirectory, const std::string& extension, bool isMemory,
                                bool isHidden);
    // Gives up a claim that was never used: its empty file or entry goes. A
    // name used meanwhile is the caller's and stays.
    void ReleaseTempFileName(const std::string& value, bool isMemory);

    // Copies fromFile's content into a new file toName as a copy stream.
    int32_t CopyToFile(TBaseFile& fromFile, int32_t fromHandle, bool toIsMemory, const std::string& toName,
                       uint8_t compression, const TCopyProgress& progress = {});
    // Replaces toFile's content from the copy stream that is file fromName.
    int32_t CopyFromFile(TBaseFile& toFile, int32_t toHandle, bool fromIsMemory, const std::string& fromName,
                         const TCopyProgress& progress = {});

    // Frees every entry of the one registry (the engine's reset); the content
    // of every memory file is lost with the memory registry.
    void FreeFiles(bool isMemory);

    // Entries of a registry, for the engine's own checks.
    size_t Count(bool isMemory);

    // Which budget a new memory file of that name takes its bytes from (nil:
    // none). Files made before keep theirs.
    using TMemoryBudgetSource = std::function<std::shared_ptr<TMemoryBudget>(const std::string& name)>;
    void SetMemoryBudgets(TMemoryBudgetSource source);

    TDataEngine& DataEngine() { return FDataEngine; }

  protected:
    // A new, closed file object of the registry's kind.
    virtual std::unique_ptr<TBaseFile> NewFile(bool isMemory, const std::string& name);

  private:
    struct TFileList {
        TCriticalSection Section;
        std::vector<std::unique_ptr<TBaseFile>> Files; // sorted by name
        std::vector<std::string> Claims;               // temporary names not yet used
    };

    TFileList& List(bool isMemory) { return isMemory ? FMemoryFileList : FPhysicalFileList; }
    // Binary search by name; indexPos is the entry, or where it would go.
    // Called with the section held.
    bool FindFile(const std::string& value, bool isMemory, size_t& indexPos);
    // Claims a temporary name on disk by creating it empty; false when taken.
    // claimed tells whether the empty file was made.
    bool ClaimDiskName(const std::string& name, bool& claimed);
    // The name is used: its claim, if any, ends. Called with the section held.
    void EndClaim(TFileList& list, const std::string& name);
    // Gives up a claim. Called with the section held.
    void GiveUpClaim(TFileList& list, const std::string& name, bool isMemory);
    // The position of an object in its registry, or -1.
    ptrdiff_t FindObject(TBaseFile* file, bool isMemory);
    void Insert(std::unique_ptr<TBaseFile> file, bool isMemory);

    TDataEngine& FDataEngine;
    TFileList FPhysicalFileList;
    TFileList FMemoryFileList;
    TMemoryBudgetSource FMemoryBudgets; // under the memory list's section
};

// A temporary name claimed for one scope: an unused claim is given up when
// the object goes.
class TTempFileName {
  public:
    TTempFileName(TFileRegistry& registry, const std::string& tempDirectory, const std::string& extension,
                  bool isMemory, bool isHidden)
        : FRegistry(registry), FIsMemory(isMemory),
          FName(registry.GetTempFileName(tempDirectory, extension, isMemory, isHidden)) {}
    ~TTempFileName() {
        if (!FName.empty()) FRegistry.ReleaseTempFileName(FName, FIsMemory);
    }
    TTempFileName(const TTempFileName&) = delete;
    TTempFileName& operator=(const TTempFileName&) = delete;

    // "" when no name was free.
    const std::string& Name() const { return FName; }

  private:
    TFileRegistry& FRegistry;
    bool FIsMemory;
    std::string FName;
};

} // namespace velqor
