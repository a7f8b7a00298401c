#pragma once
// The engine's thin layer over the operating system's files: handles with
// share modes, byte-range locks, deleting and moving, and file and folder
// queries.
//
// Every routine reports failure by its result (false, -1, kInvalidFileHandle)
// and leaves the errno value as this thread's last OS error (os_errors.h).
// None throws.
//
// Names are the engine's Windows-1252 text; the file system holds them in
// UTF-8 (os_file_names.h). Every routine converts the names it is given and
// the names it gives back, so callers never see the UTF-8 form. A name with
// no spelling on the other side fails with EILSEQ.
//
// Share modes between openers are flock() locks on each open file
// description: a shared open holds LOCK_SH, an exclusive open, a create, a
// delete and a move hold LOCK_EX, all without waiting, so an exclusive
// holder refuses everybody else (EWOULDBLOCK, the engine's 11013).
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they belong
// to the descriptor that took them, refuse every other descriptor (in this or
// another process) at once, and do not vanish when some other descriptor of
// the same file is closed, as classic POSIX record locks would.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

using TFileHandle = int;
constexpr TFileHandle kInvalidFileHandle = -1;

// Longest file name the routines accept. Longer names are refused
// (ENAMETOOLONG), never cut: a cut name could address another file.
constexpr size_t kMaxPathLength = 260;

// Opens an existing regular file for reading, or reading and writing, shared
// or exclusive. Temporary and Hidden are accepted for the callers' sake and
// change nothing here: a hidden file is one whose name starts with a dot.
TFileHandle OpenFileHandle(const std::string& FileName, bool ReadOnly, bool Exclusive, bool Temporary,
                           bool Hidden);

// Creates the file, or empties an existing one, for exclusive reading and
// writing. An existing file that someone holds open is left untouched and
// the create fails.
TFileHandle CreateFileHandle(const std::string& FileName, bool Temporary, bool Hidden);

bool CloseFileHandle(TFileHandle Handle);

// Deletes a file nobody holds open. A read-only file is refused, as the
// engine treats a read-only file as protected.
bool DeleteFileByName(const std::string& FileName);

// Renames or moves a file nobody holds open. Never replaces an existing
// NewName (EEXIST).
bool MoveFileByName(const std::string& OldName, const std::string& NewName);

// Moves a finished file over NewName in one step, replacing what was there:
// for files made whole under a temporary name first (backups).
bool ReplaceFileByName(const std::string& OldName, const std::string& NewName);

// Locks Length bytes from Offset for this handle; fails at once (EWOULDBLOCK)
// when another handle holds any byte of the range. Length must be above 0.
bool LockFileRegion(TFileHandle Handle, int64_t Length, int64_t Offset);
bool UnlockFileRegion(TFileHandle Handle, int64_t Length, int64_t Offset);

// Origin 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position, or -1.
int64_t SeekFileHandle(TFileHandle Handle, int32_t Origin, int64_t Distance);

// Reads up to Count bytes at the current position (fewer only at the end of
// the file); returns the count, or -1.
int32_t ReadFileHandle(TFileHandle Handle, void* Buffer, int32_t Count);

// Reads up to Count bytes at Offset, leaving the current position where it
// is (fewer only at the end of the file); returns the count, or -1.
int32_t ReadFileHandleAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Offset);

// Writes all Count bytes at the current position; returns Count, or -1.
int32_t WriteFileHandle(TFileHandle Handle, const void* Buffer, int32_t Count);

// Bytes in memory that a gathered write puts down after the piece before.
struct TFilePiece {
    const uint8_t* Data = nullptr;
    size_t Length = 0;
};

// Writes the pieces one after another from Offset, leaving the current
// position where it is, with as few calls as the system allows; false when
// any of it could not be written.
bool WriteFileHandlePieces(TFileHandle Handle, int64_t Offset, const TFilePiece* Pieces, size_t Count);

// Cuts (or extends) the file at the current position.
bool TruncateFileHandle(TFileHandle Handle);

// Makes the file's data and size durable.
bool FlushFileHandle(TFileHandle Handle);

// Starts writing the file's changed data to the disk without waiting for
// it: syncs of several files that follow then wait for their writes
// together rather than one file's after another's. Makes nothing durable;
// a failure only loses the head start.
void StartFileWriteback(TFileHandle Handle);

// 1 when the file (or folder) is read-only, 0 when not, -1 when it does not
// exist. Read-only means no write permission in its mode bits for the
// caller (for root: no write bit at all) or a read-only file system, so a
// file set 0444 counts as read-only even for root.
int32_t IsReadOnlyPath(const std::string& FileName);

// The last-write time of a file (not a folder) in local time, as a DOS
// date-time (date in the high word, time in the low word), or -1.
int32_t FileAgeByName(const std::string& FileName);

bool FileExistsByName(const std::string& FileName);

// Clears List, then adds the names of the regular files that match Mask
// (a folder, '/', and a pattern of '*' and '?' matched without regard to
// case; no folder means the current one), without their extension unless
// WithExtensions. Folders, hidden (dot) files and special files are left
// out; hidden files are listed only by a pattern that begins with a dot. The
// names come sorted by their bytes.
//
// A matching name that Windows-1252 cannot spell (not valid UTF-8, or a
// character outside the code page) is left out too, since no engine name
// could open it, and the result is then false with EILSEQ: the listing is
// still whole for every name the engine can use, and the caller learns that
// the folder holds more. False also when the folder cannot be read.
bool ListFiles(std::vector<std::string>& List, const std::string& Mask, bool WithExtensions);

// The current folder, or "" when it cannot be had within kMaxPathLength or
// spelled in Windows-1252.
std::string CurrentDirectoryPath();

// $TMPDIR when set to an absolute path that fits and Windows-1252 can
// spell, else "/tmp"; with a trailing '/'.
std::string TempDirectoryPath();

// The size of an open file, from the file itself (the position is not
// moved); -1 on failure.
int64_t FileHandleSize(TFileHandle handle);

// Creates a new empty file only when no file of that name exists, atomically
// across processes (the claim of a temporary name); false with the last
// error set otherwise (EEXIST when the name is taken).
bool ClaimNewFile(const std::string& FileName);

// Whether the open file is the one FileName leads to now, the same file and
// not another put in its place; false when the name leads nowhere.
bool IsFileAtName(TFileHandle Handle, const std::string& FileName);

// Which file an open handle is, for IsIdentityAtName: it stays the same for
// as long as the handle is open.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
};
bool FileIdentityOf(TFileHandle Handle, TFileIdentity& Identity);
// Which file an open handle is and how it stood at one moment: its size and
// the time of its last change, to the file system's resolution. Two looks
// that agree saw the same file with no write between them that the file
// system's clock could tell apart.
struct TFileVersion {
    TFileIdentity Identity;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const TFileVersion& Other) const {
        return Identity.Device == Other.Identity.Device && Identity.Inode == Other.Identity.Inode &&
               Size == Other.Size && ModifiedNs == Other.ModifiedNs;
    }
};
bool FileVersionOf(TFileHandle Handle, TFileVersion& Version);
// IsFileAtName for a handle whose identity is known: one look at the name.
bool IsIdentityAtName(const TFileIdentity& Identity, const std::string& FileName);

// Whether Relative, a path of parts separated by '/' below the folder
// Folder, reaches its file without passing through a symbolic link: no part
// of it that exists is a link. A part that does not exist yet (the file an
// export makes) ends the walk, as nothing after it can be a link; Folder
// itself is taken as it is. The walk opens each folder from the one before
// without following links, so that no part can be swapped for a link while
// it runs. False (with the last error set, ELOOP for a link) when a part is
// a link or cannot be looked at.
bool ReachesWithoutLinks(const std::string& Folder, const std::string& Relative);

// Makes a create, rename or delete inside the folder durable. Best effort:
// false when the folder cannot be opened or synced.
bool SyncFolder(const std::string& FolderName);

// Moves a file to a free name (EEXIST when NewName is taken) and deletes a
// file by name, neither taking the file's share lock: for callers that hold
// the file open themselves, whose own lock would refuse MoveFileByName and
// DeleteFileByName.
bool MoveHeldFile(const std::string& OldName, const std::string& NewName);
bool DeleteHeldFile(const std::string& FileName);

// What a file observer is told of, once it has happened.
enum class TFileEvent : uint8_t {
    Write,      // bytes written, or the size cut (Name: the file)
    Sync,       // the file's data made durable (Name: the file)
    Rename,     // Name moved to NewName
    Delete,     // Name deleted
    SyncFolder, // the folder Name made durable
    Create,     // Name made as a new empty file, or an existing one emptied
};

// What a Write changed: the pieces put down one after another from Offset,
// or, for a cut, the file's new size in Offset and no pieces.
struct TFileChange {
    int64_t Offset = 0;
    const TFilePiece* Pieces = nullptr;
    size_t PieceCount = 0;
    bool Cut = false;
};

// Receives the events of every thread, in the engine's spelling of the names;
// the file of a handle is named by its full path at that moment. Change is
// given for a Write alone (nullptr otherwise).
using TFileObserver = void (*)(TFileEvent Event, const std::string& Name, const std::string& NewName,
                               const TFileChange* Change);

// Sets the process-wide observer (none, the default, when nullptr) and
// returns the one before; for tests that check the order in which files are
// written, synced and moved. Without one, the routines pay nothing for it.
TFileObserver SetFileObserver(TFileObserver Observer);

} // namespace velqor
