#include "engine/storage/redo_journal.h"

#include "engine/storage/journal_format.h"
#include "engine/storage/write_capture.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <unistd.h>

namespace velqor {
namespace {

// Shared by every engine of the process; the pid keeps processes apart.
std::atomic<uint64_t> JournalSequence{0};

// A journal name taken by files left behind by a process of the same pid is
// skipped; this many in a row means something else is wrong.
constexpr int kNameAttempts = 100;

// The order of the writes in place: the journal's order, except that writes
// at offset 0 go first. One moves ahead only past entries of its file that
// leave its bytes alone (writes from its end on, cuts at or past its end), so
// that the result is always that of replaying in order.
std::vector<size_t> ApplyOrder(const TJournalEntries& entries) {
    // Files that move keep every step in its place.
    if (std::any_of(entries.Entries.begin(), entries.Entries.end(),
                    [](const TJournalEntry& entry) { return entry.MovesFiles(); })) {
        std::vector<size_t> order(entries.Entries.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        return order;
    }
    // The lowest offset any entry of each file left in place has touched.
    std::vector<int64_t> lowest(entries.Files.size(), std::numeric_limits<int64_t>::max());
    std::vector<size_t> order;
    std::vector<size_t> rest;
    order.reserve(entries.Entries.size());
    for (size_t i = 0; i < entries.Entries.size(); ++i) {
        const TJournalEntry& entry = entries.Entries[i];
        if (entry.Step == TJournalStep::Write && entry.Offset == 0 && lowest[entry.File] >= entry.Length) {
            order.push_back(i);
        } else {
            rest.push_back(i);
            lowest[entry.File] = std::min(lowest[entry.File], entry.Offset);
        }
    }
    order.insert(order.end(), rest.begin(), rest.end());
    return order;
}

// The folder part of a file name ("." for none).
std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string(".") : fileName.substr(0, slash);
}

// A replacement or removal, made so that a replay after any part of it
// finishes it and never undoes it: the new file's name and the aside name
// belong to this journal alone, so whether they still exist tells which
// moves are made.
bool MoveFiles(IJournalIO& io, const TJournalEntries& entries, const TJournalEntry& entry) {
    const uint8_t* data = entries.Data(entry);
    const auto name = [&](int n) -> const std::string* {
        const uint32_t index = GetLE<uint32_t>(data + 4 * n);
        return index == kNoJournalFile ? nullptr : &entries.Files[index];
    };
    const bool replace = entry.Step == TJournalStep::Replace;
    const std::string* fresh = replace ? name(0) : nullptr;
    const std::string& target = *name(replace ? 1 : 0);
    const std::string& aside = *name(replace ? 2 : 1);
    const std::string* keepAs = replace ? name(3) : nullptr;
    // Until the new file is in (or, for a removal, until the old one went
    // aside), the old one steps aside.
    if ((!replace || io.Exists(*fresh)) && io.Exists(target) && !io.Exists(aside) &&
        !io.Rename(target, aside))
        return false;
    if (replace && io.Exists(*fresh) && !io.Rename(*fresh, target)) return false;
    if (!io.Exists(aside)) return true;
    if (keepAs == nullptr) return io.Delete(aside);
    return (!io.Exists(*keepAs) || io.Delete(*keepAs)) && io.Rename(aside, *keepAs);
}

// Closes the files opened for writing in place, however the writing ends.
class TTargetFiles {
  public:
    TTargetFiles(IJournalIO& io, size_t count) : FIO(io), FHandles(count, kInvalidFileHandle) {}
    ~TTargetFiles() {
        for (TFileHandle handle : FHandles)
            if (handle != kInvalidFileHandle) FIO.Close(handle);
    }
    TTargetFiles(const TTargetFiles&) = delete;
    TTargetFiles& operator=(const TTargetFiles&) = delete;

    TFileHandle& operator[](size_t file) { return FHandles[file]; }
    const std::vector<TFileHandle>& Handles() const { return FHandles; }

  private:
    IJournalIO& FIO;
    std::vector<TFileHandle> FHandles;
};

} // namespace

void ApplyJournalEntries(IJournalIO& io, const TJournalEntries& entries, bool sync,
                         IErrorRecorder* errorRecorder) {
    // Descriptors of our own, opened by name: the journal can then be
    // replayed by a process that has none of the tables open. Closing them
    // leaves the engine's locks alone (flock and OFD locks belong to the
    // engine's own open file descriptions).
    TTargetFiles files(io, entries.Files.size());
    bool moved = false;
    for (const TJournalEntry& entry : entries.Entries) {
        moved = moved || entry.MovesFiles();
        if (entry.MovesFiles() || files[entry.File] != kInvalidFileHandle) continue;
        files[entry.File] = io.OpenFile(entries.Files[entry.File], true);
        if (files[entry.File] == kInvalidFileHandle)
            RaiseJournalWriteError(entries.Files[entry.File], errorRecorder);
    }
    for (const size_t i : ApplyOrder(entries)) {
        const TJournalEntry& entry = entries.Entries[i];
        const std::string& name = entries.Files[entry.File];
        bool done = true;
        switch (entry.Step) {
        case TJournalStep::Write:
            done = entry.PieceCount > 0
                       ? io.WritePieces(files[entry.File], entry.Offset,
                                        entries.Pieces.data() + entry.FirstPiece, entry.PieceCount)
                       : io.Write(files[entry.File], entry.Offset, entries.Data(entry), entry.Length);
            break;
        case TJournalStep::Cut:
            done = io.SetSize(files[entry.File], entry.Offset);
            break;
        case TJournalStep::Replace:
        case TJournalStep::Remove:
            done = MoveFiles(io, entries, entry);
            break;
        }
        if (!done) RaiseJournalWriteError(name, errorRecorder);
    }
    if (!sync) return;
    const int64_t unsynced = SyncTogether(io, files.Handles());
    if (unsynced >= 0) RaiseJournalWriteError(entries.Files[static_cast<size_t>(unsynced)], errorRecorder);
    if (moved && !io.SyncFolder(FolderOf(entries.Files.front())))
        RaiseJournalWriteError(entries.Files.front(), errorRecorder);
}

void RaiseJournalWriteError(const std::string& fileName, IErrorRecorder* errorRecorder) {
    SetPendingOSError(LastOSError());
    TErrorContext context;
    context.TableName = fileName;
    RaiseEngineError(VELQOR_WRITEERR, context, errorRecorder);
}

TRedoJournal::TRedoJournal(std::string folder, IJournalIO& io, IErrorRecorder* errorRecorder)
    : FFolder(std::move(folder)), FIO(io), FErrorRecorder(errorRecorder) {}

namespace {

// The next name of the process's sequence.
std::string NextJournalName(const std::string& folder) {
    return JoinFolder(folder, "velqor." + std::to_string(::getpid()) + "." +
                                  std::to_string(++JournalSequence) + ".jnl");
}

} // namespace

bool RenameJournalFile(IJournalIO& io, const std::string& folder, const std::string& name,
                       std::string& newName) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        newName = NextJournalName(folder);
        if (io.Rename(name, newName)) return true;
        // EEXIST: the name is taken (left by a process of the same pid); the
        // next one is tried.
        if (LastOSError() != EEXIST) return false;
    }
    return false;
}

TFileHandle CreateJournalFile(IJournalIO& io, const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = NextJournalName(folder);
        const TFileHandle handle = io.CreateJournal(name);
        // EEXIST: the name is taken; the next one is tried.
        if (handle != kInvalidFileHandle || LastOSError() != EEXIST) return handle;
    }
    return kInvalidFileHandle;
}

bool WriteJournalFile(IJournalIO& io, TFileHandle journal, const TJournalEntries& entries,
                      const std::string& folder, int64_t* size, const std::string& journalName) {
    int64_t position = 0;
    const bool written = EncodeJournal(
        entries, folder,
        [&](const TFilePiece* pieces, size_t count) {
            const bool ok = io.WritePieces(journal, position, pieces, count);
            for (size_t i = 0; i < count; ++i)
                position += static_cast<int64_t>(pieces[i].Length);
            return ok;
        },
        journalName);
    if (size != nullptr) *size = position;
    return written;
}

void TRedoJournal::Commit(const TWriteCapture& capture, bool forced,
                          const std::function<void()>& beforeRemoval, TSpareJournal* spare) {
    Commit(capture.Entries(), forced, beforeRemoval, spare);
}

namespace {

// Syncs the files a journal's entries wrote in place (a file gone since
// counts as synced); false, with unsynced naming the file, when one cannot be.
bool SyncFilesInPlace(IJournalIO& io, const TJournalEntries& entries, std::string& unsynced) {
    std::vector<bool> written(entries.Files.size());
    for (const TJournalEntry& entry : entries.Entries)
        if (!entry.MovesFiles()) written[entry.File] = true;
    std::vector<std::string> names;
    for (size_t file = 0; file < entries.Files.size(); ++file)
        if (written[file]) names.push_back(entries.Files[file]);
    return SyncFilesByName(io, names, true, unsynced);
}

// The spare's file, held now with the writer's lock, when it is still at its
// name; otherwise closed. A recoverer settling it holds its lock until it is
// gone.
//
// The OS turns the shared flock into the exclusive one by dropping the
// first: a recoverer that gets the exclusive lock meanwhile would take the
// spare for a dead writer's journal and replay its stale content over what
// other sessions of this process wrote since. The taking mark, set first,
// sends it away. When the exclusive lock is refused, the file, whose writes
// are all synced in place, is removed here rather than left unheld: whoever
// held its lock may settle it, but may as well only have counted it (a
// reader) or met the taking mark and let go, and a later recoverer would
// replay it over what was written since. The folder sync of the commit's
// new journal makes the removal durable before any write in place.
TFileHandle TakeSpare(IJournalIO& io, TSpareJournal& spare) {
    const std::string name = spare.Name;
    TFileHandle handle = spare.Handle;
    spare = {};
    if (handle == kInvalidFileHandle) return kInvalidFileHandle;
    if (!io.MarkTaking(handle) || !io.TryLock(handle)) {
        if (io.IsAtName(handle, name)) io.Delete(name);
        io.Close(handle);
        return kInvalidFileHandle;
    }
    return handle;
}

} // namespace

void TRedoJournal::Commit(const TJournalEntries& entries, bool forced,
                          const std::function<void()>& beforeRemoval, TSpareJournal* spare) {
    FLogged = false;
    FKept.clear();
    FKeptHandle = kInvalidFileHandle;
    if (entries.Entries.empty()) return;
    std::string name;
    TFileHandle journal = kInvalidFileHandle;
    if (spare != nullptr && !spare->Empty()) {
        name = spare->Name;
        journal = TakeSpare(FIO, *spare);
        // Removed by a recoverer, which synced its files and the folder.
        if (journal != kInvalidFileHandle && !FIO.IsAtName(journal, name)) {
            FIO.Close(journal);
            journal = kInvalidFileHandle;
        }
    }
    const bool reused = journal != kInvalidFileHandle;
    if (!reused) {
        journal = CreateJournalFile(FIO, FFolder, name);
        if (journal == kInvalidFileHandle) RaiseJournalWriteError(name, FErrorRecorder);
        // Its lock turns shared once it is written in place, which drops it
        // for a moment too (see TakeSpare).
        FIO.MarkTaking(journal);
    }

    // Durable before any write in place, forced or not: a write in place may
    // reach the disk at any time after it is made. A reused file's name is
    // durable already. The journal names itself and so ends at its trailer:
    // what lies past it in a reused file stays, and the sync writes over
    // blocks the file has, which is cheaper than growing it.
    const bool written = WriteJournalFile(FIO, journal, entries, FFolder, nullptr, name);
    if (!written || !(FIO.Sync(journal) && (reused || FIO.SyncFolder(FFolder)))) {
        // Nothing is in place yet: the commit simply did not happen. A
        // reused file's old content is all in place already.
        const int32_t error = LastOSError();
        FIO.Delete(name);
        FIO.Close(journal);
        SetLastOSError(error);
        RaiseJournalWriteError(name, FErrorRecorder);
    }
    FLogged = true;

    try {
        ApplyJournalEntries(FIO, entries, forced, FErrorRecorder);
        if (forced && beforeRemoval) beforeRemoval();
    } catch (...) {
        // The journal is complete: closing it releases the lock, and the next
        // opener replays it, so nothing committed is lost.
        FIO.Close(journal);
        throw;
    }
    if (!forced) {
        // Kept until its files are synced, under a shared lock: a recoverer
        // that meets it so knows that it is written in place and that its
        // writer lives.
        if (FIO.LockShared(journal)) {
            FKept = name;
            FKeptHandle = journal;
            return;
        }
        // The OS drops the exclusive lock before it gives the shared one: a
        // journal left at its name unheld would be taken for a dead writer's
        // and replayed over the commits made since. Its files are synced now
        // and it goes, as a forced commit's does, the older kept journals
        // first.
        std::string unsynced;
        try {
            if (!SyncFilesInPlace(FIO, entries, unsynced)) RaiseJournalWriteError(unsynced, FErrorRecorder);
            if (beforeRemoval) beforeRemoval();
        } catch (...) {
            FIO.Close(journal);
            throw;
        }
    }
    // Its writes are synced: kept as the spare, under the shared lock that
    // tells recoverers its writer lives and asks them to settle it before
    // writing in place.
    if (forced && spare != nullptr && FIO.LockShared(journal)) {
        spare->Name = name;
        spare->Handle = journal;
        return;
    }
    // Removed before the lock is released, so no recoverer replays it. Should
    // the removal fail, the journal replays the same bytes again, which
    // changes nothing. The removal is made durable before any later write in
    // place: a writer that reuses its spare makes no sync of the folder
    // that would.
    FIO.Delete(name);
    FIO.Close(journal);
    FIO.SyncFolder(FFolder);
}

namespace {

// The writer's pid and the sequence number of a journal's name; false when
// the name is not "[.]velqor.<pid>.<sequence>.jnl".
bool ParseJournalName(const std::string& name, int64_t& pid, int64_t& sequence) {
    std::string part = name.substr(name.rfind('/') + 1);
    if (!part.empty() && part.front() == '.') part.erase(0, 1);
    const std::string prefix = "velqor.";
    const std::string suffix = ".jnl";
    if (part.size() <= prefix.size() + suffix.size() || part.compare(0, prefix.size(), prefix) != 0 ||
        part.compare(part.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = part.substr(prefix.size(), part.size() - prefix.size() - suffix.size());
    const size_t dot = middle.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == middle.size() || dot > 18 ||
        middle.size() - dot - 1 > 18)
        return false;
    const auto digits = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string first = middle.substr(0, dot);
    const std::string second = middle.substr(dot + 1);
    if (!digits(first) || !digits(second)) return false;
    pid = std::stoll(first);
    sequence = std::stoll(second);
    return true;
}

} // namespace

bool JournalReplaysBefore(const std::string& a, const std::string& b) {
    int64_t pidA = 0, seqA = 0, pidB = 0, seqB = 0;
    const bool journalA = ParseJournalName(a, pidA, seqA);
    const bool journalB = ParseJournalName(b, pidB, seqB);
    if (journalA != journalB) return journalA;
    if (!journalA || (pidA == pidB && seqA == seqB)) return a < b;
    return pidA != pidB ? pidA < pidB : seqA < seqB;
}

int64_t JournalWriterPid(const std::string& name) {
    int64_t pid = 0, sequence = 0;
    return ParseJournalName(name, pid, sequence) ? pid : -1;
}

int64_t JournalNameSequence(const std::string& name) {
    int64_t pid = 0, sequence = 0;
    return ParseJournalName(name, pid, sequence) ? sequence : -1;
}

} // namespace velqor
