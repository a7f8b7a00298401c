#include "engine/storage/repair_names.h"

#include "engine/support/text_routines.h"

namespace velqor {

std::string UniqueRepairName(const std::string& Wanted, size_t MaxLength, const TNameTaken& Taken) {
    // Trailing blanks would make a name clash with others only one way
    // round, as the duplicate tests compare with the other name trimmed.
    std::string name = TrimText(Wanted.substr(0, MaxLength));
    for (int32_t counter = 1; Taken(name); ++counter) {
        const std::string ending = "_" + std::to_string(counter);
        name = TrimText(Wanted.substr(0, MaxLength - ending.size())) + ending;
    }
    return name;
}

} // namespace velqor
