#pragma once
// Test doubles for the file layer: a memory file that counts and records its
// transfers and can be told to fail them.

#include "engine/storage/memory_file.h"

#include <cstdint>
#include <vector>

namespace velqor::testing_files {

class TCountingMemoryFile : public TMemoryFile {
  public:
    struct TTransfer {
        int64_t Position;
        int32_t Asked;
    };

    int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override {
        Reads.push_back({Seek(fileHandle, 0, 1), numBytes});
        if (FailReads) return -1;
        return TMemoryFile::Read(fileHandle, buffer, numBytes);
    }
    int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override {
        if (numBytes > 0) Writes.push_back({Seek(fileHandle, 0, 1), numBytes});
        if (numBytes > 0 && FailWritesAfter >= 0 && static_cast<int64_t>(Writes.size()) > FailWritesAfter) {
            // A short write: half of it goes through.
            return TMemoryFile::Write(fileHandle, buffer, numBytes / 2);
        }
        return TMemoryFile::Write(fileHandle, buffer, numBytes);
    }
    bool Flush(int32_t fileHandle) override { return !FailFlush && TMemoryFile::Flush(fileHandle); }
    void ResetCounts() {
        Reads.clear();
        Writes.clear();
    }

    std::vector<TTransfer> Reads;
    std::vector<TTransfer> Writes;
    bool FailReads = false;
    bool FailFlush = false;
    int64_t FailWritesAfter = -1; // writes beyond this many come out short
};

} // namespace velqor::testing_files
