#include "engine/storage/process_journals.h"

#include <map>

#include <unistd.h>

namespace velqor {
namespace {

struct TJournalsRegistry {
    std::mutex Mutex;
    pid_t Owner = ::getpid();
    std::map<std::string, std::weak_ptr<TProcessJournals>> Folders;
};

// Under the registry's mutex: the folders of this process, after a fork
// none (the inherited descriptors are the parent's, and stay open for it).
std::map<std::string, std::weak_ptr<TProcessJournals>>& OwnFolders(TJournalsRegistry& Registry) {
    if (Registry.Owner != ::getpid()) {
        Registry.Folders.clear();
        Registry.Owner = ::getpid();
    }
    return Registry.Folders;
}

TJournalsRegistry& Registry() {
    static TJournalsRegistry* registry = new TJournalsRegistry;
    return *registry;
}

} // namespace

std::shared_ptr<TProcessJournals> JoinProcessJournals(const std::string& Folder) {
    TJournalsRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Mutex);
    auto& folders = OwnFolders(registry);
    std::weak_ptr<TProcessJournals>& slot = folders[Folder];
    std::shared_ptr<TProcessJournals> journals = slot.lock();
    if (!journals) {
        journals = std::make_shared<TProcessJournals>(Folder);
        slot = journals;
    }
    return journals;
}

TLeftJournals LeaveProcessJournals(std::shared_ptr<TProcessJournals>& Journals) {
    if (!Journals) return {};
    TJournalsRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Mutex);
    auto& folders = OwnFolders(registry);
    TLeftJournals left;
    const auto found = folders.find(Journals->Folder());
    const bool registered = found != folders.end() && found->second.lock() == Journals;
    // The registry's weak reference does not count; journals inherited
    // through fork() are never handed back.
    if (registered && Journals.use_count() == 1) {
        const std::lock_guard<std::mutex> place(Journals->Mutex());
        left.Spare = Journals->Spare();
        left.Kept = std::move(Journals->Kept());
        left.UnsyncedFiles = std::move(Journals->UnsyncedFiles());
        left.Fresh = std::move(Journals->Fresh());
        Journals->Spare() = {};
        folders.erase(found);
    }
    Journals.reset();
    return left;
}

} // namespace velqor
