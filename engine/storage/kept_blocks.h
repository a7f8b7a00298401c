#pragma once
// The cached blocks of tables this process closed, kept for the next open of
// the same table. A program that keeps no table open opens its tables again
// for every statement; without these its caches would start empty each time
// and read again what the last statement read.
//
// A table's blocks are kept only when nothing in them waits to be written,
// together with what each of its files was when they were cached: which
// file (device and inode), its size and time of last change, and its header
// in plain bytes, the data header's update stamp with it (every commit, in
// this process or another, writes that stamp first). An open takes them back
// only when the file it opened is still all of that; anything else, another
// file put under the name, a write by anyone, an emptied and refilled table,
// shows in one of them, and the blocks are dropped.
//
// The memory kept is bounded: the least recently kept tables go first once
// the limit is passed, and a table larger than the limit is not kept at all.
// Safe to use from several threads.

#include "engine/storage/buffered_file.h"
#include "engine/support/os_files.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velqor {

class TKeptBlocks {
  public:
    // One of a table's files as it was when its blocks were kept.
    struct TKeptFile {
        bool Open = false;
        TFileVersion Version;
        std::vector<uint8_t> Header;
        std::unique_ptr<TBufferedFile::TKeptCache> Blocks; // nil: none were cached
    };
    // A table's data, index and BLOB files, under its data file's name.
    struct TKeptTable {
        std::string Name;
        std::array<TKeptFile, 3> Files;
        int64_t Bytes() const;
    };

    explicit TKeptBlocks(int64_t Limit) : FLimit(Limit) {}
    TKeptBlocks(const TKeptBlocks&) = delete;
    TKeptBlocks& operator=(const TKeptBlocks&) = delete;

    // Keeps the table's blocks as the most recent, in place of any kept
    // under its name, and lets the oldest go past the limit.
    void Keep(std::unique_ptr<TKeptTable> Table);
    // The blocks kept under the name, taken out; nil when there are none.
    std::unique_ptr<TKeptTable> Take(const std::string& Name);
    // Lets go of the blocks kept under the name.
    void Drop(const std::string& Name);
    void Clear();

    // Bytes: 0 or less keeps nothing; a lower limit lets go at once of what
    // passes it.
    void SetLimit(int64_t Bytes);
    int64_t Limit() const;
    // The memory held now, and the tables it belongs to.
    int64_t Bytes() const;
    size_t Count() const;

  private:
    struct TEntry {
        std::unique_ptr<TKeptTable> Table;
        int64_t Bytes = 0;
    };
    // Moves the oldest entries past the limit into Gone, to be freed once
    // the section is left.
    void Trim(std::vector<TEntry>& Gone);
    std::list<TEntry>::iterator Find(const std::string& Name);

    mutable std::mutex FSection;
    // The most recently kept first.
    std::list<TEntry> FTables;
    int64_t FBytes = 0;
    int64_t FLimit;
};

} // namespace velqor
