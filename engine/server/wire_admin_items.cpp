// The shared items of the administration requests.

#include "engine/server/wire_admin_items.h"

#include "engine/server/wire_names.h"

namespace velqor {

namespace {

// Limits given to UnpackString when reading: this one for an event's description, the next for the
// configuration's TempDirectory.
constexpr size_t kMaxDescriptionText = 4096;
constexpr size_t kMaxPathText = 4096;

// One byte a flag, 1 or 0, with no count before them: {true, false, true} goes as 1, 0, 1. The
// reader takes N from its own array, so both sides must agree on the size.
template <size_t N> void PackFlags(TWireItemWriter& Writer, const std::array<bool, N>& Flags) {
    uint8_t bytes[N] = {};
    for (size_t i = 0; i < N; ++i)
        bytes[i] = Flags[i] ? 1 : 0;
    Writer.Pack(bytes, N);
}

// Takes exactly N bytes; any value other than 0 reads as true.
template <size_t N> void UnpackFlags(TWireItemReader& Reader, std::array<bool, N>& Flags) {
    uint8_t bytes[N] = {};
    Reader.UnpackExact(bytes, N);
    for (size_t i = 0; i < N; ++i)
        Flags[i] = bytes[i] != 0;
}

} // namespace

// The items carry no field names, so their order here is the format: UnpackEventFields must read
// the same types in the same order.
void PackEventFields(TWireItemWriter& Writer, const TServerEventFields& Fields) {
    Writer.PackString(Fields.Description);
    Writer.PackByte(Fields.RunType);
    Writer.PackDouble(Fields.StartDate);
    Writer.PackDouble(Fields.EndDate);
    Writer.PackDouble(Fields.StartTime);
    Writer.PackDouble(Fields.EndTime);
    Writer.PackWord(Fields.Interval);
    PackFlags(Writer, Fields.Days);
    Writer.PackByte(Fields.DayOfMonth);
    Writer.PackByte(Fields.DayOfWeek);
    PackFlags(Writer, Fields.Months);
}

TServerEventFields UnpackEventFields(TWireItemReader& Reader) {
    TServerEventFields fields;
    fields.Description = Reader.UnpackString(kMaxDescriptionText);
    fields.RunType = Reader.UnpackByte();
    fields.StartDate = Reader.UnpackDouble();
    fields.EndDate = Reader.UnpackDouble();
    fields.StartTime = Reader.UnpackDouble();
    fields.EndTime = Reader.UnpackDouble();
    fields.Interval = Reader.UnpackWord();
    UnpackFlags(Reader, fields.Days);
    fields.DayOfMonth = Reader.UnpackByte();
    fields.DayOfWeek = Reader.UnpackByte();
    UnpackFlags(Reader, fields.Months);
    return fields;
}

// UnpackConfigFields tells a shorter message by where it ends, so a new field can only go after
// the last one, never in between.
void PackConfigFields(TWireItemWriter& Writer, const TServerConfigFields& Fields) {
    Writer.PackBool(Fields.DenyNewLogins);
    Writer.PackWord(Fields.MaxConnect);
    Writer.PackWord(Fields.ConnectTimeout);
    Writer.PackWord(Fields.DeadInterval);
    Writer.PackWord(Fields.DeadExpires);
    Writer.PackWord(Fields.MaxDead);
    Writer.PackString(Fields.TempDirectory);
    PackNames(Writer, Fields.AuthAddresses);
    PackNames(Writer, Fields.BlockAddresses);
    Writer.PackWord(Fields.DeadRelease);
    Writer.PackWord(Fields.MaxLockWait);
    // The session bounds come last, so that a peer that knows none of them
    // stops before them.
    Writer.PackWord(Fields.Bounds.MaxCursors);
    Writer.PackWord(Fields.Bounds.MaxStatements);
    Writer.PackWord(Fields.Bounds.SessionMemoryMB);
    Writer.PackWord(Fields.Bounds.ServerMemoryMB);
}

// Fields goes in holding the values to keep when the message stops early. These must be the
// message's last items, since anything packed after a short list would be read as the next field.
void UnpackConfigFields(TWireItemReader& Reader, TServerConfigFields& Fields) {
    Fields.DenyNewLogins = Reader.UnpackBool();
    Fields.MaxConnect = Reader.UnpackWord();
    Fields.ConnectTimeout = Reader.UnpackWord();
    Fields.DeadInterval = Reader.UnpackWord();
    Fields.DeadExpires = Reader.UnpackWord();
    Fields.MaxDead = Reader.UnpackWord();
    Fields.TempDirectory = Reader.UnpackString(kMaxPathText);
    // The addresses are added behind those the lists already hold; a caller who wants only the
    // ones received must pass empty lists.
    for (auto* list : {&Fields.AuthAddresses, &Fields.BlockAddresses}) {
        const std::vector<std::string> addresses = UnpackNames(Reader);
        list->insert(list->end(), addresses.begin(), addresses.end());
    }
    // A peer that knows no dead-session release nor lock-wait bound sends
    // neither, and one that knows no session bounds stops before them:
    // Fields keeps what it held.
    if (Reader.AtEnd()) return;
    // These two come as a pair: the end is looked for before the first, not between them.
    Fields.DeadRelease = Reader.UnpackWord();
    Fields.MaxLockWait = Reader.UnpackWord();
    if (Reader.AtEnd()) return;
    // Likewise the four bounds come together or not at all, as no end is looked for once the first
    // is read.
    Fields.Bounds.MaxCursors = Reader.UnpackWord();
    Fields.Bounds.MaxStatements = Reader.UnpackWord();
    Fields.Bounds.SessionMemoryMB = Reader.UnpackWord();
    Fields.Bounds.ServerMemoryMB = Reader.UnpackWord();
}

} // namespace velqor
