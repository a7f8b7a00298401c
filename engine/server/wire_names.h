#pragma once
// A list of names as requests and replies carry it (tables of a transaction,
// of a backup, of a database): a count, then each name. Both ends use this
// one pair, so they agree on the bounds a reader accepts.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/wire_items.h"

namespace velqor {

void PackNames(TWireItemWriter& Writer, const std::vector<std::string>& Names);

// At most 4096 names of at most 255 characters; more is a malformed message.
std::vector<std::string> UnpackNames(TWireItemReader& Reader);

// A reply that is one list of names (the session's and the administration's).
struct TNamesReply {
    std::vector<std::string> Names;
    bool operator==(const TNamesReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TNamesReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

} // namespace velqor
