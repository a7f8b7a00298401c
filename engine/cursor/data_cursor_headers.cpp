// The table's headers as the cursor hands them out, also while the table is
// closed.

#include <array>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/older_data_header.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/storage_access.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Fills header structures from the open table, from the server for a remote cursor, or from the
// data file on disk. The closed read copies the raw bytes under a file lock, lets go of the file,
// and only then checks size, version and signature, decodes, and looks for the password, so that
// no prompt holds the file. The index and BLOB headers have no closed path: the caller's structure
// stays as it was.
void TDataCursor::GetDataHeader(TDataHeader& Header, std::string& Password) {
    Password.clear();
    if (FIsOpen && FDataTable != nullptr) {
        Header = FDataTable->GetDataHeader();
        // No prompt here: if the session holds no password for the digest, Password stays empty.
        if (Header.Encrypted)
            if (const TDataPassword* found = DataSession().FindPasswordByDigest(Header.Digest))
                Password = found->Password();
        return;
    }
    if (IsRemote()) {
        Remote().GetDataHeader(FRemoteID, TableName(), Header, Password);
        return;
    }
    TStorageAccess::ReadClosedDataHeader(*this, Header, Password);
}

void TStorageAccess::ReadClosedDataHeader(TDataCursor& Cursor, TDataHeader& Header, std::string& Password) {
    TDataEngine& engine = *Cursor.FContext.Engine;
    // Zeroed because the version byte is read below before count is checked; after a short read it
    // is still a defined value.
    std::array<uint8_t, DataHeaderSize> bytes{};
    int32_t count = 0;
    {
        // A file object of our own, closed whatever happens.
        TEngineFile file(engine.FileRegistry());
        file.SetFileName(Cursor.FDataDirectory.Directory() + Cursor.TableName() + engine.DataExtension());
        file.SetInMemory(Cursor.FDataDirectory.InMemory());
        file.OpenFile();
        // Declared after the file, so it is released before the file object goes.
        TEngineFileLock lock(file);
        file.Seek(0, 0);
        count = file.Read(bytes.data(), DataHeaderSize, true);
    }
    const uint8_t version = bytes[DataHeaderVersionOffset];
    if (count < OlderDataHeaderSize || version > TableFileVersion)
        Cursor.FContext.RaiseErrorForTableName(VELQOR_BADSIGNATURE, {});
    if (version == TableFileVersion) {
        // The first test only ensured the older, smaller size; the current layout needs all its
        // bytes.
        if (count < DataHeaderSize) Cursor.FContext.RaiseErrorForTableName(VELQOR_BADSIGNATURE, {});
        DecodeDataHeader(bytes, Header);
        if (Header.FileSignature != engine.SignatureDigest() &&
            Header.FileSignature != TDataEngine::DefaultSignatureDigest())
            Cursor.FContext.RaiseErrorForTableName(VELQOR_BADSIGNATURE, {});
    } else {
        const std::span<const uint8_t, OlderDataHeaderSize> older(bytes.data(), OlderDataHeaderSize);
        // Its password and description are scrambled under a seed this
        // engine does not have: comparing them would compare garbage.
        if (OlderDataHeaderEncrypted(older)) Cursor.RaiseError(VELQOR_OLDVERSION);
        DecodeOlderDataHeader(older, engine.SignatureDigest(), Header);
    }
    if (!Header.Encrypted) return;
    const TDataPassword* found = Cursor.DataSession().FindPasswordByDigest(Header.Digest);
    // Each prompt answered may add the wrong password, so the digest is looked up again every
    // time; the loop ends on a match or when AskForPassword returns false.
    while (found == nullptr && Cursor.DataSession().AskForPassword())
        found = Cursor.DataSession().FindPasswordByDigest(Header.Digest);
    if (found == nullptr) Cursor.FContext.RaiseErrorForTableName(VELQOR_NOTSUFFTABLERIGHTS, {});
    Password = found->Password();
}

void TDataCursor::GetIndexHeader(TIndexHeader& Header) const {
    if (FIsOpen && FDataTable != nullptr) Header = FDataTable->GetIndexHeader();
}

void TDataCursor::GetBlobHeader(TBlobHeader& Header) const {
    // A table without BLOB fields leaves Header untouched, even when open.
    if (FIsOpen && FDataTable != nullptr && FDataTable->HasBlobFields()) Header = FDataTable->GetBlobHeader();
}

} // namespace velqor
