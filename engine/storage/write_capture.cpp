#include "engine/storage/write_capture.h"

#include "engine/storage/engine_file.h"

#include <algorithm>

namespace velqor {

TWriteCapture::~TWriteCapture() {
    Detach();
}

void TWriteCapture::Attach(TEngineFile& file) {
    if (file.InMemory()) return;
    file.SetWriteCapture(this);
    FAttached.push_back(&file);
}

void TWriteCapture::Detach() {
    for (TEngineFile* file : FAttached)
        if (file->WriteCapture() == this) file->SetWriteCapture(nullptr);
    FAttached.clear();
}

uint32_t TWriteCapture::FileIndex(const std::string& fileName) {
    // A commit touches a handful of files.
    const auto found = std::find(FEntries.Files.begin(), FEntries.Files.end(), fileName);
    if (found != FEntries.Files.end()) return static_cast<uint32_t>(found - FEntries.Files.begin());
    FEntries.Files.push_back(fileName);
    FEnds.emplace_back();
    return static_cast<uint32_t>(FEntries.Files.size() - 1);
}

void TWriteCapture::Record(const std::string& fileName, int64_t position, const void* buffer,
                           int32_t numBytes) {
    TJournalEntry entry;
    entry.File = FileIndex(fileName);
    entry.Offset = position;
    TCapturedEnd& end = FEnds[entry.File];
    if (numBytes <= 0) {
        entry.Step = TJournalStep::Cut;
        end = {position, true};
    } else {
        entry.DataStart = FEntries.Bytes.size();
        entry.Length = static_cast<uint32_t>(numBytes);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        FEntries.Bytes.insert(FEntries.Bytes.end(), bytes, bytes + numBytes);
        end.End = std::max(end.End, position + numBytes);
    }
    FEntries.Entries.push_back(entry);
}

int64_t TWriteCapture::CapturedSize(const std::string& fileName, int64_t realSize) const {
    const auto found = std::find(FEntries.Files.begin(), FEntries.Files.end(), fileName);
    if (found == FEntries.Files.end()) return realSize;
    const TCapturedEnd& end = FEnds[static_cast<size_t>(found - FEntries.Files.begin())];
    return end.Cut ? end.End : std::max(realSize, end.End);
}

} // namespace velqor
