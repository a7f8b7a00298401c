// Facts about the table, from the open table object or, while the cursor is
// closed, from the data file's header; and the cursor's progress, log and
// data-lost hooks.

#include <algorithm>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/table_sizes.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/support/char_classes.h"

namespace velqor {

namespace {

// A closed cursor reads the data file's header (and the password that
// opens it).
struct TClosedHeader {
    // The read happens in the constructor, so building one can open the file, prompt for a
    // password and raise an error. The accessors below build it only when there is no table
    // object, and each call reads the header afresh.
    explicit TClosedHeader(TDataCursor& Cursor) { Cursor.GetDataHeader(Header, Password); }
    TDataHeader Header;
    std::string Password;
};

} // namespace

std::string TDataCursor::Description() {
    if (FDataTable != nullptr) return FDataTable->DataFile().Description();
    const TClosedHeader closed(*this);
    return closed.Header.Description;
}

double TDataCursor::LastUpdated() {
    if (FDataTable != nullptr) return FDataTable->DataFile().LastUpdated();
    const TClosedHeader closed(*this);
    // The header counts its days from another base than callers expect; the offset shifts it. The
    // open branch returns the data file's value as it comes.
    return closed.Header.LastUpdated + LastUpdatedDayOffset;
}

// For a closed local table this can prompt: the header read raises an error unless a password
// matching the digest is found, so true is returned only after that.
bool TDataCursor::Encrypted() {
    if (FDataTable != nullptr) return FDataTable->Encrypted();
    const TClosedHeader closed(*this);
    return closed.Header.Encrypted;
}

std::string TDataCursor::Password() {
    if (FDataTable != nullptr) return FDataTable->Password();
    const TClosedHeader closed(*this);
    // Empty for a local table that is not encrypted, since the header read clears it first.
    return closed.Password;
}

int32_t TDataCursor::BlobBlockSize() {
    if (FDataTable != nullptr) return FDataTable->BlobBlockSize();
    const TClosedHeader closed(*this);
    return closed.Header.BlobBlockSize;
}

int32_t TDataCursor::IndexPageSize() {
    if (FDataTable != nullptr) return FDataTable->IndexPageSize();
    const TClosedHeader closed(*this);
    return closed.Header.IndexPageSize;
}

int32_t TDataCursor::LocaleID() {
    if (FDataTable != nullptr) return FDataTable->LocaleID();
    const TClosedHeader closed(*this);
    return closed.Header.LocaleID;
}

uint16_t TDataCursor::UserMajorVersion() {
    if (FDataTable != nullptr) return FDataTable->DataFile().UserMajorVersion();
    const TClosedHeader closed(*this);
    return closed.Header.UserMajorVersion;
}

uint16_t TDataCursor::UserMinorVersion() {
    if (FDataTable != nullptr) return FDataTable->DataFile().UserMinorVersion();
    const TClosedHeader closed(*this);
    return closed.Header.UserMinorVersion;
}

std::string TDataCursor::VersionNum() {
    if (FDataTable != nullptr) return TDataEngine::VersionToStr(FDataTable->DataFile().VersionNum());
    const TClosedHeader closed(*this);
    return TDataEngine::VersionToStr(closed.Header.VersionNum);
}

// Does not fall back to the header: without a table object the answer is simply false.
bool TDataCursor::InTransaction() const {
    return FDataTable != nullptr && FDataTable->InTransaction();
}

int64_t TTableSizes::DataFileSize(const TDataCursor& Cursor) {
    return Cursor.FDataTable != nullptr ? Cursor.FDataTable->DataFile().GetFileSize() : 0;
}

int64_t TTableSizes::IndexFileSize(const TDataCursor& Cursor) {
    return Cursor.FDataTable != nullptr ? Cursor.FDataTable->IndexFile().GetFileSize() : 0;
}

int64_t TTableSizes::BlobFileSize(const TDataCursor& Cursor) {
    // HasBlobFields is asked before BlobFile is reached, so a table without BLOB fields counts as
    // 0.
    return Cursor.FDataTable != nullptr && Cursor.FDataTable->HasBlobFields()
               ? Cursor.FDataTable->BlobFile().GetFileSize()
               : 0;
}

// A local closed cursor gives 0, because each part does. With a data file of 4096 bytes, an index
// file of 2048 and no BLOB fields the sum is 6144.
int64_t TDataCursor::TableSize() const {
    if (IsRemote()) return TRemoteBranch::TableSize(*this);
    return TTableSizes::DataFileSize(*this) + TTableSizes::IndexFileSize(*this) +
           TTableSizes::BlobFileSize(*this);
}

int32_t TTableSizes::PhysicalBlocksUsed(const TDataCursor& Cursor) {
    return Cursor.FDataTable != nullptr && Cursor.FDataTable->HasBlobFields()
               ? Cursor.FParts->Maintenance.BlocksWithin(Cursor.FDataTable->BlobFile().IOBlocksUsed())
               : 0;
}

bool TDataCursor::IndexExists(const std::string& Name) const {
    const TDataTable& table = Table();
    // Slot 0 is not searched by name; SetIndexName reaches it through an empty name.
    for (uint8_t pos = 1; pos < IndexSlotCount; ++pos) {
        // Skips rather than stops, because the text index's slot may lie past the count. With
        // IndexCount 2, slots 1 and 2 are compared, and after them only TextIndexPos.
        if (pos > table.IndexCount() && pos != TextIndexPos) continue;
        const std::string& name = GetIndexDefinition(pos).IndexName;
        // Unnamed slots are passed over, so an empty Name finds nothing instead of matching one of
        // them.
        if (!name.empty() && SameTextIgnoringAsciiCase(name, Name)) return true;
    }
    return false;
}

// --- Hooks ---

void TDataCursor::SetSteppedProgressCallback(void* ClientData, TSteppedProgressCallback Callback) {
    // Function and client data are stored as a pair, and the data is handed back as the first
    // argument of each call. The cursor keeps only the pointer, so what it points to must outlive
    // the hook.
    TCallbacks& hooks = FParts->Callbacks;
    hooks.SteppedProgressData = ClientData;
    hooks.SteppedProgress = Callback;
}

void TDataCursor::SetProgressCallback(void* ClientData, TProgressCallback Callback) {
    TCallbacks& hooks = FParts->Callbacks;
    hooks.ProgressData = ClientData;
    hooks.Progress = Callback;
}

void TDataCursor::SetLogCallback(void* ClientData, TLogCallback Callback) {
    TCallbacks& hooks = FParts->Callbacks;
    hooks.LogData = ClientData;
    hooks.Log = Callback;
}

void TDataCursor::SetDataLostCallback(void* ClientData, TDataLostCallback Callback) {
    TCallbacks& hooks = FParts->Callbacks;
    hooks.DataLostData = ClientData;
    hooks.DataLost = Callback;
}

bool TDataCursor::DoSteppedProgress(const std::string& Step, uint16_t PercentDone) {
    const TCallbacks& hooks = FParts->Callbacks;
    // Without a hook the result is false, the same as a hook that returned false; callers cannot
    // tell the two apart.
    return hooks.SteppedProgress != nullptr &&
           hooks.SteppedProgress(hooks.SteppedProgressData, Step, PercentDone);
}

bool TDataCursor::DoProgress(uint16_t PercentDone) {
    const TCallbacks& hooks = FParts->Callbacks;
    return hooks.Progress != nullptr && hooks.Progress(hooks.ProgressData, PercentDone);
}

bool TDataCursor::DoLog(const std::string& LogMessage) {
    const TCallbacks& hooks = FParts->Callbacks;
    return hooks.Log != nullptr && hooks.Log(hooks.LogData, LogMessage);
}

// Continue and StopAsking are written by the hook alone. Without one they keep the caller's
// values, so set both before calling.
bool TDataCursor::DoDataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                             bool& StopAsking) {
    const TCallbacks& hooks = FParts->Callbacks;
    return hooks.DataLost != nullptr &&
           hooks.DataLost(hooks.DataLostData, Cause, ContextInfo, Continue, StopAsking);
}

// Swaps the client data of installed hooks and leaves the functions as they are. If only Log is
// set, LogData changes and the other three pointers stay. A hook installed later brings its own
// data, so the order of the calls matters.
void TDataCursor::CheckCallbacks(void* NewClientData) {
    TCallbacks& hooks = FParts->Callbacks;
    if (hooks.SteppedProgress != nullptr) hooks.SteppedProgressData = NewClientData;
    if (hooks.Progress != nullptr) hooks.ProgressData = NewClientData;
    if (hooks.Log != nullptr) hooks.LogData = NewClientData;
    if (hooks.DataLost != nullptr) hooks.DataLostData = NewClientData;
}

} // namespace velqor
