// The cursor requests' shared blocks.

#include "engine/cursor/wire_cursor_blocks.h"

#include <array>

#include "engine/storage/field_definition_format.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {
// The size comes from the caller's knowledge of the cursor, not from the message. It is checked
// against kMaxWireBookmark before the vector is allocated, and an item of another length is
// refused by the exact read.
std::vector<uint8_t> UnpackBookmark(TWireItemReader& Reader, size_t BookmarkSize) {
    if (BookmarkSize > kMaxWireBookmark) RaiseEngineError(VELQOR_UNCOMPRESS);
    std::vector<uint8_t> bookmark(BookmarkSize);
    Reader.UnpackExact(bookmark.data(), bookmark.size());
    return bookmark;
}
} // namespace

// The bookmark goes out without a size item, so both ends must already agree on the cursor's
// bookmark size.
void PackPositionPrefix(TWireItemWriter& Writer, const TPositionPrefix& Block) {
    Writer.Pack(Block.Bookmark);
    Writer.PackBool(Block.Bof);
    Writer.PackBool(Block.Eof);
}

TPositionPrefix UnpackPositionPrefix(TWireItemReader& Reader, size_t BookmarkSize) {
    TPositionPrefix block;
    block.Bookmark = UnpackBookmark(Reader, BookmarkSize);
    block.Bof = Reader.UnpackBool();
    block.Eof = Reader.UnpackBool();
    return block;
}

// The order of these items is the format itself. UnpackCursorState repeats it line by line, so a
// field added or moved here must change there too, and with it the cursor replies that embed this
// block.
void PackCursorState(TWireItemWriter& Writer, const TCursorStateBlock& Block) {
    Writer.PackInt32(Block.RecordNumber);
    Writer.PackInt32(Block.PhysicalRecordNumber);
    Writer.PackInt32(Block.RecordCount);
    Writer.PackInt32(Block.PhysicalRecordsUsed);
    Writer.PackInt32(Block.LastAutoIncID);
    Writer.PackDouble(Block.LastUpdated);
    Writer.PackInt32(Block.TotalRecordCount);
    Writer.Pack(Block.Bookmark);
    Writer.PackBool(Block.Bof);
    Writer.PackBool(Block.Eof);
}

// BookmarkSize must be that of the cursor the state belongs to; one byte more or less makes the
// whole block fail, after the number items have been read.
TCursorStateBlock UnpackCursorState(TWireItemReader& Reader, size_t BookmarkSize) {
    TCursorStateBlock block;
    block.RecordNumber = Reader.UnpackInt32();
    block.PhysicalRecordNumber = Reader.UnpackInt32();
    block.RecordCount = Reader.UnpackInt32();
    block.PhysicalRecordsUsed = Reader.UnpackInt32();
    block.LastAutoIncID = Reader.UnpackInt32();
    block.LastUpdated = Reader.UnpackDouble();
    block.TotalRecordCount = Reader.UnpackInt32();
    block.Bookmark = UnpackBookmark(Reader, BookmarkSize);
    block.Bof = Reader.UnpackBool();
    block.Eof = Reader.UnpackBool();
    return block;
}

// Each BLOB is a handle, a flag and a size, followed by a data item when there are bytes to send.
void PackBlobAttachments(TWireItemWriter& Writer, const std::vector<TBlobAttachment>& Blobs) {
    Writer.PackInt32(static_cast<int32_t>(Blobs.size()));
    for (const TBlobAttachment& blob : Blobs) {
        Writer.PackInt32(blob.Handle);
        Writer.PackBool(blob.EngineAllocated);
        Writer.PackInt32(static_cast<int32_t>(blob.Data.size()));
        // A size of 0 already tells the reader that no data item follows. The reader makes the
        // same test, and if one side changed alone the next BLOB's handle would be read from the
        // wrong item.
        if (!blob.Data.empty()) Writer.Pack(blob.Data);
    }
}

std::vector<TBlobAttachment> UnpackBlobAttachments(TWireItemReader& Reader, int32_t MaxBlobs,
                                                   size_t MaxBlobBytes) {
    // The count is bounded by MaxBlobs before the vector is made, so 3 BLOBs against a limit of 2
    // fail here without any allocation for them.
    const int32_t count = Reader.UnpackCount(MaxBlobs);
    std::vector<TBlobAttachment> blobs(static_cast<size_t>(count));
    for (TBlobAttachment& blob : blobs) {
        blob.Handle = Reader.UnpackInt32();
        blob.EngineAllocated = Reader.UnpackBool();
        const int32_t size = Reader.UnpackInt32();
        // The sign is tested before the cast, since a negative size would turn into a huge size_t.
        if (size < 0 || static_cast<size_t>(size) > MaxBlobBytes) RaiseEngineError(VELQOR_UNCOMPRESS);
        // The size names the data item's exact length.
        if (size > 0 && static_cast<size_t>(size) + 4 > Reader.RemainingSize())
            RaiseEngineError(VELQOR_UNCOMPRESS);
        // Memory is taken only after the size has passed both the limit and the bytes left in the
        // message, the latter counting the data item's 4-byte length.
        blob.Data.resize(static_cast<size_t>(size));
        if (size > 0) Reader.UnpackExact(blob.Data.data(), blob.Data.size());
    }
    return blobs;
}

void PackResultSet(TWireItemWriter& Writer, const TResultSetBlock& Block) {
    Writer.PackInt32(Block.CursorHandle);
    Writer.PackString(Block.TableName);
    Writer.PackBool(Block.Exclusive);
    Writer.PackBool(Block.Temporary);
    Writer.PackBool(Block.ResultSet);
    Writer.PackBool(Block.SourceTable);
}

// Reads in PackResultSet's order; the four flags have no names on the wire, so swapping two of
// them would go unnoticed by the reader.
TResultSetBlock UnpackResultSet(TWireItemReader& Reader) {
    TResultSetBlock block;
    block.CursorHandle = Reader.UnpackInt32();
    block.TableName = Reader.UnpackString(kMaxWireTableName);
    block.Exclusive = Reader.UnpackBool();
    block.Temporary = Reader.UnpackBool();
    block.ResultSet = Reader.UnpackBool();
    block.SourceTable = Reader.UnpackBool();
    return block;
}

// The first item carries two meanings: -1 selects the default stop words, and 0 or more is the
// number of words that follow. An explicit empty list is therefore 0, and StopWords is ignored
// when the default is chosen.
void PackTextIndexParams(TWireItemWriter& Writer, const TTextIndexParamsBlock& Block) {
    if (Block.UseDefaultStopWords) {
        Writer.PackInt32(-1);
    } else {
        Writer.PackInt32(static_cast<int32_t>(Block.StopWords.size()));
        for (const std::string& word : Block.StopWords)
            Writer.PackString(word);
    }
    Writer.PackString(Block.SpaceChars);
    Writer.PackString(Block.IncludeChars);
}

TTextIndexParamsBlock UnpackTextIndexParams(TWireItemReader& Reader) {
    TTextIndexParamsBlock block;
    const int32_t count = Reader.UnpackInt32();
    // -1 is the one negative value with a meaning; -2 is refused.
    if (count < -1 || count > kMaxStopWords) RaiseEngineError(VELQOR_UNCOMPRESS);
    block.UseDefaultStopWords = count == -1;
    // Each word is an item of at least 4 bytes: a count the body cannot
    // hold is refused before anything is reserved for it.
    if (count > 0 && static_cast<size_t>(count) * 4 > Reader.RemainingSize())
        RaiseEngineError(VELQOR_UNCOMPRESS);
    // For -1 and 0 the loop does not run, and the two character sets are read directly after the
    // count.
    for (int32_t i = 0; i < count; ++i)
        block.StopWords.push_back(Reader.UnpackString(kMaxStopWord));
    block.SpaceChars = Reader.UnpackString(kMaxCharSetText);
    block.IncludeChars = Reader.UnpackString(kMaxCharSetText);
    return block;
}

// The definition travels as one item holding its fixed-size encoded image, not as separate fields.
// Encoder and decoder must be given the same member set, here All, or they would disagree about
// the image.
void PackFieldDefinition(TWireItemWriter& Writer, const TFieldDefinition& Definition) {
    std::array<uint8_t, FieldDefinitionSize> image;
    EncodeFieldDefinition(Definition, image, TDefinitionMembers::All);
    Writer.Pack(image);
}

TFieldDefinition UnpackFieldDefinition(TWireItemReader& Reader) {
    std::array<uint8_t, FieldDefinitionSize> image;
    // An image of another length is refused before it is decoded.
    Reader.UnpackExact(image.data(), image.size());
    TFieldDefinition definition;
    DecodeFieldDefinition(image, definition, TDefinitionMembers::All);
    return definition;
}

void PackIndexDefinition(TWireItemWriter& Writer, const TIndexDefinition& Definition) {
    std::array<uint8_t, IndexDefinitionSize> image;
    EncodeIndexDefinition(Definition, image);
    Writer.Pack(image);
}

// The key field count lies inside the image, so it can be checked only after decoding. The check
// comes before the return, so a caller never receives a definition that counts more key fields
// than its lists can hold.
TIndexDefinition UnpackIndexDefinition(TWireItemReader& Reader) {
    std::array<uint8_t, IndexDefinitionSize> image;
    Reader.UnpackExact(image.data(), image.size());
    TIndexDefinition definition;
    DecodeIndexDefinition(image, definition);
    // The key lists have room for MaxKeyFields entries.
    if (definition.KeyFieldCount > MaxKeyFields) RaiseEngineError(VELQOR_UNCOMPRESS);
    return definition;
}

} // namespace velqor
