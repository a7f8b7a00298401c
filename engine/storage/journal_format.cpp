#include "engine/storage/journal_format.h"

#include "engine/support/bytes.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_files.h"

#include <libdeflate.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace velqor {
namespace {

constexpr uint8_t kMagic[8] = {'V', 'Q', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr uint8_t kCommitMark[8] = {'V', 'Q', 'C', 'O', 'M', 'M', 'I', 'T'};
constexpr size_t kEntryFixedSize = 1 + 4 + 8 + 4;
constexpr uint8_t kLastStep = static_cast<uint8_t>(TJournalStep::Remove);

// zlib's CRC-32, by libdeflate: it folds the bytes with carry-less
// multiplications where the processor has them, several times as fast on
// the many small blocks of a large commit.
uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t count) {
    return libdeflate_crc32(crc, bytes, count);
}

// Gathers the encoding into batches of pieces for the sink, counting and
// summing what passes: the small fields are copied into a buffer of the
// writer's own, the entries' bytes are taken where they lie.
class TJournalWriter {
  public:
    // fieldBytes and pieces: what the whole journal needs at most; a small
    // one reserves no more, so that a commit of a few blocks does not take
    // and give back a large buffer each time.
    TJournalWriter(const TJournalSink& sink, size_t fieldBytes, size_t pieces) : FSink(sink) {
        FFields.reserve(std::min(fieldBytes, kFieldBytes));
        FPieces.reserve(std::min(pieces, kBatchPieces));
    }

    // Copies a field; a field never outgrows the buffer (names are the
    // longest, under 300 bytes).
    bool Put(const uint8_t* bytes, size_t count) {
        if (FFields.capacity() - FFields.size() < count && !Flush()) return false;
        // Only a reserve smaller than the journal's fields ends here.
        if (FFields.capacity() < count) FFields.reserve(kFieldBytes);
        const uint8_t* at = FFields.data() + FFields.size();
        FFields.insert(FFields.end(), bytes, bytes + count);
        // Fields one after another make one piece.
        if (!FPieces.empty() && FPieces.back().Data + FPieces.back().Length == at)
            return Add({nullptr, 0}, count);
        return Add({at, count}, count);
    }
    // Takes bytes that stay where they are until the writer is flushed.
    bool PutShared(const uint8_t* bytes, size_t count) { return Add({bytes, count}, count); }
    template <typename T> bool PutValue(T value) {
        uint8_t bytes[sizeof(T)];
        PutLE<T>(bytes, value);
        return Put(bytes, sizeof bytes);
    }
    bool Flush() {
        const bool ok = FPieces.empty() || FSink(FPieces.data(), FPieces.size());
        FPieces.clear();
        FFields.clear();
        FBatchBytes = 0;
        return ok;
    }
    uint64_t Length() const { return FLength; }
    uint32_t Checksum() const { return FCrc; }

  private:
    // A new piece, or (Data nil) count more bytes of the last one.
    bool Add(TFilePiece piece, size_t count) {
        const uint8_t* bytes = piece.Data;
        if (bytes == nullptr) {
            bytes = FPieces.back().Data + FPieces.back().Length;
            FPieces.back().Length += count;
        } else {
            FPieces.push_back(piece);
        }
        FLength += count;
        FCrc = Crc(FCrc, bytes, count);
        FBatchBytes += count;
        return (FPieces.size() < kBatchPieces && FBatchBytes < kBatchBytes) || Flush();
    }

    static constexpr size_t kFieldBytes = 1 << 16;
    static constexpr size_t kBatchPieces = IOV_MAX;
    static constexpr size_t kBatchBytes = 8 << 20;
    const TJournalSink& FSink;
    std::vector<uint8_t> FFields; // never grows past its reserve, so pieces into it stay valid
    std::vector<TFilePiece> FPieces;
    size_t FBatchBytes = 0;
    uint64_t FLength = 0;
    uint32_t FCrc = 0;
};

// Hands out the bytes of a journal front to back, never past its end.
class TJournalReader {
  public:
    TJournalReader(const uint8_t* bytes, size_t count) : FBytes(bytes), FLeft(count) {}

    const uint8_t* Take(size_t count) {
        if (count > FLeft) return nullptr;
        const uint8_t* taken = FBytes;
        FBytes += count;
        FLeft -= count;
        return taken;
    }
    template <typename T> bool TakeValue(T& value) {
        const uint8_t* bytes = Take(sizeof(T));
        if (bytes == nullptr) return false;
        value = GetLE<T>(bytes);
        return true;
    }
    size_t Left() const { return FLeft; }
    const uint8_t* Position() const { return FBytes; }

  private:
    const uint8_t* FBytes;
    size_t FLeft;
};

bool TakeFileNames(TJournalReader& reader, uint32_t fileCount, std::vector<std::string>& names) {
    names.reserve(fileCount);
    for (uint32_t i = 0; i < fileCount; ++i) {
        uint16_t nameLength = 0;
        if (!reader.TakeValue(nameLength) || nameLength == 0 || nameLength > kMaxPathLength) return false;
        const uint8_t* name = reader.Take(nameLength);
        if (name == nullptr) return false;
        names.emplace_back(reinterpret_cast<const char*>(name), nameLength);
    }
    return true;
}

// A folder's name without the separators at its end ("/" stays).
std::string FolderName(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The name of fileName inside folder, or "" when it lies elsewhere.
std::string NameInFolder(const std::string& folder, const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::string at = slash == std::string::npos ? std::string()
                           : slash == 0               ? "/"
                                                      : fileName.substr(0, slash);
    return FolderName(at) == FolderName(folder) && IsJournalFileName(name) ? name : std::string();
}

} // namespace

bool IsJournalFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool EncodeJournal(const TJournalEntries& entries, const std::string& folder, const TJournalSink& sink,
                   const std::string& journalName) {
    std::vector<std::string> names;
    names.reserve(entries.Files.size());
    for (const std::string& file : entries.Files) {
        names.push_back(NameInFolder(folder, file));
        if (names.back().empty()) {
            SetLastOSError(EINVAL);
            return false;
        }
    }
    const std::string ownName = journalName.empty() ? std::string() : NameInFolder(folder, journalName);
    if (!journalName.empty() && ownName.empty()) {
        SetLastOSError(EINVAL);
        return false;
    }
    // The fields: header, names with their lengths, a head per entry,
    // trailer. The pieces: one run of fields before each entry's bytes.
    size_t fieldBytes = kJournalHeaderSize + kJournalTrailerSize;
    if (!ownName.empty()) fieldBytes += sizeof(uint16_t) + ownName.size();
    for (const std::string& name : names)
        fieldBytes += sizeof(uint16_t) + name.size();
    fieldBytes += entries.Entries.size() * kEntryFixedSize;
    const size_t pieces = 2 + entries.Entries.size() + entries.Pieces.size();
    TJournalWriter writer(sink, fieldBytes, pieces);
    const auto putName = [&](const std::string& name) {
        return writer.PutValue<uint16_t>(static_cast<uint16_t>(name.size())) &&
               writer.Put(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    };
    bool ok = writer.Put(kMagic, sizeof kMagic) &&
              writer.PutValue<uint32_t>(ownName.empty() ? kJournalVersion : kNamedJournalVersion) &&
              writer.PutValue<uint32_t>(static_cast<uint32_t>(entries.Files.size())) &&
              writer.PutValue<uint32_t>(static_cast<uint32_t>(entries.Entries.size()));
    if (ok && !ownName.empty()) ok = putName(ownName);
    for (size_t i = 0; ok && i < names.size(); ++i)
        ok = putName(names[i]);
    for (size_t i = 0; ok && i < entries.Entries.size(); ++i) {
        const TJournalEntry& entry = entries.Entries[i];
        ok = writer.PutValue<uint8_t>(static_cast<uint8_t>(entry.Step)) &&
             writer.PutValue<uint32_t>(entry.File) && writer.PutValue<int64_t>(entry.Offset) &&
             writer.PutValue<uint32_t>(entry.Length);
        TFilePiece whole;
        const TFilePiece* pieces = entries.EntryPieces(entry, whole);
        for (size_t p = 0; ok && p < entries.EntryPieceCount(entry); ++p)
            ok = pieces[p].Length == 0 || writer.PutShared(pieces[p].Data, pieces[p].Length);
    }
    const uint64_t length = writer.Length();
    ok = ok && writer.Put(kCommitMark, sizeof kCommitMark) && writer.PutValue<uint64_t>(length) &&
         writer.PutValue<uint32_t>(writer.Checksum());
    return ok && writer.Flush();
}

namespace {

// The name of a journal file without its folder.
std::string BaseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The header's version, counts and (version 2) own name, checked.
bool TakeHeader(TJournalReader& reader, uint32_t& version, uint32_t& fileCount, uint32_t& entryCount,
                std::string& ownName) {
    const uint8_t* magic = reader.Take(sizeof kMagic);
    if (magic == nullptr || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !reader.TakeValue(version) ||
        (version != kJournalVersion && version != kNamedJournalVersion) || !reader.TakeValue(fileCount) ||
        !reader.TakeValue(entryCount))
        return false;
    if (version == kJournalVersion) return true;
    std::vector<std::string> own;
    if (!TakeFileNames(reader, 1, own)) return false;
    ownName = std::move(own.front());
    return true;
}

} // namespace

bool DecodeJournal(std::vector<uint8_t> bytes, TJournalEntries& entries, const std::string& journalName) {
    if (bytes.size() < kJournalHeaderSize + kJournalTrailerSize) return false;
    uint32_t version = 0;
    uint32_t fileCount = 0;
    uint32_t entryCount = 0;
    std::string ownName;
    {
        TJournalReader header(bytes.data(), bytes.size());
        if (!TakeHeader(header, version, fileCount, entryCount, ownName)) return false;
    }
    // Version 1 ends with its trailer; version 2 has it right after its last
    // entry, and only under its own name.
    size_t bodySize = bytes.size();
    if (version == kJournalVersion) {
        bodySize = bytes.size() - kJournalTrailerSize;
        const uint8_t* trailer = bytes.data() + bodySize;
        if (std::memcmp(trailer, kCommitMark, sizeof kCommitMark) != 0 ||
            GetLE<uint64_t>(trailer + 8) != bodySize ||
            GetLE<uint32_t>(trailer + 16) != Crc(0, bytes.data(), bytes.size() - 4))
            return false;
    } else if (ownName != BaseName(journalName)) {
        return false;
    }

    TJournalReader reader(bytes.data(), bodySize);
    if (!TakeHeader(reader, version, fileCount, entryCount, ownName)) return false;
    // Each name takes at least 3 bytes and each entry kEntryFixedSize, so the
    // counts cannot ask for more than the journal holds.
    if (fileCount > reader.Left() / 3 || entryCount > reader.Left() / kEntryFixedSize) return false;

    TJournalEntries decoded;
    if (!TakeFileNames(reader, fileCount, decoded.Files)) return false;
    decoded.Entries.reserve(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) {
        uint8_t kind = 0;
        TJournalEntry entry;
        if (!reader.TakeValue(kind) || !reader.TakeValue(entry.File) || !reader.TakeValue(entry.Offset) ||
            !reader.TakeValue(entry.Length))
            return false;
        if (kind > kLastStep || entry.File >= fileCount || entry.Offset < 0) return false;
        entry.Step = static_cast<TJournalStep>(kind);
        // Lengths travel as the int32 counts of the file layer; the moves
        // carry their names as indices.
        const uint32_t names = entry.Step == TJournalStep::Replace  ? 4
                               : entry.Step == TJournalStep::Remove ? 2
                                                                    : 0;
        const bool sound = entry.Step == TJournalStep::Write
                               ? entry.Length > 0 && entry.Length <= static_cast<uint32_t>(INT32_MAX) &&
                                     entry.Offset <= std::numeric_limits<int64_t>::max() - entry.Length
                           : entry.Step == TJournalStep::Cut ? entry.Length == 0
                                                             : entry.Length == 4 * names && entry.Offset == 0;
        if (!sound) return false;
        entry.DataStart = static_cast<uint64_t>(reader.Position() - bytes.data());
        const uint8_t* data = reader.Take(entry.Length);
        if (data == nullptr) return false;
        for (uint32_t n = 0; n < names; ++n) {
            const uint32_t index = GetLE<uint32_t>(data + 4 * n);
            // Only the name a replaced file is kept under may be absent.
            if (index >= fileCount && !(n == 3 && index == kNoJournalFile)) return false;
        }
        decoded.Entries.push_back(entry);
    }
    if (version == kJournalVersion) {
        if (reader.Left() != 0) return false;
    } else {
        const size_t length = static_cast<size_t>(reader.Position() - bytes.data());
        const uint8_t* trailer = reader.Take(kJournalTrailerSize);
        if (trailer == nullptr || std::memcmp(trailer, kCommitMark, sizeof kCommitMark) != 0 ||
            GetLE<uint64_t>(trailer + 8) != length ||
            GetLE<uint32_t>(trailer + 16) != Crc(0, bytes.data(), length + kJournalTrailerSize - 4))
            return false;
    }
    decoded.Bytes = std::move(bytes);
    entries = std::move(decoded);
    return true;
}

bool DecodeJournalFileNames(const std::vector<uint8_t>& bytes, std::vector<std::string>& names,
                            const std::string& journalName) {
    TJournalReader reader(bytes.data(), bytes.size());
    uint32_t version = 0;
    uint32_t fileCount = 0;
    uint32_t entryCount = 0;
    std::string ownName;
    if (!TakeHeader(reader, version, fileCount, entryCount, ownName) || fileCount > reader.Left() / 3 ||
        (version == kNamedJournalVersion && ownName != BaseName(journalName)))
        return false;
    std::vector<std::string> taken;
    if (!TakeFileNames(reader, fileCount, taken)) return false;
    names = std::move(taken);
    return true;
}

uint64_t JournalFileNamesSize(const uint8_t* header) {
    const uint32_t fileCount = GetLE<uint32_t>(header + sizeof kMagic + 4);
    return kJournalHeaderSize + (static_cast<uint64_t>(fileCount) + 1) * (2 + kMaxPathLength);
}

} // namespace velqor
