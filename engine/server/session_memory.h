#pragma once
// The bytes of the server's in-memory tables: one budget for the whole
// server, and inside it one for each logged-in session's in-memory folder.
// The engine's memory files find their budget here by the folder in their
// name; a file outside every session's folder counts for the server alone.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/storage/memory_budget.h"

namespace velqor {

// Whether FileName is a folder's lock file (LockFileName), or the private
// name it is written under before it moves into place: a few bytes that the
// engine keeps for itself, which no budget refuses, so that a folder opens
// however full its budget is. A client's table never has such a name.
bool IsFolderLockFile(std::string_view FileName, const std::string& LockFileName);

class TSessionMemory {
  public:
    TSessionMemory() : FServerBudget(std::make_shared<TMemoryBudget>()) {}

    // Limits in bytes; 0: no bound.
    void SetServerLimit(int64_t Bytes) { FServerBudget->SetLimit(Bytes); }
    // The budget of a session's folder (without a trailing separator).
    std::shared_ptr<TMemoryBudget> AddFolder(const std::string& Folder, int64_t Limit);
    void RemoveFolder(const std::string& Folder);
    // The budget a new memory file of that name takes its bytes from.
    std::shared_ptr<TMemoryBudget> BudgetOf(const std::string& FileName) const;

    int64_t ServerUsed() const { return FServerBudget->Used(); }

  private:
    struct TNameLess {
        bool operator()(const std::string& A, const std::string& B) const;
    };
    mutable std::mutex FSection;
    const std::shared_ptr<TMemoryBudget> FServerBudget;
    // The sessions own their budgets; the files they made hold them too.
    std::map<std::string, std::weak_ptr<TMemoryBudget>, TNameLess> FFolders;
};

} // namespace velqor
