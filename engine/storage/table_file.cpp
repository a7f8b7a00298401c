/*
 * Ties a table's buffered files to their owner, which enciphers and deciphers their runs and is
 * named in errors, and to the engine, which sets the size limit and signature.
 */
#include "engine/storage/table_file.h"

#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"

namespace velqor {

TTableFile::TTableFile(ITableFileOwner* Owner, TDataEngine& Engine)
    : TBufferedFile(Owner, Engine.FileRegistry()), FOwner(Owner), FDataEngine(Engine) {}

void TTableFile::CheckFileLimits() {
    if (GetFileSize() > FDataEngine.MaximumFileSize()) RaiseTableError(*FOwner, VELQOR_TABLEFULL);
}

void TTableFile::CheckStamp(uint8_t VersionNum, const TMD5Digest& FileSignature) const {
    CheckTableFileStamp(*FOwner, VersionNum, FileSignature, FDataEngine.SignatureDigest());
}

bool TTableFile::CheckForChanges() {
    // Kept before ReadHeader replaces it; any difference counts, not just a later stamp.
    const int32_t stamp = LastUpdateStamp();
    ReadHeader();
    return LastUpdateStamp() != stamp;
}

void TTableFile::ReadRun(int64_t Offset, uint8_t* Bytes, int32_t Size, bool Enciphered) {
    ReadAt(Offset, Bytes, Size, false);
    if (Enciphered) FOwner->Decrypt(Bytes, Size);
}

void TTableFile::WriteRun(int64_t Offset, uint8_t* Bytes, int32_t Size, bool Enciphered) {
    // Bytes holds the enciphered form afterwards, so a caller that still needs the plain run must
    // keep a copy.
    if (Enciphered) FOwner->Encrypt(Bytes, Size);
    TEngineFileLock lock(*this);
    Seek(Offset, 0);
    Write(Bytes, Size);
}

void TTableFile::TruncateForRepair(int64_t NewSize) {
    {
        TEngineFileLock lock(*this);
        Seek(NewSize, 0);
        // A write of zero bytes cuts the file at the position just sought.
        Write(nullptr, 0);
    }
    if (FOwner->ForceBufferFlush()) Flush();
}

} // namespace velqor
