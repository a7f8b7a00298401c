#pragma once
// The writes of one commit, in the order they were made: what a capture
// collects, what the journal file holds and what is applied in place.

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

struct TJournalEntry {
    uint32_t File = 0;      // index into TJournalEntries::Files
    int64_t Offset = 0;     // where the bytes go; for a cut, the file's new size
    uint64_t DataStart = 0; // where the bytes start in TJournalEntries::Bytes
    uint32_t Length = 0;    // 0 for a cut
    bool Cut = false;       // sets the file's size to Offset and carries no bytes
};

struct TJournalEntries {
    std::vector<std::string> Files; // the engine's (Windows-1252) names
    std::vector<TJournalEntry> Entries;
    // The entries' bytes; a decoded journal keeps the whole file here and its
    // entries point into it.
    std::vector<uint8_t> Bytes;

    const uint8_t* Data(const TJournalEntry& entry) const { return Bytes.data() + entry.DataStart; }
};

} // namespace velqor
