#pragma once
// What the data, index and BLOB files of a table ask of the table object that
// owns them: the table's names, its cipher and password check, the sizes the
// data header gives the other two files, its field definitions, the log of
// the cursor that repairs it, and the cursor's read-ahead counts.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/buffered_file.h"
#include "engine/storage/field_definition.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5.h"

namespace velqor {

class ITableFileOwner : public TBufferedFileOwner {
  public:
    // The name used in messages.
    virtual std::string ProperTableName() const = 0;
    // The table's engine, which records the failures its files raise.
    virtual IErrorRecorder* ErrorRecorder() const = 0;

    // Whether the table's definitions, records, index and BLOB files are
    // enciphered; the cipher works on whole 8-byte blocks of a buffer.
    virtual bool IsEncrypted() const = 0;
    virtual void Encrypt(uint8_t* Buffer, int32_t BufferSize) = 0;
    virtual void Decrypt(uint8_t* Buffer, int32_t BufferSize) = 0;
    // Finds the password that made the stored digest; raises 10498 when the
    // session has none.
    virtual void VerifyDigest(const TMD5Digest& Value) = 0;

    // From the data header.
    virtual int32_t IndexPageSize() const = 0;
    virtual int32_t BlobBlockSize() const = 0;
    // Positions 1 .. FieldCount as elements 0 ...
    virtual const std::vector<TFieldDefinition>& FieldDefinitions() const = 0;
    // The most keys an index may hold: the data file's record slots, or its
    // record count where that is more.
    virtual int32_t IndexKeyLimit() const = 0;

    // The table is being opened to be verified or repaired: a damaged layout
    // must not stop the open.
    bool Repairing() const override = 0;
    // A line for the log of the cursor (none when no cursor asked).
    virtual void DoLog(TBufferedFileReader* Cursor, const std::string& Line) = 0;

    // How many records a cursor reads ahead, given the data file's read-ahead
    // allowance; and the cursor's BLOB read-ahead setting, in blocks.
    virtual int32_t RecordReadAheadCount(TBufferedFileReader* Cursor, int32_t ReadAheadBuffers,
                                         uint8_t Direction) = 0;
    virtual int32_t BlobReadAheadBlocks(TBufferedFileReader* Cursor) = 0;
};

} // namespace velqor

namespace velqor {

// Raises Code naming the owner's table and database, and the index or field
// when given.
[[noreturn]] void RaiseTableError(const ITableFileOwner& Owner, uint16_t Code,
                                  const std::string& IndexName = {}, const std::string& FieldName = {});

// The version and signature every table file header must carry: version 6
// (12035 for an older one, 12036 for anything else), and the engine's
// signature digest EngineSignature or that of the default signature (else
// 12036).
void CheckTableFileStamp(const ITableFileOwner& Owner, uint8_t VersionNum, const TMD5Digest& FileSignature,
                         const TMD5Digest& EngineSignature);

} // namespace velqor
