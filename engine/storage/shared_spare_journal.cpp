#include "engine/storage/shared_spare_journal.h"

#include <map>

#include <unistd.h>

namespace velqor {
namespace {

struct TSpareRegistry {
    std::mutex Mutex;
    pid_t Owner = ::getpid();
    std::map<std::string, std::weak_ptr<TSharedSpareJournal>> Spares;
};

// Under the registry's mutex: the spares of this process, after a fork none
// (the inherited descriptors are the parent's, and stay open for it).
std::map<std::string, std::weak_ptr<TSharedSpareJournal>>& OwnSpares(TSpareRegistry& Registry) {
    if (Registry.Owner != ::getpid()) {
        Registry.Spares.clear();
        Registry.Owner = ::getpid();
    }
    return Registry.Spares;
}

TSpareRegistry& Registry() {
    static TSpareRegistry* registry = new TSpareRegistry;
    return *registry;
}

} // namespace

std::shared_ptr<TSharedSpareJournal> JoinSpareJournal(const std::string& Folder) {
    TSpareRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Mutex);
    auto& spares = OwnSpares(registry);
    std::weak_ptr<TSharedSpareJournal>& slot = spares[Folder];
    std::shared_ptr<TSharedSpareJournal> spare = slot.lock();
    if (!spare) {
        spare = std::make_shared<TSharedSpareJournal>(Folder);
        slot = spare;
    }
    return spare;
}

TSpareJournal LeaveSpareJournal(std::shared_ptr<TSharedSpareJournal>& Spare) {
    if (!Spare) return {};
    TSpareRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Mutex);
    auto& spares = OwnSpares(registry);
    TSpareJournal left;
    const auto found = spares.find(Spare->Folder());
    const bool registered = found != spares.end() && found->second.lock() == Spare;
    // The registry's weak reference does not count; a spare inherited
    // through fork() is never handed back.
    if (registered && Spare.use_count() == 1) {
        const std::lock_guard<std::mutex> place(Spare->Mutex());
        left = Spare->Spare();
        Spare->Spare() = {};
        spares.erase(found);
    }
    Spare.reset();
    return left;
}

} // namespace velqor
