/*
 * Writes and reads the table stream's low-level parts: signature, version, field entries and
 * record headers. On the writing side each append ends in Extend, which has Reserve make room and
 * then advances FSize. On the reading side Take checks the bytes left before it moves FPos. Both
 * sides must agree byte for byte, since the format has no markers between items to resynchronise
 * on. A reader calls Header first, because the version it returns decides the layout of the record
 * headers after it. Failures on either side leave through RaiseCursorDetail, which does not
 * return.
 */
#include "engine/cursor/table_stream_format.h"

#include <cstring>
#include <limits>

#include "engine/cursor/cursor_limits.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// A stream is handed around with an int32 size.
constexpr size_t MaxStreamSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());
constexpr size_t FirstStreamCapacity = 65536;

// The first test is a range over the enumerators' numeric order, so a type inserted between
// dtString and dtWord is accepted without a change here.
bool KnownDataType(uint8_t DataType) {
    return (DataType >= dtString && DataType <= dtWord) || DataType == dtVarBytes || DataType == dtLargeInt;
}

// For these types the size comes from the field's definition; other types must match
// GetDataTypeSize exactly.
bool SizedDataType(uint8_t DataType) {
    return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes || DataType == dtBlob;
}

} // namespace

void RaiseCursorDetail(const TCursorContext& Context, uint16_t Code, const std::string& Detail,
                       const std::string& FieldName) {
    TErrorContext error;
    error.DatabaseName = Context.DatabaseName;
    error.TableName = Context.ProperTableName();
    error.FieldName = FieldName;
    error.Message = Detail;
    // With an engine the error goes through it; the direct raise below serves contexts without
    // one. Callers continue as if the failed check had passed, so control must not come back.
    if (Context.Engine != nullptr) Context.Engine->RaiseError(Code, error);
    RaiseEngineError(Code, error);
}

// Signature must point to 16 readable bytes. The default digest is accepted even when the engine
// has a different one; without an engine it is the only one accepted.
bool AcceptedStreamSignature(const TDataEngine* Engine, const uint8_t* Signature) {
    const TMD5Digest digest = TMD5Digest::FromBytes(Signature);
    if (Engine != nullptr && digest == Engine->SignatureDigest()) return true;
    return digest == TDataEngine::DefaultSignatureDigest();
}

// --- Writer ---

void TStreamWriter::Reserve(size_t Size) {
    // FSize never exceeds MaxStreamSize, so the subtraction cannot wrap, whereas FSize + Size
    // could.
    if (Size > MaxStreamSize - FSize)
        RaiseCursorDetail(FContext, VELQOR_SAVESTREAMERROR, "The stream would exceed 2 GB");
    const size_t needed = FSize + Size;
    if (needed <= FBuffer.size()) return;
    // Doubling keeps the copying linear in the stream's size.
    size_t capacity = std::max(FBuffer.size(), FirstStreamCapacity);
    // From 65536, a need of 100000 gives 131072. At 1073741824 another doubling would pass the
    // limit by one byte, so the capacity becomes the limit itself.
    while (capacity < needed)
        capacity = capacity > MaxStreamSize / 2 ? MaxStreamSize : capacity * 2;
    FBuffer.resize(capacity);
}

void TStreamWriter::Expect(size_t Size) {
    if (Size > MaxStreamSize - FSize || FSize + Size <= FBuffer.size()) return;
    FBuffer.resize(FSize + Size);
}

// The pointer holds only until the next append or Expect, as either may move the buffer.
uint8_t* TStreamWriter::Extend(size_t Size) {
    Reserve(Size);
    uint8_t* at = FBuffer.data() + FSize;
    FSize += Size;
    return at;
}

// Data must not point into this writer's own buffer, which Extend may reallocate before the copy.
void TStreamWriter::Bytes(const void* Data, size_t Size) {
    if (Size == 0) return;
    std::memcpy(Extend(Size), Data, Size);
}

void TStreamWriter::U16(uint16_t Value) {
    PutLE<uint16_t>(Extend(2), Value);
}

void TStreamWriter::I32(int32_t Value) {
    PutLE<int32_t>(Extend(4), Value);
}

void TStreamWriter::I64(int64_t Value) {
    PutLE<int64_t>(Extend(8), Value);
}

void TStreamWriter::Header(const uint8_t* Signature, const std::vector<TStreamField>& Fields) {
    Bytes(Signature, StreamSignatureSize);
    I64(StreamVersion);
    U16(static_cast<uint16_t>(Fields.size()));
    for (const TStreamField& field : Fields) {
        U8(field.DataType);
        U16(field.DataSize);
        U8(field.DataDecimals);
        // The length is stored in one byte, so a longer name is cut to 255 bytes.
        const size_t length = std::min<size_t>(field.Name.size(), 255);
        U8(static_cast<uint8_t>(length));
        Bytes(field.Name.data(), length);
    }
}

void TStreamWriter::RecordHeader(const TStreamRecordHeader& Header) {
    I32(Header.RecordNo);
    I32(Header.RecordID);
    Bytes(Header.Hash, sizeof(Header.Hash));
    U8(Header.Status);
}

// --- Reader ---

void TStreamReader::Fail(const char* Detail, const std::string& FieldName) const {
    RaiseCursorDetail(FContext, VELQOR_LOADSTREAMERROR, Detail, FieldName);
}

// Returns a pointer into the source, not a copy. Comparing with Left() avoids an overflow in FPos
// + Size.
const uint8_t* TStreamReader::Take(size_t Size, const char* Detail, const std::string& FieldName) {
    if (Size > Left()) Fail(Detail, FieldName);
    const uint8_t* at = FSource.data() + FPos;
    FPos += Size;
    return at;
}

int32_t TStreamReader::I32(const char* Detail, const std::string& FieldName) {
    return GetLE<int32_t>(Take(4, Detail, FieldName));
}

void TStreamReader::Header(const TDataEngine* Engine, int64_t& Version, std::vector<TStreamField>& Fields) {
    // The length test comes first because the signature check reads 16 bytes directly, without
    // Take.
    if (Left() < StreamSignatureSize || !AcceptedStreamSignature(Engine, FSource.data() + FPos))
        Fail(StreamBadSignature);
    FPos += StreamSignatureSize;
    Version = GetLE<int64_t>(Take(8, StreamBadVersion));
    const uint16_t count = GetLE<uint16_t>(Take(2, StreamBadFieldCount));
    if (count > StreamMaxFields) Fail(StreamBadFieldCount);
    constexpr int32_t largest = MaxRecordSize - RecordHeaderSize - 1;
    Fields.assign(count, {});
    for (TStreamField& field : Fields) {
        field.DataType = U8(StreamBadFieldDefinitions);
        field.DataSize = Version < StreamWordSizesVersion
                             ? U8(StreamBadFieldDefinitions)
                             : GetLE<uint16_t>(Take(2, StreamBadFieldDefinitions));
        field.DataDecimals = U8(StreamBadFieldDefinitions);
        const uint8_t length = U8(StreamBadFieldDefinitions);
        const uint8_t* name = Take(length, StreamBadFieldDefinitions);
        field.Name.assign(reinterpret_cast<const char*>(name), length);
        // The values that follow are read with these sizes: a size no field
        // of that type can have would misread every value after it.
        const bool sized = SizedDataType(field.DataType);
        // The name is already read, so the error can tell which field is wrong.
        if (!KnownDataType(field.DataType) || field.DataSize == 0 || field.DataSize > largest ||
            (!sized && field.DataSize != GetDataTypeSize(field.DataType, 0)))
            Fail(StreamBadFieldDefinitions, field.Name);
    }
}

void TStreamReader::RecordHeader(int64_t Version, TStreamRecordHeader& Header) {
    // Number, ID and status take 4 + 4 + 1 = 9 bytes; the 16-byte hash makes 25. Status is last in
    // both layouts, at offset 8 or 24.
    const size_t size = Version >= StreamRecordHashVersion ? 25 : 9;
    const uint8_t* bytes = Take(size, StreamBadRecordHeader);
    Header.RecordNo = GetLE<int32_t>(bytes);
    Header.RecordID = GetLE<int32_t>(bytes + 4);
    if (size == 25)
        std::memcpy(Header.Hash, bytes + 8, sizeof(Header.Hash));
    else
        std::memset(Header.Hash, 0, sizeof(Header.Hash));
    Header.Status = bytes[size - 1];
    if (Header.Status != rsLive && Header.Status != rsDeleted && Header.Status != rsCached)
        Fail(StreamBadRecordHeader);
}

} // namespace velqor
