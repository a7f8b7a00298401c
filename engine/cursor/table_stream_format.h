#pragma once
// The table stream: a signature, the writer's engine version, the field
// entries and then the records, little-endian throughout. The writer grows
// its buffer geometrically; the reader trusts nothing it is given and names
// what is wrong with a stream in the load error's detail text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/cursor_context.h"

namespace velqor {

class TDataEngine;

// Fixed-point engine versions (version x 10000) the format depends on.
constexpr int64_t StreamVersion = 44300;
constexpr int64_t StreamWordSizesVersion = 40200;  // field sizes are u16 from here on
constexpr int64_t StreamRecordHashVersion = 41800; // record headers carry the hash from here on
constexpr uint16_t StreamMaxFields = 1024;
constexpr size_t StreamSignatureSize = 16;

// The stream's modes.
constexpr uint8_t StreamModeRecords = 0; // values only, appended as new records
constexpr uint8_t StreamModeCopy = 1;    // with headers, appended keeping number, ID and hash
constexpr uint8_t StreamModeChanges = 2; // changed slots with headers, applied one by one

// The detail texts of a stream that cannot be loaded.
inline constexpr const char* StreamBadSignature = "Invalid signature in stream data";
inline constexpr const char* StreamBadVersion = "Invalid engine version number in stream data";
inline constexpr const char* StreamBadFieldCount = "Invalid field count in stream data";
inline constexpr const char* StreamBadFieldDefinitions = "Invalid field definitions in stream data";
inline constexpr const char* StreamBadNullByte = "Invalid NULL byte in stream data";
inline constexpr const char* StreamBadDataValue = "Invalid data value in stream data";
inline constexpr const char* StreamBadBlobSize = "Invalid BLOB field size in stream data";
inline constexpr const char* StreamBadBlobData = "Invalid BLOB data value in stream data";
inline constexpr const char* StreamBadRecordHeader = "Invalid record header in stream data";
inline constexpr const char* StreamBadRecordNumber = "Invalid record number in stream data";

// Raises Code with the cursor's table, a detail text and the field named.
[[noreturn]] void RaiseCursorDetail(const TCursorContext& Context, uint16_t Code, const std::string& Detail,
                                    const std::string& FieldName = {});

struct TStreamField {
    uint8_t DataType = 0;
    uint16_t DataSize = 0;
    uint8_t DataDecimals = 0;
    std::string Name;
};

// A record header of modes 1 and 2.
struct TStreamRecordHeader {
    int32_t RecordNo = 0;
    int32_t RecordID = 0;
    uint8_t Hash[16] = {};
    uint8_t Status = 0;
};

// Gathers a stream. Appends past 2 GB raise 11313 before anything grows.
class TStreamWriter {
  public:
    // Storage, when given, is reused: a caller saving again and again
    // keeps its memory.
    explicit TStreamWriter(const TCursorContext& Context, std::vector<uint8_t> Storage = {})
        : FContext(Context), FBuffer(std::move(Storage)) {
        FBuffer.resize(FBuffer.capacity());
    }

    void Bytes(const void* Data, size_t Size);
    void U8(uint8_t Value) { Bytes(&Value, 1); }
    void U16(uint16_t Value);
    void I32(int32_t Value);
    void I64(int64_t Value);
    // Room for Size bytes at the end, returned for the caller to fill.
    uint8_t* Extend(size_t Size);

    void Header(const uint8_t* Signature, const std::vector<TStreamField>& Fields);
    void RecordHeader(const TStreamRecordHeader& Header);
    // Room for Size more bytes at once, when the stream's size is known
    // beforehand; nothing when it would pass 2 GB (the appends then say so).
    void Expect(size_t Size);

    size_t Size() const { return FSize; }
    // The stream, sized exactly.
    std::vector<uint8_t> Take() {
        FBuffer.resize(FSize);
        FSize = 0;
        return std::move(FBuffer);
    }

  private:
    void Reserve(size_t Size);
    const TCursorContext& FContext;
    // Filled up to FSize; the rest is room already made.
    std::vector<uint8_t> FBuffer;
    size_t FSize = 0;
};

// Reads a stream in bounds; every shortfall raises 11312 with the detail
// text the caller names.
class TStreamReader {
  public:
    TStreamReader(const TCursorContext& Context, std::span<const uint8_t> Source)
        : FContext(Context), FSource(Source) {}

    size_t Left() const { return FSource.size() - FPos; }
    size_t Position() const { return FPos; }
    size_t Size() const { return FSource.size(); }
    // The next Size bytes, moving past them.
    const uint8_t* Take(size_t Size, const char* Detail, const std::string& FieldName = {});
    uint8_t U8(const char* Detail, const std::string& FieldName = {}) { return *Take(1, Detail, FieldName); }
    int32_t I32(const char* Detail, const std::string& FieldName = {});

    // The signature, the version and the field entries (version below
    // 40200: one-byte sizes). Types the engine does not know, and sizes of
    // 0, beyond any field or unlike a fixed type's, are refused.
    void Header(const TDataEngine* Engine, int64_t& Version, std::vector<TStreamField>& Fields);
    // Status must be 0, 1 or 3.
    void RecordHeader(int64_t Version, TStreamRecordHeader& Header);

    [[noreturn]] void Fail(const char* Detail, const std::string& FieldName = {}) const;

  private:
    const TCursorContext& FContext;
    std::span<const uint8_t> FSource;
    size_t FPos = 0;
};

// The signatures a stream may carry: the engine's and the default one.
bool AcceptedStreamSignature(const TDataEngine* Engine, const uint8_t* Signature);

} // namespace velqor
