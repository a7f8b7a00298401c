/*
 * Serves requests for files by name from two lists of file objects, one for disk and one for
 * memory. A request takes its list's section, ends a claim on the name, finds the entry by binary
 * search, and then refuses because of open handles or passes the work to the file object. Lookup
 * and insertion both depend on the entries staying sorted by CompareNames. GetTempFileName records
 * a claim, the first use of the name drops it, and ReleaseTempFileName or the destructor undoes an
 * unused one. The copy methods build on CreateFile, OpenFile and CloseFile.
 */
#include "engine/storage/file_registry.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"
#include "engine/support/os_system.h"
#include "engine/support/path_routines.h"
#include "engine/support/pattern_match.h"
#include "engine/support/text_routines.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

namespace velqor {
namespace {

constexpr int32_t kAccessDenied = -VELQOR_OSEACCES;
constexpr int32_t kMissing = -VELQOR_OSENOENT;

// Leading and trailing blanks and control characters do not belong to a name.
int32_t CompareNames(std::string_view a, std::string_view b) {
    // Sorting, lookup and claim matching share this comparison, under which "T.dat" equals "t.DAT
    // ". Ordering entries by another rule would make the search in FindFile miss them.
    return CompareTextCI(TrimText(a), TrimText(b));
}

// The name without its extension (a dot in the folder part is no extension).
std::string WithoutExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // "a.b/c.dat" has its slash at 3 and last dot at 5 and gives "a.b/c"; in "a.b/c" the dot at 1
    // lies before the slash, so the name stays whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

std::string FilePart(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

TFileRegistry::~TFileRegistry() {
    // Claims go before the lists are cleared, because giving up a memory claim looks for its
    // entry. The guard ends with each pass, before FreeFiles takes the section itself.
    for (bool isMemory : {false, true}) {
        TFileList& list = List(isMemory);
        std::lock_guard guard(list.Section);
        while (!list.Claims.empty())
            GiveUpClaim(list, list.Claims.back(), isMemory);
    }
    FreeFiles(false);
    FreeFiles(true);
}

void TFileRegistry::EndClaim(TFileList& list, const std::string& name) {
    // Only the record goes; the empty file or entry stays for the operation that uses the name.
    // Without a matching claim nothing happens.
    std::erase_if(list.Claims, [&](const std::string& claim) { return CompareNames(claim, name) == 0; });
}

void TFileRegistry::GiveUpClaim(TFileList& list, const std::string& name, bool isMemory) {
    const auto it = std::find_if(list.Claims.begin(), list.Claims.end(),
                                 [&](const std::string& claim) { return CompareNames(claim, name) == 0; });
    // No claim means that the name was used or given up already, so whatever bears it now must
    // stay.
    if (it == list.Claims.end()) return;
    // The destructor passes a reference into Claims itself, which the erase would leave dangling,
    // so the name is copied first.
    const std::string claimed = *it;
    list.Claims.erase(it);
    if (!isMemory) {
        // Best effort: what cannot go now is an empty file, as before.
        DeleteFileByName(claimed);
        return;
    }
    size_t pos = 0;
    if (FindFile(claimed, true, pos) && list.Files[pos]->UseCount() == 0)
        list.Files.erase(list.Files.begin() + static_cast<ptrdiff_t>(pos));
}

void TFileRegistry::ReleaseTempFileName(const std::string& value, bool isMemory) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    GiveUpClaim(list, value, isMemory);
}

// Callers hold the section of the list they work on, which for memory files is also the one that
// guards FMemoryBudgets. The object is only named here; opening and listing it are the caller's
// part.
std::unique_ptr<TBaseFile> TFileRegistry::NewFile(bool isMemory, const std::string& name) {
    std::unique_ptr<TBaseFile> file;
    if (isMemory)
        file = std::make_unique<TMemoryFile>(FMemoryBudgets ? FMemoryBudgets(name) : nullptr);
    else
        file = std::make_unique<TPhysicalFile>();
    file->SetFileName(name);
    return file;
}

bool TFileRegistry::FindFile(const std::string& value, bool isMemory, size_t& indexPos) {
    auto& files = List(isMemory).Files;
    // The search stops at the first entry not less than value, and a second comparison decides
    // whether it is the name itself. With "a" and "c" listed, "b" gives false and position 1,
    // where an insert keeps the order. The position holds only until the list changes.
    auto it = std::lower_bound(files.begin(), files.end(), value, [](const auto& f, const std::string& v) {
        return CompareNames(f->FileName(), v) < 0;
    });
    indexPos = static_cast<size_t>(it - files.begin());
    return it != files.end() && CompareNames((*it)->FileName(), value) == 0;
}

// Compares addresses and never looks inside file, so a pointer to an object already destroyed is
// merely not found.
ptrdiff_t TFileRegistry::FindObject(TBaseFile* file, bool isMemory) {
    auto& files = List(isMemory).Files;
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.get() == file; });
    return it == files.end() ? -1 : it - files.begin();
}

void TFileRegistry::Insert(std::unique_ptr<TBaseFile> file, bool isMemory) {
    size_t pos = 0;
    FindFile(file->FileName(), isMemory, pos);
    auto& files = List(isMemory).Files;
    files.insert(files.begin() + static_cast<ptrdiff_t>(pos), std::move(file));
}

size_t TFileRegistry::Count(bool isMemory) {
    std::lock_guard guard(List(isMemory).Section);
    return List(isMemory).Files.size();
}

bool TFileRegistry::FileExists(const std::string& value, bool isMemory, bool /*isHidden*/) {
    std::lock_guard guard(List(isMemory).Section);
    size_t pos = 0;
    if (FindFile(value, isMemory, pos)) return true;
    return !isMemory && FileExistsByName(ResolveFileName(value));
}

int32_t TFileRegistry::CreateFile(const std::string& value, bool isMemory, TBaseFile*& newFile,
                                  bool isTemporary, bool isHidden) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    EndClaim(list, value);
    newFile = nullptr;
    size_t pos = 0;
    TBaseFile* file = nullptr;
    std::unique_ptr<TBaseFile> made;
    // A listed entry without open handles is reused: a memory file closed earlier, or the empty
    // entry that GetTempFileName made as a claim. One with open handles is refused, and its
    // content is not touched.
    if (FindFile(value, isMemory, pos)) {
        file = list.Files[pos].get();
        if (file->UseCount() > 0) {
            newFile = file;
            return kAccessDenied;
        }
    } else {
        made = NewFile(isMemory, value);
        file = made.get();
    }
    file->SetExclusive(true);
    file->SetReadOnly(false);
    file->SetTemporary(isTemporary);
    file->SetHidden(isHidden);
    const int32_t result = file->CreateNew();
    if (result < 0) return result; // a new object goes with `made`
    // The failed search left pos at the place for this name, and it is still right because the
    // section has been held since. Listing comes last so that a failed create adds no entry.
    if (made) list.Files.insert(list.Files.begin() + static_cast<ptrdiff_t>(pos), std::move(made));
    newFile = file;
    return result;
}

int32_t TFileRegistry::OpenFile(const std::string& value, bool isMemory, TBaseFile*& newFile,
                                bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive, bool isTemporary,
                                bool isHidden) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    EndClaim(list, value);
    newFile = nullptr;
    size_t pos = 0;
    const bool registered = FindFile(value, isMemory, pos);
    if (!registered && isMemory) return kMissing;

    TBaseFile* file = nullptr;
    std::unique_ptr<TBaseFile> made;
    if (registered) {
        file = list.Files[pos].get();
    } else {
        made = NewFile(isMemory, value);
        file = made.get();
    }
    if (file->UseCount() > 0) {
        // An entry opened exclusively refuses newcomers, and a newcomer that wants exclusive use
        // is refused while another handle is open.
        if (file->Exclusive() || isExclusive) return kAccessDenied;
        // The file stays as its first opener opened it.
        file->SetReadOnly(isReadOnly);
    } else {
        file->SetExclusive(isExclusive);
        file->SetTemporary(isTemporary);
        file->SetHidden(isHidden);
        file->SetReadOnly(isReadOnly);
    }
    const int32_t result = file->Open();
    if (result < 0) return result;
    // isReadOnly is the request on the way in and the outcome from here on. After a failure both
    // flags keep the caller's values.
    isMarkedReadOnly = file->MarkedReadOnly();
    isReadOnly = file->ReadOnly();
    if (made) list.Files.insert(list.Files.begin() + static_cast<ptrdiff_t>(pos), std::move(made));
    newFile = file;
    return result;
}

int32_t TFileRegistry::CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    const ptrdiff_t at = FindObject(existingFile, isMemory);
    // UseCount may be asked only after FindObject has shown that the object is still listed.
    if (at < 0 || existingFile->UseCount() == 0) return kMissing;
    existingFile->Close(fileHandle);
    if (existingFile->UseCount() > 0) return 0;
    if (existingFile->Temporary()) existingFile->Delete();
    // A memory file that is not temporary is its own content: it stays.
    if (existingFile->Temporary() || !isMemory) list.Files.erase(list.Files.begin() + at);
    return 0;
}

int32_t TFileRegistry::RenameFile(const std::string& value, bool isMemory, const std::string& newName) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    EndClaim(list, value);
    size_t pos = 0;
    // The target is looked up first because the second search must leave the source's position in
    // pos. A taken target is therefore reported even when the source is missing.
    if (FindFile(newName, isMemory, pos)) return kAccessDenied;
    if (!FindFile(value, isMemory, pos)) {
        if (isMemory) return kMissing;
        TPhysicalFile onDisk;
        onDisk.SetFileName(value);
        return onDisk.Rename(newName);
    }
    if (list.Files[pos]->UseCount() > 0) return kAccessDenied;
    const int32_t result = list.Files[pos]->Rename(newName);
    if (result < 0) return result;
    // The name is the sort key, so the entry is taken out and put back at its new place. The erase
    // must precede Insert: the moved-from slot is null, and FindFile would read through it.
    std::unique_ptr<TBaseFile> file = std::move(list.Files[pos]);
    list.Files.erase(list.Files.begin() + static_cast<ptrdiff_t>(pos));
    Insert(std::move(file), isMemory);
    return 0;
}

int32_t TFileRegistry::DeleteFile(const std::string& value, bool isMemory) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    EndClaim(list, value);
    size_t pos = 0;
    if (!FindFile(value, isMemory, pos)) {
        if (isMemory) return kMissing;
        TPhysicalFile onDisk;
        onDisk.SetFileName(value);
        return onDisk.Delete();
    }
    if (list.Files[pos]->UseCount() > 0) return kAccessDenied;
    const int32_t result = list.Files[pos]->Delete();
    list.Files.erase(list.Files.begin() + static_cast<ptrdiff_t>(pos));
    return result;
}

void TFileRegistry::GetFileNames(bool isMemory, const std::string& dirMask, bool includePath,
                                 bool includeExtensions, std::vector<std::string>& list) {
    list.clear();
    if (!isMemory) {
        ListFiles(list, dirMask, includeExtensions);
        return;
    }
    TFileList& files = List(true);
    std::lock_guard guard(files.Section);
    for (const auto& file : files.Files) {
        const std::string& name = file->FileName();
        if (!WildcardMatch(name, dirMask, false, '\0', false)) continue;
        std::string entry = includePath ? name : FilePart(name);
        list.push_back(includeExtensions ? entry : WithoutExtension(entry));
    }
}

bool TFileRegistry::ClaimDiskName(const std::string& name, bool& claimed) {
    claimed = false;
    // Finds a file under another spelling, which an exclusive create of the exact name may not
    // collide with.
    if (FileExistsByName(ResolveFileName(name))) return false;
    claimed = ClaimNewFile(name);
    if (claimed) return true;
    // Taken meanwhile: try the next. Any other refusal is the folder's, and
    // the caller's create reports it.
    return LastOSError() != EEXIST;
}

std::string TFileRegistry::GetTempFileName(const std::string& tempDirectory, const std::string& extension,
                                           bool isMemory, bool /*isHidden*/) {
    // Thread 1234567 with extension ".tmp" tries "123450.tmp", then "123451.tmp", and ends with
    // "1234565535.tmp".
    const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
    const std::string folder = AddTrailingBackslash(tempDirectory);
    TFileList& list = List(isMemory);
    for (uint32_t i = 0; i <= 0xFFFF; ++i) {
        const std::string candidate = folder + prefix + std::to_string(i) + extension;
        // Taken anew for each candidate, so other callers can get in between tries, while checking
        // and claiming one name stay a single step.
        std::lock_guard guard(list.Section);
        size_t pos = 0;
        if (FindFile(candidate, isMemory, pos)) continue;
        if (!isMemory) {
            bool claimed = false;
            // When the create failed for another reason than an existing file, claimed stays false
            // and the name is returned without a claim.
            if (!ClaimDiskName(candidate, claimed)) continue;
            // Only a file made here is this registry's to remove.
            if (claimed) list.Claims.push_back(candidate);
            return candidate;
        }
        // In memory the entry is the claim.
        list.Files.insert(list.Files.begin() + static_cast<ptrdiff_t>(pos), NewFile(true, candidate));
        list.Claims.push_back(candidate);
        return candidate;
    }
    return {};
}

int32_t TFileRegistry::CopyToFile(TBaseFile& fromFile, int32_t fromHandle, bool toIsMemory,
                                  const std::string& toName, uint8_t compression,
                                  const TCopyProgress& progress) {
    TBaseFile* toFile = nullptr;
    const int32_t handle = CreateFile(toName, toIsMemory, toFile, false, false);
    // After a refusal toFile can point at an entry that others have open, so the handle is tested
    // before toFile is used.
    if (handle < 0) return handle;
    int32_t result = 0;
    // The section is free during the copy; the open handle makes rename, delete and create refuse
    // the name meanwhile. An exception must still close the handle, or those refusals would last.
    try {
        result =
            CopyToHandle(FDataEngine.Hooks(), fromFile, fromHandle, *toFile, handle, compression, progress);
    } catch (...) {
        CloseFile(toFile, toIsMemory, handle);
        throw;
    }
    CloseFile(toFile, toIsMemory, handle);
    return result;
}

int32_t TFileRegistry::CopyFromFile(TBaseFile& toFile, int32_t toHandle, bool fromIsMemory,
                                    const std::string& fromName, const TCopyProgress& progress) {
    TBaseFile* fromFile = nullptr;
    bool markedReadOnly = false, readOnly = false;
    const int32_t handle =
        OpenFile(fromName, fromIsMemory, fromFile, markedReadOnly, readOnly, true, false, false);
    if (handle < 0) return handle;
    int32_t result = 0;
    try {
        result = CopyFromWholeFile(FDataEngine.Hooks(), toFile, toHandle, *fromFile, handle, progress);
    } catch (...) {
        CloseFile(fromFile, fromIsMemory, handle);
        throw;
    }
    CloseFile(fromFile, fromIsMemory, handle);
    return result;
}

void TFileRegistry::SetMemoryBudgets(TMemoryBudgetSource source) {
    std::lock_guard guard(FMemoryFileList.Section);
    FMemoryBudgets = std::move(source);
}

void TFileRegistry::FreeFiles(bool isMemory) {
    TFileList& list = List(isMemory);
    std::lock_guard guard(list.Section);
    // Destroys the objects whatever their use counts, so pointers handed out earlier are invalid
    // afterwards. Claims are not touched.
    list.Files.clear();
}

} // namespace velqor
