/*
 * Counts the entries of /proc/self/fd afresh on each check and weighs them, plus a reserve,
 * against the soft RLIMIT_NOFILE.
 */
#include "engine/server/descriptor_headroom.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace velqor {

size_t OpenDescriptorCount() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 0;
    size_t count = 0;
    // "." and ".." are listed too but are no descriptors.
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    // The listing's own descriptor was counted.
    return count > 0 ? count - 1 : 0;
}

bool HaveDescriptorHeadroom() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const auto soft = static_cast<size_t>(limit.rlim_cur);
    // A soft limit of 4096 reserves 256, so 3839 open descriptors pass and 3840 do not.
    const size_t reserve = std::max<size_t>(64, soft / 16);
    return OpenDescriptorCount() + reserve < soft;
}

} // namespace velqor
