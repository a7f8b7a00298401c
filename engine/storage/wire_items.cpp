// Items of client/server messages: int32 length, then the bytes.

#include "engine/storage/wire_items.h"

#include <cstring>
#include <limits>

#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {
constexpr size_t kLengthBytes = 4;
// The length prefix is an int32, so no item can state more than 2147483647 bytes.
constexpr size_t kMaxItemBytes = static_cast<size_t>(std::numeric_limits<int32_t>::max());
} // namespace

void TWireItemWriter::Pack(const void* Data, size_t Size) {
    // The prefix is subtracted from the constant rather than added to Size, because Size + 4 could
    // wrap round for a huge Size. The check comes before the buffer grows, so a refused item
    // leaves it unchanged.
    if (Size > kMaxItemBytes - kLengthBytes) RaiseEngineError(VELQOR_COMPRESS, {}, FRecorder);
    const size_t at = FBuffer.size();
    // Growing may move the storage, so addresses are formed afterwards from the offset, and Data
    // must not point into this same buffer.
    FBuffer.resize(at + kLengthBytes + Size);
    PutLE<int32_t>(FBuffer.data() + at, static_cast<int32_t>(Size));
    // An empty item may come with a null Data, which memcpy does not allow even for zero bytes.
    if (Size > 0) std::memcpy(FBuffer.data() + at + kLengthBytes, Data, Size);
}

void TWireItemWriter::PackWord(uint16_t Value) {
    uint8_t bytes[2];
    PutLE(bytes, Value);
    Pack(bytes, sizeof bytes);
}

void TWireItemWriter::PackInt32(int32_t Value) {
    uint8_t bytes[4];
    PutLE(bytes, Value);
    Pack(bytes, sizeof bytes);
}

void TWireItemWriter::PackInt64(int64_t Value) {
    uint8_t bytes[8];
    PutLE(bytes, Value);
    Pack(bytes, sizeof bytes);
}

void TWireItemWriter::PackDouble(double Value) {
    uint8_t bytes[8];
    PutDoubleLE(bytes, Value);
    Pack(bytes, sizeof bytes);
}

void TWireItemReader::Malformed() const {
    RaiseEngineError(VELQOR_UNCOMPRESS, {}, FRecorder);
}

// Every read passes through here, and the result is a view into the body that the callers copy
// out.
std::span<const uint8_t> TWireItemReader::Next(size_t MinLength, size_t MaxLength) {
    if (RemainingSize() < kLengthBytes) Malformed();
    const int32_t length = GetLE<int32_t>(FBody.data() + FPosition);
    // The subtraction cannot wrap, since at least 4 bytes are known to remain. With 8 bytes left
    // and a stated length of 5, only 4 follow the prefix, so the item is refused.
    if (length < 0 || static_cast<size_t>(length) < MinLength || static_cast<size_t>(length) > MaxLength ||
        static_cast<size_t>(length) > RemainingSize() - kLengthBytes)
        Malformed();
    const auto item = FBody.subspan(FPosition + kLengthBytes, static_cast<size_t>(length));
    FPosition += kLengthBytes + item.size();
    return item;
}

void TWireItemReader::UnpackExact(void* Destination, size_t Size) {
    const auto item = Next(Size, Size);
    if (Size > 0) std::memcpy(Destination, item.data(), Size);
}

std::string TWireItemReader::UnpackString(size_t MaxLength) {
    const auto item = Next(0, MaxLength);
    return std::string(reinterpret_cast<const char*>(item.data()), item.size());
}

std::vector<uint8_t> TWireItemReader::UnpackBytes(size_t MaxBytes) {
    const auto item = Next(0, MaxBytes);
    return std::vector<uint8_t>(item.begin(), item.end());
}

uint8_t TWireItemReader::UnpackByte() {
    uint8_t value = 0;
    UnpackExact(&value, 1);
    return value;
}

uint16_t TWireItemReader::UnpackWord() {
    uint8_t bytes[2];
    UnpackExact(bytes, sizeof bytes);
    return GetLE<uint16_t>(bytes);
}

int32_t TWireItemReader::UnpackInt32() {
    uint8_t bytes[4];
    UnpackExact(bytes, sizeof bytes);
    return GetLE<int32_t>(bytes);
}

int64_t TWireItemReader::UnpackInt64() {
    uint8_t bytes[8];
    UnpackExact(bytes, sizeof bytes);
    return GetLE<int64_t>(bytes);
}

double TWireItemReader::UnpackDouble() {
    uint8_t bytes[8];
    UnpackExact(bytes, sizeof bytes);
    return GetDoubleLE(bytes);
}

// The range is checked after the item has been read, so a count outside it raises with the
// position already past the item.
int32_t TWireItemReader::UnpackCount(int32_t MaxCount) {
    const int32_t count = UnpackInt32();
    if (count < 0 || count > MaxCount) Malformed();
    return count;
}

int32_t TWireItemReader::SkipUnpack() {
    return static_cast<int32_t>(Next(0, kMaxItemBytes).size());
}

} // namespace velqor
