#pragma once
// Blocks of items that the cursor requests share: the client's position
// before an operation, the cursor's state after it, the BLOBs that travel
// with an inserted or modified record, a result set's identity and a text
// index's parameters. One encoder and one decoder for each, used by the
// client and the server alike. The cursor holds the blocks; the encoders and
// decoders are the server library's (engine/server/wire_cursor_blocks.cpp),
// which alone speaks the wire.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/wire_items.h"

namespace velqor {

// Client to server before most cursor operations: where the client stands.
struct TPositionPrefix {
    std::vector<uint8_t> Bookmark;
    bool Bof = false;
    bool Eof = false;
    bool operator==(const TPositionPrefix&) const = default;
};

// Server to client after most cursor operations.
struct TCursorStateBlock {
    int32_t RecordNumber = 0;
    int32_t PhysicalRecordNumber = 0;
    int32_t RecordCount = 0;
    int32_t PhysicalRecordsUsed = 0;
    int32_t LastAutoIncID = 0;
    double LastUpdated = 0;
    int32_t TotalRecordCount = 0;
    std::vector<uint8_t> Bookmark;
    bool Bof = false;
    bool Eof = false;
    bool operator==(const TCursorStateBlock&) const = default;
};

// One open BLOB of a record sent with it.
struct TBlobAttachment {
    int32_t Handle = 0;
    bool EngineAllocated = false;
    std::vector<uint8_t> Data;
    bool operator==(const TBlobAttachment&) const = default;
};

struct TResultSetBlock {
    int32_t CursorHandle = 0;
    std::string TableName;
    bool Exclusive = false;
    bool Temporary = false;
    bool ResultSet = false;
    bool SourceTable = false;
    bool operator==(const TResultSetBlock&) const = default;
};

// The stop words, or none at all for the defaults, and the two character
// sets in their text form.
struct TTextIndexParamsBlock {
    bool UseDefaultStopWords = true;
    std::vector<std::string> StopWords;
    std::string SpaceChars;
    std::string IncludeChars;
    bool operator==(const TTextIndexParamsBlock&) const = default;
};

// Limits of the readers.
constexpr size_t kMaxWireBookmark = 4096;
constexpr size_t kMaxWireTableName = 4096;
constexpr int32_t kMaxStopWords = 65535;
constexpr size_t kMaxStopWord = 255;
constexpr size_t kMaxCharSetText = 4096;

// Bookmarks must have exactly BookmarkSize bytes.
void PackPositionPrefix(TWireItemWriter& Writer, const TPositionPrefix& Block);
TPositionPrefix UnpackPositionPrefix(TWireItemReader& Reader, size_t BookmarkSize);
void PackCursorState(TWireItemWriter& Writer, const TCursorStateBlock& Block);
TCursorStateBlock UnpackCursorState(TWireItemReader& Reader, size_t BookmarkSize);
// At most MaxBlobs attachments (the record's BLOB fields), each of at most
// MaxBlobBytes.
void PackBlobAttachments(TWireItemWriter& Writer, const std::vector<TBlobAttachment>& Blobs);
std::vector<TBlobAttachment> UnpackBlobAttachments(TWireItemReader& Reader, int32_t MaxBlobs,
                                                   size_t MaxBlobBytes);
void PackResultSet(TWireItemWriter& Writer, const TResultSetBlock& Block);
TResultSetBlock UnpackResultSet(TWireItemReader& Reader);
void PackTextIndexParams(TWireItemWriter& Writer, const TTextIndexParamsBlock& Block);
TTextIndexParamsBlock UnpackTextIndexParams(TWireItemReader& Reader);
// A field or index definition as one item of its 768-byte image (every
// member but an expression field's tree); an index whose key list is longer
// than its room is refused.
void PackFieldDefinition(TWireItemWriter& Writer, const TFieldDefinition& Definition);
TFieldDefinition UnpackFieldDefinition(TWireItemReader& Reader);
void PackIndexDefinition(TWireItemWriter& Writer, const TIndexDefinition& Definition);
TIndexDefinition UnpackIndexDefinition(TWireItemReader& Reader);

} // namespace velqor
