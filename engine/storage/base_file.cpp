/*
 * Keeps the shared bookkeeping of one file: a position for each handle, the size, and the list of
 * locked byte ranges. Read and Write here copy no bytes; they move the handle's position, adjust
 * the size and return the count. Handles, positions and size change under the file section, which
 * must be re-entrant because methods that hold it call others that enter it again. The lock list
 * has a section of its own, so a lock call does not wait for a transfer.
 */
#include "engine/storage/base_file.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace velqor {

int64_t TBaseFile::FileSize() {
    return FFileSize;
}

// Call with the file section held. The pointer leads into FHandlesList, so a later Open or Close
// can leave it dangling.
TBaseFile::THandleRecord* TBaseFile::FindHandle(int32_t fileHandle) {
    if (FUseCount == 0) return nullptr;
    for (THandleRecord& h : FHandlesList)
        if (h.Handle == fileHandle) return &h;
    return nullptr;
}

int32_t TBaseFile::Open() {
    TFileSectionGuard guard(*this);
    ++FUseCount;
    // Numbers start at 1, and Close does not turn the counter back, so an old handle does not come
    // to mean a newer user.
    FHandlesList.push_back({++FLastHandle, 0});
    return FLastHandle;
}

int32_t TBaseFile::CreateNew() {
    TFileSectionGuard guard(*this);
    // The qualified call keeps an override of Open from running here.
    int32_t handle = TBaseFile::Open();
    FFileSize = 0;
    return handle;
}

void TBaseFile::Close(int32_t fileHandle) {
    TFileSectionGuard guard(*this);
    if (FUseCount == 0) return;
    auto it = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                           [&](const THandleRecord& h) { return h.Handle == fileHandle; });
    // An unknown or already closed handle must not lower the use count that other handles rely on.
    if (it == FHandlesList.end()) return;
    FHandlesList.erase(it);
    --FUseCount;
}

int32_t TBaseFile::Rename(const std::string& newName) {
    TFileSectionGuard guard(*this);
    FFileName = newName;
    return 0;
}

int32_t TBaseFile::Delete() {
    return 0;
}

bool TBaseFile::Flush(int32_t) {
    return true;
}

int32_t TBaseFile::Read(int32_t fileHandle, void*, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    THandleRecord* h = FindHandle(fileHandle);
    if (h == nullptr || numBytes <= 0 || h->Position < 0) return 0;
    const int64_t size = FileSize();
    if (h->Position > size) return 0;
    // With size 100 and position 90, a request for 20 bytes gives 10 and leaves the position at
    // 100.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(numBytes, size - h->Position));
    h->Position += count;
    return count;
}

int32_t TBaseFile::ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    // The section stays held over both calls, or another thread could move this handle's position
    // between them.
    Seek(fileHandle, position, 0);
    return Read(fileHandle, buffer, numBytes);
}

int32_t TBaseFile::Write(int32_t fileHandle, const void*, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    THandleRecord* h = FindHandle(fileHandle);
    if (h == nullptr) return 0;
    // A negative count or a position before the start is a caller's fault:
    // report a failed write rather than touch memory outside the file.
    if (numBytes < 0 || h->Position < 0) return -1;
    if (numBytes == 0) {
        FFileSize = h->Position;
        return 0;
    }
    // Subtracting from the maximum avoids the signed overflow that adding first could cause.
    if (h->Position > std::numeric_limits<int64_t>::max() - numBytes) return -1;
    h->Position += numBytes;
    if (h->Position > FFileSize) FFileSize = h->Position;
    return numBytes;
}

// The new position is not checked: a negative one is stored, and Read then returns 0 and Write -1.
// An unknown handle also returns 0, the same as a seek to the start.
int64_t TBaseFile::Seek(int32_t fileHandle, int64_t position, uint16_t from) {
    TFileSectionGuard guard(*this);
    THandleRecord* h = FindHandle(fileHandle);
    if (h == nullptr) return 0;
    switch (from) {
    case 0:
        h->Position = position;
        break;
    case 1:
        h->Position += position;
        break;
    case 2:
        h->Position = FileSize() + position;
        break;
    default:
        break;
    }
    return h->Position;
}

bool TBaseFile::AddLockRecord(int64_t offset, int64_t lockLength) {
    std::lock_guard guard(FLockSection);
    return FLocksList.Add(offset, lockLength);
}

int64_t TBaseFile::RemoveLockRecord(int64_t offset) {
    std::lock_guard guard(FLockSection);
    return FLocksList.Remove(offset);
}

bool TBaseFile::RemoveLockBytes(const std::vector<int64_t>& offsets, std::vector<TByteSpan>& spans) {
    std::lock_guard guard(FLockSection);
    return FLocksList.RemoveBytes(offsets, spans);
}

int64_t TBaseFile::NarrowLockRecord(int64_t offset, const std::vector<int64_t>& keep) {
    std::lock_guard guard(FLockSection);
    return FLocksList.Narrow(offset, keep);
}

bool TBaseFile::NarrowLock(int64_t offset, const std::vector<int64_t>& keep) {
    return NarrowLockRecord(offset, keep) >= 0;
}

bool TBaseFile::UnlockBytes(const std::vector<int64_t>& offsets) {
    // The spans serve files with a second lock level; here they are dropped.
    std::vector<TByteSpan> spans;
    return RemoveLockBytes(offsets, spans);
}

bool TBaseFile::Lock(int64_t offset, int64_t lockLength) {
    return AddLockRecord(offset, lockLength);
}

bool TBaseFile::Unlock(int64_t offset, int64_t) {
    return RemoveLockRecord(offset) >= 0;
}

} // namespace velqor
