#pragma once
// What the data, index and BLOB files of a table do alike: they belong to a
// table object, are named by it in messages, and read and write their header
// and definition runs at fixed places, enciphered on an encrypted table.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/buffered_file.h"
#include "engine/storage/table_file_owner.h"

namespace velqor {

class TDataEngine;

class TTableFile : public TBufferedFile {
  public:
    // The files live in Engine's registry and follow its settings: signature,
    // limits, cache budgets, extensions and lock-byte layout.
    TTableFile(ITableFileOwner* Owner, TDataEngine& Engine);

    std::string ProperFileName() const override { return FOwner->ProperTableName(); }
    // Raises 9479 (table full) once the file has grown past the engine's
    // maximum file size.
    void CheckFileLimits() override;
    // Reads the header again: true when its update stamp moved, that is when
    // the file was written elsewhere since this object last read or wrote it.
    bool CheckForChanges() override;
    // The header as the file holds it, in plain bytes: what the file was
    // when its blocks were cached, for a later open to compare with the
    // header it reads. False when the header or the definitions after it
    // wait to be written: the file is not yet what the cache holds.
    virtual bool CleanHeaderImage(std::vector<uint8_t>& Image) const = 0;

    ITableFileOwner* Owner() const { return FOwner; }
    TDataEngine& DataEngine() const { return FDataEngine; }

  protected:
    // Size bytes at Offset, read under the file lock and deciphered when
    // Enciphered.
    void ReadRun(int64_t Offset, uint8_t* Bytes, int32_t Size, bool Enciphered);
    // Writes Size bytes at Offset under the file lock, enciphering them in
    // place first when Enciphered.
    void WriteRun(int64_t Offset, uint8_t* Bytes, int32_t Size, bool Enciphered);
    // Cuts the file to NewSize when a header repair finds it too long.
    void TruncateForRepair(int64_t NewSize);

    // The cached block Number as a TKind (a block or a page); raises the
    // file's corruption error for one found damaged. False only when another
    // process changed the table (see GetBuffer).
    template <class TKind>
    bool GetSoundBuffer(TBufferedFileReader* DataCursor, uint8_t DefinitionPos, int32_t Number,
                        bool ReadAhead, uint8_t Direction, TKind*& BufferToGet) {
        BufferToGet = nullptr;
        TBuffer* buffer = nullptr;
        if (!GetBuffer(DataCursor, DefinitionPos, Number, ReadAhead, Direction, buffer)) return false;
        auto* kind = static_cast<TKind*>(buffer);
        if (kind->Damaged()) {
            PutBuffer(kind);
            RaiseBuffersCorrupt();
        }
        BufferToGet = kind;
        return true;
    }

    // Raises 12035 or 12036 unless the header carries the current version and
    // this engine's signature (see CheckTableFileStamp).
    void CheckStamp(uint8_t VersionNum, const TMD5Digest& FileSignature) const;

    ITableFileOwner* FOwner;
    TDataEngine& FDataEngine;
};

} // namespace velqor
