#pragma once
// The redo journal's file format. Everything is little-endian:
//
//   header   magic "VQJOURNL", version u32 (1 or 2), file count u32, entry
//            count u32; version 2 then names the journal file itself: name
//            length u16 (1..260), its name inside its folder
//   files    per file: name length u16 (1..260), the engine's name of the
//            file inside the journal's folder, without a folder part
//   entries  per entry: kind u8 (0 write, 1 cut), file index u32, offset i64,
//            length u32, then that many bytes (none for a cut; offset is then
//            the new size)
//   trailer  commit mark "VQCOMMIT", length u64 of everything before the
//            trailer, crc32 u32 of everything before the crc itself
//
// A journal is complete only when its trailer is there and agrees; anything
// else is the remains of a writer that died before its commit began. A
// version 1 journal ends with its trailer. A version 2 journal may be
// followed by anything (a file written over, longer before), and is whole
// only under the name it gives itself: a journal file renamed for reuse
// holds the old commit under another name, which means nothing.

#include "engine/storage/journal_entries.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velqor {

constexpr uint32_t kJournalVersion = 1;
constexpr uint32_t kNamedJournalVersion = 2;
constexpr size_t kJournalHeaderSize = 8 + 4 + 4 + 4;
constexpr size_t kJournalTrailerSize = 8 + 8 + 4;

// Receives the encoded journal in batches of pieces, in order, to be written
// one after another; false stops the encoding. The pieces are valid only
// during the call.
using TJournalSink = std::function<bool(const TFilePiece* pieces, size_t count)>;

// Encodes entries, whose files all lie in folder, into sink. The entries'
// bytes go to sink where they are, never copied, and are summed once; a
// batch holds up to IOV_MAX pieces or a few mebibytes. False when sink
// refused a batch, or (before anything reaches sink, with EINVAL as the last
// OS error) when a file lies outside folder, or journalName does. With
// journalName (the journal file's own name) the journal is a version 2 one.
bool EncodeJournal(const TJournalEntries& entries, const std::string& folder, const TJournalSink& sink,
                   const std::string& journalName = {});

// Whether bytes are a complete journal; when they are, entries holds them
// (taking over bytes, which its entries point into). Every count and length
// is checked against what the bytes hold before it is used. A version 2
// journal is complete only when journalName (the file it was read from, with
// or without its folder) is the name it gives itself.
bool DecodeJournal(std::vector<uint8_t> bytes, TJournalEntries& entries, const std::string& journalName = {});

// The file names of a journal from its first bytes (a journal whose writer
// may still be writing it): false when bytes do not hold the header and
// every name yet, or when a version 2 journal gives itself a name other than
// journalName's (a recycled file's old content names no file of its writer's
// now). Nothing else is checked.
bool DecodeJournalFileNames(const std::vector<uint8_t>& bytes, std::vector<std::string>& names,
                            const std::string& journalName = {});

// The most bytes the header and the names (its own included) can take, from
// the header's kJournalHeaderSize bytes.
uint64_t JournalFileNamesSize(const uint8_t* header);

// Whether a decoded name names a file inside the journal's folder: not
// empty, no '/' or '\', not "." or "..", no zero byte. A journal with any
// other name was not written by the engine, and is never replayed.
bool IsJournalFileName(const std::string& name);

} // namespace velqor
