#pragma once
// Test support for power cuts: the file layer's events of a run, with the
// bytes of every write, streamed to a log file as they happen (so that a
// child that dies leaves them all), with marks of the run's own between
// them; and the durable image of a folder rebuilt from them at any event:
// what a disk may hold when the power goes right after it.
//
// The image keeps each file's bytes as of its last sync and, after them,
// each write or cut made since, dropped, kept, or torn at a 512-byte
// boundary (seeded); and the folder's names as of its last sync, followed by
// a prefix of the creates, renames and deletes made since.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/support/os_files.h"
#include "engine/support/test_file_events.h"

namespace velqor::testing {

// One record of the log: a file event, or a mark of the run (Mark >= 0).
struct TLoggedEvent {
    TFileEventEntry File;
    int32_t Mark = -1;
    int32_t Value = 0;
};

// Appends every file event (with its bytes) and every Mark to the log file
// while it lives; one at a time. Written with plain system calls, which the
// observer does not hear.
class TEventStream {
  public:
    explicit TEventStream(const std::string& LogName) {
        Current() = this;
        FHandle = ::open(LogName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        FPrevious = SetFileObserver(&Receive);
    }
    ~TEventStream() {
        SetFileObserver(FPrevious);
        Current() = nullptr;
        ::close(FHandle);
    }
    TEventStream(const TEventStream&) = delete;
    TEventStream& operator=(const TEventStream&) = delete;

    void Mark(int32_t Kind, int32_t Value) {
        TLoggedEvent event;
        event.Mark = Kind;
        event.Value = Value;
        Put(event);
    }

  private:
    static TEventStream*& Current() {
        static TEventStream* current = nullptr;
        return current;
    }
    static void Receive(TFileEvent Event, const std::string& Name, const std::string& NewName,
                        const TFileChange* Change) {
        TEventStream* stream = Current();
        if (stream == nullptr) return;
        TLoggedEvent event;
        event.File = TFileEventLog::Entry(Event, Name, NewName, Change);
        stream->Put(event);
    }
    static void PutText(std::string& Out, const std::string& Text) {
        const uint64_t size = Text.size();
        Out.append(reinterpret_cast<const char*>(&size), sizeof size);
        Out += Text;
    }
    void Put(const TLoggedEvent& Event) {
        std::string record;
        const int64_t numbers[] = {static_cast<int64_t>(Event.File.Event), Event.File.Offset, Event.File.Cut,
                                   Event.Mark, Event.Value};
        record.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
        PutText(record, Event.File.Name);
        PutText(record, Event.File.NewName);
        PutText(record, Event.File.Bytes);
        std::lock_guard guard(FSection);
        const char* at = record.data();
        size_t left = record.size();
        while (left > 0) {
            const ssize_t n = ::write(FHandle, at, left);
            if (n <= 0) return;
            at += n;
            left -= static_cast<size_t>(n);
        }
    }

    std::mutex FSection;
    int FHandle = -1;
    TFileObserver FPrevious = nullptr;
};

// The records of a log file, in order.
inline std::vector<TLoggedEvent> ReadEventLog(const std::string& LogName) {
    std::ifstream in(LogName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<TLoggedEvent> events;
    size_t at = 0;
    const auto take = [&](void* Into, size_t Size) {
        if (at + Size > bytes.size()) return false;
        std::copy_n(bytes.data() + at, Size, static_cast<char*>(Into));
        at += Size;
        return true;
    };
    const auto text = [&](std::string& Into) {
        uint64_t size = 0;
        if (!take(&size, sizeof size) || at + size > bytes.size()) return false;
        Into.assign(bytes.data() + at, size);
        at += size;
        return true;
    };
    for (;;) {
        int64_t numbers[5];
        TLoggedEvent event;
        if (!take(numbers, sizeof numbers) || !text(event.File.Name) || !text(event.File.NewName) ||
            !text(event.File.Bytes))
            break;
        event.File.Event = static_cast<TFileEvent>(numbers[0]);
        event.File.Offset = numbers[1];
        event.File.Cut = numbers[2] != 0;
        event.Mark = static_cast<int32_t>(numbers[3]);
        event.Value = static_cast<int32_t>(numbers[4]);
        events.push_back(std::move(event));
    }
    return events;
}

// The folder's files as the events leave them: live (what a process reads)
// and durable (what a power cut may leave).
class TDurableImage {
  public:
    // Folder: the full path of the folder watched, which starts empty.
    explicit TDurableImage(std::string Folder) : FFolder(std::move(Folder)) {}

    void Apply(const TFileEventEntry& Event) {
        switch (Event.Event) {
        case TFileEvent::Create: {
            if (!Inside(Event.Name)) return;
            const auto found = FNames.find(Event.Name);
            if (found != FNames.end()) {
                ChangeFile(found->second, {0, {}, true});
                return;
            }
            FFiles.emplace_back();
            FNames[Event.Name] = FFiles.size() - 1;
            FNameChanges.push_back({TNameStep::Create, Event.Name, {}, FFiles.size() - 1});
            return;
        }
        case TFileEvent::Write: {
            const auto found = FNames.find(Event.Name);
            if (found == FNames.end()) return;
            ChangeFile(found->second, {Event.Offset, Event.Bytes, Event.Cut});
            return;
        }
        case TFileEvent::Sync: {
            const auto found = FNames.find(Event.Name);
            if (found == FNames.end()) return;
            TFile& file = FFiles[found->second];
            file.Durable = file.Live;
            file.Unsynced.clear();
            return;
        }
        case TFileEvent::Rename: {
            const auto found = FNames.find(Event.Name);
            if (found == FNames.end()) return;
            const size_t file = found->second;
            FNames.erase(found);
            if (Inside(Event.NewName)) FNames[Event.NewName] = file;
            if (Inside(Event.NewName))
                FNameChanges.push_back({TNameStep::Rename, Event.Name, Event.NewName, file});
            else
                FNameChanges.push_back({TNameStep::Delete, Event.Name, {}, file});
            return;
        }
        case TFileEvent::Delete:
            if (FNames.erase(Event.Name) > 0)
                FNameChanges.push_back({TNameStep::Delete, Event.Name, {}, kNoFile});
            return;
        case TFileEvent::SyncFolder:
            if (Event.Name != FFolder) return;
            FDurableNames = FNames;
            FNameChanges.clear();
            return;
        }
    }

    // Writes into Target (an empty folder) what the disk may hold if the
    // power went now, the choices drawn from Random.
    void Materialise(const std::string& Target, std::mt19937& Random) const {
        std::map<std::string, size_t> names = FDurableNames;
        const size_t kept = std::uniform_int_distribution<size_t>(0, FNameChanges.size())(Random);
        for (size_t i = 0; i < kept; ++i) {
            const TNameChange& change = FNameChanges[i];
            if (change.Step == TNameStep::Create) {
                names[change.Name] = change.File;
                continue;
            }
            const auto found = names.find(change.Name);
            if (found == names.end()) continue;
            const size_t file = found->second;
            names.erase(found);
            if (change.Step == TNameStep::Rename) names[change.NewName] = file;
        }
        std::map<size_t, std::string> contents;
        for (const auto& [name, file] : names) {
            if (contents.count(file) == 0) contents[file] = Survivor(FFiles[file], Random);
            std::ofstream out(Target + name.substr(FFolder.size()), std::ios::binary);
            out << contents[file];
        }
    }

  private:
    static constexpr size_t kNoFile = static_cast<size_t>(-1);
    static constexpr int64_t kSector = 512;

    struct TChange {
        int64_t Offset = 0;
        std::string Bytes;
        bool Cut = false;
    };
    struct TFile {
        std::string Live;
        std::string Durable;
        std::vector<TChange> Unsynced;
    };
    enum class TNameStep { Create, Rename, Delete };
    struct TNameChange {
        TNameStep Step;
        std::string Name;
        std::string NewName;
        size_t File = kNoFile;
    };

    bool Inside(const std::string& Name) const {
        return Name.size() > FFolder.size() + 1 && Name.compare(0, FFolder.size(), FFolder) == 0 &&
               Name[FFolder.size()] == '/' && Name.find('/', FFolder.size() + 1) == std::string::npos;
    }

    static void Put(std::string& Content, const TChange& Change) {
        if (Change.Cut) {
            Content.resize(static_cast<size_t>(Change.Offset));
            return;
        }
        const size_t end = static_cast<size_t>(Change.Offset) + Change.Bytes.size();
        if (Content.size() < end) Content.resize(end);
        std::copy(Change.Bytes.begin(), Change.Bytes.end(), Content.begin() + Change.Offset);
    }

    void ChangeFile(size_t File, TChange Change) {
        Put(FFiles[File].Live, Change);
        FFiles[File].Unsynced.push_back(std::move(Change));
    }

    // The file's durable bytes with each later change dropped, kept or torn.
    static std::string Survivor(const TFile& File, std::mt19937& Random) {
        std::string content = File.Durable;
        for (const TChange& change : File.Unsynced) {
            const int choice = std::uniform_int_distribution<int>(0, 2)(Random);
            if (choice == 0) continue;
            if (choice == 1 || change.Cut) {
                Put(content, change);
                continue;
            }
            // Torn: the sectors up to a boundary inside the write reached the disk.
            const int64_t end = change.Offset + static_cast<int64_t>(change.Bytes.size());
            std::vector<int64_t> bounds;
            for (int64_t at = (change.Offset / kSector + 1) * kSector; at < end; at += kSector)
                bounds.push_back(at);
            if (bounds.empty()) continue;
            const int64_t cut = bounds[std::uniform_int_distribution<size_t>(0, bounds.size() - 1)(Random)];
            Put(content,
                {change.Offset, change.Bytes.substr(0, static_cast<size_t>(cut - change.Offset)), false});
        }
        return content;
    }

    std::string FFolder;
    std::vector<TFile> FFiles;
    std::map<std::string, size_t> FNames;
    std::map<std::string, size_t> FDurableNames;
    std::vector<TNameChange> FNameChanges;
};

} // namespace velqor::testing
