/*
 * Writes a list of strings as a count and then the strings, and reads it back within fixed bounds;
 * TNamesReply is that list alone as a whole body.
 */
#include "engine/server/wire_names.h"

namespace velqor {

namespace {

constexpr size_t kMaxNameText = 255;
constexpr int32_t kMaxNameCount = 4096;

} // namespace

void PackNames(TWireItemWriter& Writer, const std::vector<std::string>& Names) {
    Writer.PackInt32(static_cast<int32_t>(Names.size()));
    for (const std::string& name : Names)
        Writer.PackString(name);
}

std::vector<std::string> UnpackNames(TWireItemReader& Reader) {
    std::vector<std::string> names;
    // The count is bounded before it sizes the reserve, so a received number cannot claim room for
    // more than 4096 strings.
    const int32_t count = Reader.UnpackCount(kMaxNameCount);
    names.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        names.push_back(Reader.UnpackString(kMaxNameText));
    return names;
}

void TNamesReply::Pack(TWireItemWriter& W, int64_t) const {
    PackNames(W, Names);
}

TNamesReply TNamesReply::Unpack(TWireItemReader& R, int64_t) {
    return {UnpackNames(R)};
}

} // namespace velqor
