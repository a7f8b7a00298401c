// The table object's caches and headers: flushes under the transaction
// rules and through the folder's journal, dropping caches, header stamps,
// and reading, checking and repairing the three headers.

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/write_capture.h"

namespace velqor {

// Works through the data, index and BLOB files in that order, each with its blocks first, then its
// header, then (data and index) its definitions if dirty. AdjustBuffers comes last for a file,
// once its blocks have been flushed. Files that aren't open are skipped.
bool TDataTable::WriteFiles(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                            bool ForceBlobHeader) {
    bool dataHeaderWritten = false;
    bool otherHeaderWritten = false;
    bool anything = false;
    if (FDataFile->IsOpen()) {
        const bool blocks = FDataFile->FlushBuffers();
        // Flushed blocks force the header out even when the caller didn't ask for it, so a header
        // never stays behind the blocks it describes.
        dataHeaderWritten = FDataFile->WriteHeader(ForceDataHeader || blocks);
        const bool definitions = FDataFile->FieldsAreDirty() && FDataFile->WriteFieldDefinitions();
        anything = blocks || dataHeaderWritten || definitions;
        if (AdjustBuffers) FDataFile->AdjustBuffers();
    }
    if (FIndexFile->IsOpen()) {
        const bool blocks = FIndexFile->FlushBuffers();
        const bool header = FIndexFile->WriteHeader(ForceIndexHeader || blocks);
        const bool definitions = FIndexFile->IndexesAreDirty() && FIndexFile->WriteIndexDefinitions(false);
        // Remembered apart from the data header. If only ForceIndexHeader is set and the data file
        // has nothing to write, header is true and dataHeaderWritten false, so the data header is
        // forced out at the end.
        otherHeaderWritten = header;
        anything = anything || blocks || header || definitions;
        if (AdjustBuffers) FIndexFile->AdjustBuffers();
    }
    if (HasBlobFields() && FBlobFile->IsOpen()) {
        const bool blocks = FBlobFile->FlushBuffers();
        const bool header = FBlobFile->WriteHeader(ForceBlobHeader || blocks);
        otherHeaderWritten = otherHeaderWritten || header;
        anything = anything || blocks || header;
        if (AdjustBuffers) FBlobFile->AdjustBuffers();
    }
    // Other processes notice changes by the data header's stamp alone.
    if (!dataHeaderWritten && otherHeaderWritten && FDataFile->IsOpen()) FDataFile->WriteHeader(true);
    // That extra data header needs no update here: it is written only when another header was,
    // which has already made this true.
    return anything;
}

// Runs WriteFiles with every open file attached to Capture. The caller must follow up with
// SettleCapturedWrites on success and failure alike, since the blocks stay held until then.
bool TDataTable::CaptureWrites(TWriteCapture& Capture, bool AdjustBuffers, bool ForceDataHeader,
                               bool ForceIndexHeader, bool ForceBlobHeader) {
    const std::vector<TTableFile*> files = OpenFiles();
    for (TTableFile* file : files) {
        Capture.Attach(*file);
        file->SetHoldWritten(true);
    }
    // Run on both the normal and the throwing path, so that no file stays attached to the capture
    // or keeps holding later writes.
    const auto detach = [&] {
        Capture.Detach();
        for (TTableFile* file : files)
            file->SetHoldWritten(false);
    };
    try {
        const bool written = WriteFiles(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        detach();
        // Before the journal: see TDataFile::WriteUpdateStamp.
        if (written && FDataFile->IsOpen()) FDataFile->WriteUpdateStamp();
        return written;
    } catch (...) {
        detach();
        throw;
    }
}

// Written tells whether the journal took the changes, not whether the whole commit succeeded.
void TDataTable::SettleCapturedWrites(bool Written) {
    if (Written) {
        for (TTableFile* file : OpenFiles())
            file->ConfirmWritten();
        return;
    }
    // Nothing reached the files: the blocks are still waiting, and the
    // headers must be written again with them.
    for (TTableFile* file : OpenFiles())
        file->UpdateHeaderStamp();
}

void TDataTable::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                              bool ForceBlobHeader, bool ForceOSFlush) {
    // Checked before the transaction test, so a read-only table doesn't get its header stamps
    // changed either.
    if (FReadOnly) return;
    if (FInTransaction) {
        // The cached blocks stay where they are until the commit; only the stamps of the headers
        // the caller forces are moved on.
        UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        return;
    }
    const bool sync = ForceOSFlush || ForceBufferFlush();
    if (!Journaled() || FUnnamedFiles) {
        WriteFiles(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        return;
    }
    TWriteCapture capture;
    // Tells the two kinds of failure apart. If the capture or the journal fails, it is still false
    // and the blocks go on waiting for another flush. If the journal is whole but writing in place
    // fails, it is true and the blocks count as written, because recovery can finish them from the
    // journal.
    bool logged = false;
    try {
        CaptureWrites(capture, AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        FDataDirectory.CommitCapture(capture, sync, logged);
    } catch (...) {
        SettleCapturedWrites(logged);
        throw;
    }
    SettleCapturedWrites(true);
}

void TDataTable::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader) {
    if (UpdateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
    if (UpdateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
    if (UpdateBlobHeader && HasBlobFields() && FBlobFile->IsOpen()) FBlobFile->UpdateHeaderStamp();
}

void TDataTable::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
    for (TTableFile* file : OpenFiles()) {
        file->FreeBuffers();
        if (AdjustBuffers) file->AdjustBuffers();
        if (ReadHeaders) file->ReadHeader();
    }
    // Done after the loop, so that with ReadHeaders the definitions are read once the index header
    // is fresh.
    if (ReadIndexes && FIndexFile->IsOpen()) FIndexFile->ReadIndexDefinitions();
}

void TDataTable::FlushOSBuffers() {
    // With ForceBufferFlush on, a journaled flush has already asked for its own sync, so there is
    // nothing left to do here.
    if (FReadOnly || FTemporary || ForceBufferFlush()) return;
    for (TTableFile* file : OpenFiles())
        file->Flush();
}

void TDataTable::ReadHeaders() {
    FDataFile->ReadHeader();
    FIndexFile->ReadHeader();
    if (HasBlobFields() && FBlobFile->IsOpen()) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
    FDataFile->CheckHeader();
    // A table opened without its index file has no index header to check.
    if (!FMissingIndex) FIndexFile->CheckHeader();
    if (HasBlobFields() && FBlobFile->IsOpen()) FBlobFile->CheckHeader();
}

// Each file is examined whatever the result for the one before, so the caller gets three separate
// answers.
void TDataTable::RepairHeaders(TBufferedFileReader* DataCursor, bool VerifyOnly, bool& DataValid,
                               bool& IndexValid, bool& BlobValid) {
    DataValid = FDataFile->RepairHeader(DataCursor, VerifyOnly);
    IndexValid = FIndexFile->RepairHeader(DataCursor, VerifyOnly);
    // The tests short-circuit: a table without BLOB fields, or whose BLOB file isn't open, counts
    // as valid and RepairHeader isn't called.
    BlobValid = !HasBlobFields() || !FBlobFile->IsOpen() || FBlobFile->RepairHeader(DataCursor, VerifyOnly);
}

void TDataTable::ClearHeaders() {
    for (TTableFile* file : OpenFiles())
        file->ClearHeader();
}

void TDataTable::ClearIndexHeader() {
    if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
}

} // namespace velqor
