#include "engine/storage/redo_journal.h"

#include "engine/storage/journal_format.h"
#include "engine/storage/write_capture.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <unistd.h>

namespace velqor {
namespace {

[[noreturn]] void RaiseWriteError(const std::string& fileName) {
    TErrorContext context;
    context.TableName = fileName;
    RaiseEngineError(VELQOR_WRITEERR, context);
}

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
    // The lowest offset any entry of each file left in place has touched.
    std::vector<int64_t> lowest(entries.Files.size(), std::numeric_limits<int64_t>::max());
    std::vector<size_t> order;
    std::vector<size_t> rest;
    order.reserve(entries.Entries.size());
    for (size_t i = 0; i < entries.Entries.size(); ++i) {
        const TJournalEntry& entry = entries.Entries[i];
        if (!entry.Cut && entry.Offset == 0 && lowest[entry.File] >= entry.Length) {
            order.push_back(i);
        } else {
            rest.push_back(i);
            lowest[entry.File] = std::min(lowest[entry.File], entry.Offset);
        }
    }
    order.insert(order.end(), rest.begin(), rest.end());
    return order;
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

  private:
    IJournalIO& FIO;
    std::vector<TFileHandle> FHandles;
};

} // namespace

void ApplyJournalEntries(IJournalIO& io, const TJournalEntries& entries, bool sync) {
    // Descriptors of our own, opened by name: the journal can then be
    // replayed by a process that has none of the tables open. Closing them
    // leaves the engine's locks alone (flock and OFD locks belong to the
    // engine's own open file descriptions).
    TTargetFiles files(io, entries.Files.size());
    for (size_t file = 0; file < entries.Files.size(); ++file) {
        files[file] = io.OpenFile(entries.Files[file], true);
        if (files[file] == kInvalidFileHandle) RaiseWriteError(entries.Files[file]);
    }
    for (const size_t i : ApplyOrder(entries)) {
        const TJournalEntry& entry = entries.Entries[i];
        const TFileHandle handle = files[entry.File];
        const bool written = entry.Cut ? io.SetSize(handle, entry.Offset)
                                       : io.Write(handle, entry.Offset, entries.Data(entry), entry.Length);
        if (!written) RaiseWriteError(entries.Files[entry.File]);
    }
    if (!sync) return;
    for (size_t file = 0; file < entries.Files.size(); ++file)
        if (!io.Sync(files[file])) RaiseWriteError(entries.Files[file]);
}

TRedoJournal::TRedoJournal(std::string folder, IJournalIO& io) : FFolder(std::move(folder)), FIO(io) {}

TFileHandle TRedoJournal::CreateJournal(std::string& name) {
    const std::string prefix = "velqor." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = JoinFolder(FFolder, prefix + std::to_string(++JournalSequence) + ".jnl");
        const TFileHandle handle = FIO.CreateJournal(name);
        if (handle != kInvalidFileHandle || LastOSError() != EEXIST) return handle;
    }
    return kInvalidFileHandle;
}

void TRedoJournal::Commit(const TWriteCapture& capture, bool forced) {
    Commit(capture.Entries(), forced);
}

void TRedoJournal::Commit(const TJournalEntries& entries, bool forced) {
    FLogged = false;
    if (entries.Entries.empty()) return;
    std::string name;
    const TFileHandle journal = CreateJournal(name);
    if (journal == kInvalidFileHandle) RaiseWriteError(name);

    int64_t position = 0;
    const bool written = EncodeJournal(entries, [&](const uint8_t* bytes, size_t count) {
        const bool ok = FIO.Write(journal, position, bytes, count);
        position += static_cast<int64_t>(count);
        return ok;
    });
    if (!written || (forced && !(FIO.Sync(journal) && FIO.SyncFolder(FFolder)))) {
        // Nothing is in place yet: the commit simply did not happen.
        FIO.Delete(name);
        FIO.Close(journal);
        RaiseWriteError(name);
    }
    FLogged = true;

    try {
        ApplyJournalEntries(FIO, entries, forced);
    } catch (...) {
        // The journal is complete: closing it releases the lock, and the next
        // opener replays it, so nothing committed is lost.
        FIO.Close(journal);
        throw;
    }
    // Removed before the lock is released, so no recoverer replays it. Should
    // the removal fail (or the name come back after a power loss), the
    // journal replays the same bytes again, which changes nothing, before
    // anyone's next commit.
    FIO.Delete(name);
    FIO.Close(journal);
    if (forced) FIO.SyncFolder(FFolder);
}

} // namespace velqor
