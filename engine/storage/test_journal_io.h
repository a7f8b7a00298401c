#pragma once
// Journal file operations for tests: the real ones, with a log of their
// order, a stop after the k-th write (a crash, when run in a forked child),
// or failing writes.

#include "engine/storage/journal_io.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/bytes.h"
#include "engine/support/os_errors.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace velqor::testing_files {

// The body of a journal (all before the trailer) with a trailer that agrees
// with it, as a writer that wrote nonsense would have sealed it.
inline std::vector<uint8_t> SealedJournal(std::vector<uint8_t> body) {
    const uint64_t length = body.size();
    const char* mark = "VQCOMMIT";
    body.insert(body.end(), mark, mark + 8);
    uint8_t field[8];
    PutLE<uint64_t>(field, length);
    body.insert(body.end(), field, field + 8);
    PutLE<uint32_t>(field, static_cast<uint32_t>(crc32_z(0, body.data(), body.size())));
    body.insert(body.end(), field, field + 4);
    return body;
}

// The exit status of a child stopped by TCrashPointJournalIO.
constexpr int kCrashExit = 86;

// Whether a journal file holds a commit under another name: a kept
// journal recycled as a fresh one, whose content names the file it was.
inline bool HoldsAnotherJournal(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    uint8_t head[22 + 260] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const size_t read = static_cast<size_t>(file.gcount());
    if (read < 22 || std::memcmp(head, "VQJOURNL", 8) != 0 || GetLE<uint32_t>(head + 8) != 2) return false;
    const size_t length = GetLE<uint16_t>(head + 20);
    const std::string own(reinterpret_cast<const char*>(head + 22), std::min(length, read - 22));
    return own != std::filesystem::path(name).filename().string();
}

// The journal files of folder that hold something: a writer's fresh
// journals, made ahead and empty or recycled, hold no commit.
inline std::vector<std::string> JournalFiles(const std::string& folder) {
    std::vector<std::string> names;
    OSJournalIO().List(folder, kJournalMask, names);
    std::erase_if(names, [](const std::string& name) {
        std::error_code error;
        return (std::filesystem::file_size(name, error) == 0 && !error) || HoldsAnotherJournal(name);
    });
    return names;
}

// Logs writes, cuts, syncs and deletes in order as "write data.dat@0",
// "cut data.idx@96", "sync journal", "delete journal", "sync folder": a
// journal is named "journal", other files by their last path part.
class TRecordingJournalIO : public TOSJournalIO {
  public:
    std::vector<std::string> Log;

    TFileHandle CreateJournal(const std::string& fileName) override {
        return Named(TOSJournalIO::CreateJournal(fileName), fileName);
    }
    TFileHandle OpenFile(const std::string& fileName, bool forWriting) override {
        return Named(TOSJournalIO::OpenFile(fileName, forWriting), fileName);
    }
    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        Log.push_back("write " + FNames[handle] + "@" + std::to_string(offset));
        return TOSJournalIO::Write(handle, offset, buffer, count);
    }
    bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) override {
        Log.push_back("write " + FNames[handle] + "@" + std::to_string(offset));
        return TOSJournalIO::WritePieces(handle, offset, pieces, count);
    }
    bool SetSize(TFileHandle handle, int64_t size) override {
        Log.push_back("cut " + FNames[handle] + "@" + std::to_string(size));
        return TOSJournalIO::SetSize(handle, size);
    }
    bool Sync(TFileHandle handle) override {
        Log.push_back("sync " + FNames[handle]);
        return TOSJournalIO::Sync(handle);
    }
    bool Delete(const std::string& fileName) override {
        Log.push_back("delete " + Short(fileName));
        return TOSJournalIO::Delete(fileName);
    }
    bool Rename(const std::string& fileName, const std::string& newName) override {
        Log.push_back("rename " + Short(fileName) + " " + Short(newName));
        return TOSJournalIO::Rename(fileName, newName);
    }
    bool SyncFolder(const std::string& folder) override {
        Log.push_back("sync folder");
        return TOSJournalIO::SyncFolder(folder);
    }

  private:
    static std::string Short(const std::string& fileName) {
        if (fileName.size() > 4 && fileName.compare(fileName.size() - 4, 4, ".jnl") == 0) return "journal";
        return fileName.substr(fileName.rfind('/') + 1);
    }
    TFileHandle Named(TFileHandle handle, const std::string& fileName) {
        if (handle != kInvalidFileHandle) FNames[handle] = Short(fileName);
        return handle;
    }
    std::map<TFileHandle, std::string> FNames;
};

// Counts the writes (a gathered one as one), cuts, renames and deletes;
// right after the StopAt-th one it calls Stop, which by default ends the
// process at once, as kill -9 would. Torn: the StopAt-th write puts down only
// its first half, as a power loss may; of a gathered write, the pieces up to
// the middle of its bytes, which may fall inside a piece.
class TCrashPointJournalIO : public TOSJournalIO {
  public:
    explicit TCrashPointJournalIO(
        int stopAt, std::function<void()> stop = [] { ::_exit(kCrashExit); })
        : FStopAt(stopAt), FStop(std::move(stop)) {}

    bool Torn = false;

    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        if (Torn && FWrites + 1 == FStopAt) count /= 2;
        return Counted(TOSJournalIO::Write(handle, offset, buffer, count));
    }
    bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) override {
        std::vector<TFilePiece> kept(pieces, pieces + count);
        if (Torn && FWrites + 1 == FStopAt) {
            size_t half = 0;
            for (const TFilePiece& piece : kept)
                half += piece.Length;
            half /= 2;
            for (TFilePiece& piece : kept) {
                piece.Length = std::min(piece.Length, half);
                half -= piece.Length;
            }
        }
        return Counted(TOSJournalIO::WritePieces(handle, offset, kept.data(), kept.size()));
    }
    bool SetSize(TFileHandle handle, int64_t size) override {
        return Counted(TOSJournalIO::SetSize(handle, size));
    }

    bool Rename(const std::string& fileName, const std::string& newName) override {
        return Counted(TOSJournalIO::Rename(fileName, newName));
    }
    bool Delete(const std::string& fileName) override { return Counted(TOSJournalIO::Delete(fileName)); }

  private:
    bool Counted(bool result) {
        if (++FWrites == FStopAt) FStop();
        return result;
    }
    int FStopAt;
    std::function<void()> FStop;
    int FWrites = 0;
};

// Refuses the writes and cuts from the FailFrom-th on, writing nothing, as a
// full disk would (ENOSPC).
class TFailingJournalIO : public TOSJournalIO {
  public:
    explicit TFailingJournalIO(int failFrom) : FFailFrom(failFrom) {}

    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        return Allowed() && TOSJournalIO::Write(handle, offset, buffer, count);
    }
    bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) override {
        return Allowed() && TOSJournalIO::WritePieces(handle, offset, pieces, count);
    }
    bool SetSize(TFileHandle handle, int64_t size) override {
        return Allowed() && TOSJournalIO::SetSize(handle, size);
    }

  private:
    bool Allowed() {
        if (++FWrites < FFailFrom) return true;
        SetLastOSError(ENOSPC);
        return false;
    }
    int FFailFrom;
    int FWrites = 0;
};

} // namespace velqor::testing_files
