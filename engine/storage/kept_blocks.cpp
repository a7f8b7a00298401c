/*
 * Holds the cached blocks of closed tables in a list, newest first, guarded by one mutex. Keep
 * adds at the front and Trim evicts from the back, while Take hands ownership to the caller, so a
 * table taken out stays cached only if it is kept again. FBytes must equal the sum of the listed
 * entries' recorded sizes, so whatever adds or removes an entry updates it under the same lock.
 */
#include "engine/storage/kept_blocks.h"

namespace velqor {

int64_t TKeptBlocks::TKeptTable::Bytes() const {
    int64_t bytes = 0;
    // Only cached blocks count towards the limit, not names or headers.
    for (const TKeptFile& file : Files)
        if (file.Blocks != nullptr) bytes += file.Blocks->Bytes();
    return bytes;
}

std::list<TKeptBlocks::TEntry>::iterator TKeptBlocks::Find(const std::string& Name) {
    for (auto it = FTables.begin(); it != FTables.end(); ++it)
        if (it->Table->Name == Name) return it;
    return FTables.end();
}

void TKeptBlocks::Trim(std::vector<TEntry>& Gone) {
    // The caller holds FSection. With a limit of 100 and three entries of 40, the last goes and 80
    // remain. The empty test ends the loop under a negative limit.
    while (!FTables.empty() && FBytes > FLimit) {
        FBytes -= FTables.back().Bytes;
        Gone.push_back(std::move(FTables.back()));
        FTables.pop_back();
    }
}

void TKeptBlocks::Keep(std::unique_ptr<TKeptTable> Table) {
    if (Table == nullptr) return;
    // Sized before the section: it walks every kept block.
    const int64_t bytes = Table->Bytes();
    std::vector<TEntry> gone;
    std::lock_guard<std::mutex> guard(FSection);
    if (auto it = Find(Table->Name); it != FTables.end()) {
        FBytes -= it->Bytes;
        gone.push_back(std::move(*it));
        FTables.erase(it);
    }
    // Any older entry of this name is already out, so an oversized table leaves no outdated blocks
    // behind and evicts no others.
    if (bytes > FLimit) {
        gone.push_back(TEntry{std::move(Table), bytes});
        return;
    }
    FTables.push_front(TEntry{std::move(Table), bytes});
    FBytes += bytes;
    Trim(gone);
    // Gone is freed after the guard: declared before it, it goes after it.
}

std::unique_ptr<TKeptBlocks::TKeptTable> TKeptBlocks::Take(const std::string& Name) {
    std::lock_guard<std::mutex> guard(FSection);
    auto it = Find(Name);
    if (it == FTables.end()) return nullptr;
    FBytes -= it->Bytes;
    std::unique_ptr<TKeptTable> table = std::move(it->Table);
    FTables.erase(it);
    return table;
}

void TKeptBlocks::Drop(const std::string& Name) {
    (void)Take(Name);
}

void TKeptBlocks::Clear() {
    // Declared before the guard, so the blocks are freed after the mutex is released.
    std::list<TEntry> gone;
    std::lock_guard<std::mutex> guard(FSection);
    gone.swap(FTables);
    FBytes = 0;
}

void TKeptBlocks::SetLimit(int64_t Bytes) {
    std::vector<TEntry> gone;
    std::lock_guard<std::mutex> guard(FSection);
    FLimit = Bytes;
    Trim(gone);
}

int64_t TKeptBlocks::Limit() const {
    std::lock_guard<std::mutex> guard(FSection);
    return FLimit;
}

int64_t TKeptBlocks::Bytes() const {
    std::lock_guard<std::mutex> guard(FSection);
    return FBytes;
}

size_t TKeptBlocks::Count() const {
    std::lock_guard<std::mutex> guard(FSection);
    return FTables.size();
}

} // namespace velqor
