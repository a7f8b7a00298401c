#pragma once
// Test support: the file layer's writes, syncs, moves and deletes, recorded
// in order while a TFileEventLog lives (one at a time). Names are recorded as
// full paths with links and "." or ".." resolved, so that the names given to
// a move and the paths of open handles compare.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/support/os_files.h"

namespace velqor::testing {

struct TFileEventEntry {
    TFileEvent Event = TFileEvent::Write;
    std::string Name;
    std::string NewName;
    // A write's place and bytes, or a cut's new size in Offset.
    int64_t Offset = 0;
    std::string Bytes;
    bool Cut = false;
};

class TFileEventLog {
  public:
    TFileEventLog() {
        Current() = this;
        FPrevious = SetFileObserver(&Receive);
    }
    ~TFileEventLog() {
        SetFileObserver(FPrevious);
        Current() = nullptr;
    }
    TFileEventLog(const TFileEventLog&) = delete;
    TFileEventLog& operator=(const TFileEventLog&) = delete;

    std::vector<TFileEventEntry> Entries() const {
        std::lock_guard guard(FSection);
        return FEntries;
    }

    // The path as recorded.
    static std::string Full(const std::string& Name) {
        if (Name.empty()) return Name;
        std::error_code ignored;
        const std::filesystem::path path = std::filesystem::weakly_canonical(Name, ignored);
        return path.empty() ? Name : path.string();
    }

    static const char* EventName(TFileEvent Event) {
        switch (Event) {
        case TFileEvent::Write:
            return "write";
        case TFileEvent::Sync:
            return "sync";
        case TFileEvent::Rename:
            return "rename";
        case TFileEvent::Delete:
            return "delete";
        case TFileEvent::SyncFolder:
            return "sync folder";
        case TFileEvent::Create:
            return "create";
        }
        return "?";
    }

    // The entry of an event as the observer hears it.
    static TFileEventEntry Entry(TFileEvent Event, const std::string& Name, const std::string& NewName,
                                 const TFileChange* Change) {
        TFileEventEntry entry;
        entry.Event = Event;
        entry.Name = Full(Name);
        entry.NewName = Full(NewName);
        if (Change != nullptr) {
            entry.Offset = Change->Offset;
            entry.Cut = Change->Cut;
            for (size_t i = 0; i < Change->PieceCount; ++i)
                entry.Bytes.append(reinterpret_cast<const char*>(Change->Pieces[i].Data),
                                   Change->Pieces[i].Length);
        }
        return entry;
    }

    // One line per event: "write <file>", "rename <file> -> <new name>".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const TFileEventEntry& entry : Entries())
            lines.push_back(std::string(EventName(entry.Event)) + " " + entry.Name +
                            (entry.NewName.empty() ? "" : " -> " + entry.NewName));
        return lines;
    }

    // The lines as one text, for failure messages.
    std::string Text() const {
        std::string text;
        for (const std::string& line : Lines())
            text += line + "\n";
        return text;
    }

  private:
    static TFileEventLog*& Current() {
        static TFileEventLog* current = nullptr;
        return current;
    }
    static void Receive(TFileEvent Event, const std::string& Name, const std::string& NewName,
                        const TFileChange* Change) {
        TFileEventLog* log = Current();
        if (log == nullptr) return;
        TFileEventEntry entry = Entry(Event, Name, NewName, Change);
        std::lock_guard guard(log->FSection);
        log->FEntries.push_back(std::move(entry));
    }

    mutable std::mutex FSection;
    std::vector<TFileEventEntry> FEntries;
    TFileObserver FPrevious = nullptr;
};

} // namespace velqor::testing
