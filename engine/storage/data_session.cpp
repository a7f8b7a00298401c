/*
 * Keeps the state of one engine session: its settings, its table passwords and the use-counted
 * databases opened in it. A remote session forwards password and database requests to its server
 * side, while a local one works on its own lists. Opening a database looks for a match in the
 * handle table, adds an object when there is none and counts a use; the last close frees it.
 * Removed passwords wait on a stack for reuse. Whether the session is remote or encrypted has to
 * be settled before it connects.
 */
#include "engine/storage/data_session.h"

#include <algorithm>
#include <exception>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

bool SameTrimmedCI(std::string_view a, std::string_view b) {
    return CompareTextCI(TrimText(a), TrimText(b)) == 0;
}

// Folder names on disk are case-sensitive here: "/x/A" and "/x/a" are two
// databases. In-memory paths are the engine's own and ignore case.
bool SameFolder(const std::string& a, const std::string& b, bool InMemory) {
    return InMemory ? SameTrimmedCI(a, b) : TrimText(a) == TrimText(b);
}

} // namespace

// NewRemoteSession receives a session still under construction. FRemote is declared last in the
// class, so the other members are initialised by then.
TDataSession::TDataSession(TDataEngine& Owner)
    : FDataEngine(Owner), FPrivateDirectory(TempDirectoryPath()), FRemote(NewRemoteSession(*this)) {}

TDataSession::~TDataSession() {
    FDataEngine.RemoveDataSession(this);
    // A remote session's databases close with its server session: the
    // connection ends first, and a session that is not logged in never
    // reconnects, so closing them asks nothing more of the server.
    if (FIsRemote) {
        // Destructors are noexcept by default, so an exception from a broken connection would end
        // the program if it left this block.
        try {
            FRemote->Logout();
            FRemote->Disconnect();
        } catch (...) {
        }
    }
    // A failure while a database rolls back cannot leave the destructor; the
    // objects are freed all the same.
    try {
        ResetDataDirectories(false);
        ResetDataDirectories(true);
    } catch (...) {
    }
    FCallbackSessionObject.reset();
    // The databases are freed while the password lists and FRemote still exist; plain member
    // destruction would take those first, as they are declared after the handle table.
    FDataDirectories.FreeObjects();
    FPasswordList.clear();
    FPasswordStack.clear();
}

std::string TDataSession::PrivateDirectory() const {
    // Worked out at each call, so a session without a private directory follows later changes of
    // the process's current directory.
    if (FPrivateDirectory.empty()) return AddTrailingBackslash(CurrentDirectoryPath());
    return FPrivateDirectory;
}

void TDataSession::SetPrivateDirectory(const std::string& Value) {
    const std::string trimmed = TrimText(Value);
    if (trimmed.empty()) {
        FPrivateDirectory.clear();
        return;
    }
    FPrivateDirectory = AddTrailingBackslash(SlashesToBackslashes(trimmed));
}

uint16_t TDataSession::ProgressPercent() const {
    // Zero is answered apart to avoid dividing by it. The default of 20 gives steps of 5 percent,
    // 3 gives 33 after integer division, and a value above 100 gives 0.
    return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress);
}

void TDataSession::SettingsChanged() {
    if (FIsRemote && FLoggedIn) FRemote->SetSessionParams();
}

// Each setter stores a changed value and lets a logged-in remote session
// send its settings again.
#define VELQOR_SESSION_SETTING(Type, Name)                                                                   \
    void TDataSession::Set##Name(Type Value) {                                                               \
        if (F##Name == Value) return;                                                                        \
        F##Name = Value;                                                                                     \
        SettingsChanged();                                                                                   \
    }
// The equality test in each setter keeps a repeated value from costing a logged-in session another
// request.
VELQOR_SESSION_SETTING(uint16_t, Progress)
VELQOR_SESSION_SETTING(bool, ForceBufferFlush)
VELQOR_SESSION_SETTING(bool, StrictChangeDetection)
VELQOR_SESSION_SETTING(uint8_t, LockRetries)
VELQOR_SESSION_SETTING(uint16_t, LockWait)
VELQOR_SESSION_SETTING(uint8_t, LockProtocol)
#undef VELQOR_SESSION_SETTING

void TDataSession::AdjustTransLockTries(uint16_t& Retries, uint16_t& WaitTime) const {
    if (FTransLockBoundMs < 0) return;
    WaitTime = FLockWait;
    Retries = FLockRetries;
    // Caps the tries so that their waits add up to no more than the bound: 15 tries 100 ms apart
    // under a bound of 1000 become 1000 / 100 = 10. A bound shorter than one wait leaves 0. A wait
    // of 0 skips the cap, which also avoids a division by zero.
    if (WaitTime > 0)
        Retries = static_cast<uint16_t>(std::min<int32_t>(Retries, FTransLockBoundMs / WaitTime));
}

void TDataSession::SetPing(bool Value) {
    if (Value == FPing) return;
    FPing = Value;
    // Unlike SettingsChanged, this tells the remote side whether or not the session is logged in.
    if (FIsRemote) FRemote->PingSettingsChanged();
}

void TDataSession::SetPingInterval(uint16_t Value) {
    if (Value == FPingInterval) return;
    FPingInterval = Value;
    if (FIsRemote) FRemote->PingSettingsChanged();
}

// A change while connected is dropped without an error; a caller that must know reads the value
// back. The two encryption setters below behave the same way.
void TDataSession::SetIsRemote(bool Value) {
    if (Value != FIsRemote && !FConnected) FIsRemote = Value;
}

void TDataSession::SetIsEncrypted(bool Value) {
    if (Value != FIsEncrypted && !FConnected) FIsEncrypted = Value;
}

void TDataSession::SetEncryptPassword(const std::string& Value) {
    if (Value != FEncryptPassword && !FConnected) FEncryptPassword = Value;
}

bool TDataSession::IsServer() const {
    return FDataEngine.IsServer();
}

void TDataSession::AddPassword(const std::string& Value) {
    if (FIsRemote) {
        FRemote->AddPassword(Value);
        return;
    }
    // Together with the stack search below, this keeps each password text in one object at most,
    // and the empty text in none.
    if (Value.empty() || CheckForPassword(Value)) return;
    const auto stacked = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                                      [&](const auto& p) { return p->ComparePassword(Value); });
    if (stacked != FPasswordStack.end()) {
        // Reuse spares computing the digest and building the cipher context again. The move leaves
        // a null entry on the stack, so the erase has to follow at once: the searches call through
        // each entry without a null check.
        FPasswordList.push_back(std::move(*stacked));
        FPasswordStack.erase(stacked);
        return;
    }
    auto password = std::make_unique<TDataPassword>(this, FDataEngine.Hooks());
    password->Initialize(Value);
    FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(const std::string& Value) {
    if (FIsRemote) {
        FRemote->DeletePassword(Value);
        return;
    }
    const auto listed = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                                     [&](const auto& p) { return p->ComparePassword(Value); });
    if (listed == FPasswordList.end()) return;
    // The object changes lists but is not destroyed, so pointers returned earlier by
    // GetDataPassword or FindPasswordByDigest stay valid until the session ends.
    FPasswordStack.push_back(std::move(*listed));
    FPasswordList.erase(listed);
}

void TDataSession::DeleteAllPasswords() {
    if (FIsRemote) {
        FRemote->DeleteAllPasswords();
        return;
    }
    while (!FPasswordList.empty()) {
        FPasswordStack.push_back(std::move(FPasswordList.back()));
        FPasswordList.pop_back();
    }
}

bool TDataSession::CheckForPassword(const std::string& Value) const {
    return GetDataPassword(Value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(const std::string& Value) const {
    // The stack is not searched, so a removed password counts as unknown until it is added again.
    for (const auto& p : FPasswordList)
        if (p->ComparePassword(Value)) return p.get();
    return nullptr;
}

TDataPassword* TDataSession::FindPasswordByDigest(const TMD5Digest& Digest) const {
    // Each test deciphers the 16 bytes under that password's key, so the cost grows with the
    // number of listed passwords.
    for (const auto& p : FPasswordList)
        if (p->CompareDigest(Digest)) return p.get();
    return nullptr;
}

// Returns the first database in the handle table that passes the requested tests. Without ByPath,
// neither Path nor InMemory is looked at; without CompareNames, the name is ignored. A caller has
// to ask for at least one test, or the first open database matches whatever it is.
TDataDirectory* TDataSession::FindDataDirectory(const std::string& Name, const std::string& Path,
                                                bool InMemory, bool ByPath, bool CompareNames) {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataDirectories.NextObject(handle, object)) {
        auto* directory = static_cast<TDataDirectory*>(object);
        if (ByPath &&
            (directory->InMemory() != InMemory || !SameFolder(directory->Directory(), Path, InMemory)))
            continue;
        if (CompareNames && !SameTrimmedCI(directory->Name(), Name)) continue;
        return directory;
    }
    return nullptr;
}

TDataDirectory* TDataSession::AddDataDirectory(std::unique_ptr<TDataDirectory> Directory) {
    // The unique_ptr keeps ownership until the table has the object, so the database is freed if
    // AddObject raises.
    FDataDirectories.AddObject(Directory.get(), false);
    return Directory.release();
}

TDataDirectory* TDataSession::OpenDataDirectory(const std::string& DataDirectoryName,
                                                const std::string& DataDirectoryPath,
                                                bool KeepSharedTablesOpen, bool NoRemoteCall,
                                                bool CompareNames) {
    if (FIsRemote) {
        int32_t remoteID = 0;
        bool readOnly = false;
        // The server is asked before the local search: if the request raises, no object is made
        // and no use is counted. With NoRemoteCall a new object gets remote ID 0 and is not
        // read-only.
        if (!NoRemoteCall)
            FRemote->OpenDataDirectory(DataDirectoryName, KeepSharedTablesOpen, remoteID, readOnly);
        TDataDirectory* directory = FindDataDirectory(DataDirectoryName, {}, false, false, true);
        if (directory == nullptr) {
            auto made = std::make_unique<TDataDirectory>(*this, DataDirectoryName, std::string());
            made->SetRemoteID(remoteID);
            made->SetReadOnly(readOnly);
            made->SetKeepTablesOpen(KeepSharedTablesOpen);
            directory = AddDataDirectory(std::move(made));
        }
        directory->IncUseCount();
        return directory;
    }
    const bool inMemory = IsMemoryDatabase(DataDirectoryName);
    std::string path = SlashesToBackslashes(TrimText(DataDirectoryPath));
    // The in-memory database has no folder, so its empty path is not replaced by the current
    // directory.
    if (path.empty() && !inMemory) path = CurrentDirectoryPath();
    // A folder given with and without its final separator gets one form here, so both spellings
    // find the same open database.
    path = AddTrailingBackslash(path);
    TDataDirectory* directory = FindDataDirectory(DataDirectoryName, path, inMemory, true, CompareNames);
    if (directory == nullptr) {
        auto made = std::make_unique<TDataDirectory>(*this, DataDirectoryName, path);
        made->SetKeepTablesOpen(KeepSharedTablesOpen);
        directory = AddDataDirectory(std::move(made));
    }
    directory->IncUseCount();
    return directory;
}

void TDataSession::CloseDataDirectory(TDataDirectory* ExistingDataDirectory, bool NoRemoteCall) {
    // A database without a handle or without uses is left alone, so a surplus close cannot take
    // the count below zero.
    if (ExistingDataDirectory == nullptr || ExistingDataDirectory->Handle() == 0 ||
        ExistingDataDirectory->UseCount() == 0)
        return;
    ExistingDataDirectory->DecUseCount();
    // A last close that arrives while the database resets only lowers the count; freeing it here
    // would delete the object under its own running Reset.
    if (ExistingDataDirectory->UseCount() > 0 || ExistingDataDirectory->Resetting()) return;
    // Taken out of the table before it is freed, so a later walk of the handles cannot meet a
    // deleted object.
    FDataDirectories.RemoveObject(ExistingDataDirectory, false);
    std::unique_ptr<TDataDirectory> directory(ExistingDataDirectory);
    if (FIsRemote && !NoRemoteCall) {
        // Closing a remote database never fails.
        try {
            FRemote->CloseDataDirectory(directory->RemoteID());
        } catch (const std::exception&) {
        }
    }
    // The unique_ptr frees the database on leaving, even if Reset raises, so the caller's pointer
    // must not be used after the last close.
    directory->Reset(false);
}

bool TDataSession::HasOpenDirectories() const {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    return FDataDirectories.NextObject(handle, object);
}

void TDataSession::ResetDataDirectories(bool ResetCursors) {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataDirectories.NextObject(handle, object))
        static_cast<TDataDirectory*>(object)->Reset(ResetCursors);
}

namespace {

// The end of the host's record buffer: past the last value its definitions
// place, summed in 64 bits.
size_t RecordEnd(uint16_t Count, const TFieldDefinition* Definitions) {
    // A value takes one byte ahead of its data: offset 10 with size 8 ends at 10 + 1 + 8 = 19.
    // Taking the maximum lets the definitions come in any order, and no definitions give 0.
    size_t end = 0;
    for (uint16_t i = 0; i < Count; ++i)
        end = std::max(end, size_t(Definitions[i].Offset) + 1 + size_t(Definitions[i].DataSize));
    return end;
}

// A copy of the host's outputs. A BLOB's bytes are taken from its buffer
// by the length its slot gives; a slot that names no buffer of the host's
// keeps its index, which the parameter check refuses before anything goes
// out.
void CopyHostOutput(uint16_t Count, const TFieldDefinition* Definitions, const uint8_t* RecordBuffer,
                    uint16_t BlobCount, const uint8_t* const* BlobBuffers, TProcedureParameters& Out) {
    if (Definitions != nullptr) Out.Definitions.assign(Definitions, Definitions + Count);
    // Only the definitions tell how long the host's record is; without them no byte of it is read.
    Out.RecordBuffer.assign(RecordBuffer,
                            RecordBuffer + RecordEnd(Definitions != nullptr ? Count : 0, Definitions));
    Out.BlobValues.assign(BlobCount, std::string());
    for (const TFieldDefinition& definition : Out.Definitions) {
        // A BLOB slot spans nine bytes: a flag at 0, which must be 1 for a value to be copied, the
        // length at 1 and the buffer index at 5. Length 300 with index 2 copies 300 bytes from the
        // third buffer.
        if (definition.DataType != dtBlob || definition.DataSize != 8) continue;
        const uint8_t* slot = Out.RecordBuffer.data() + definition.Offset;
        if (slot[0] != 1) continue;
        const int32_t length = GetLE<int32_t>(slot + 1);
        const int32_t index = GetLE<int32_t>(slot + 5);
        if (index < 0 || index >= BlobCount || length <= 0 || BlobBuffers == nullptr ||
            BlobBuffers[index] == nullptr)
            continue;
        // Several slots may name one buffer, and the longest length wins in either order: 10 then
        // 40, or 40 then 10, both leave 40 bytes.
        std::string& bytes = Out.BlobValues[size_t(index)];
        if (bytes.size() < size_t(length))
            bytes.assign(reinterpret_cast<const char*>(BlobBuffers[index]), size_t(length));
    }
}

} // namespace

void TDataSession::CallRemoteProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                                       TProcedureParameters& Out) {
    // Cleared first, so results of an earlier call do not survive on a local session.
    Out = {};
    if (FIsRemote) FRemote->CallRemoteProcedure(ProcedureName, In, Out);
}

void TDataSession::ServerProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                                   TProcedureParameters& Out) {
    Out = {};
    // These pointers refer to the strings inside In, which must stay unchanged until the engine's
    // call returns.
    std::vector<const uint8_t*> inBlobs;
    for (const std::string& bytes : In.BlobValues)
        inBlobs.push_back(reinterpret_cast<const uint8_t*>(bytes.data()));
    uint16_t outCount = 0, outBlobCount = 0;
    const TFieldDefinition* outDefinitions = nullptr;
    const uint8_t* outRecord = nullptr;
    const uint8_t* const* outBlobs = nullptr;
    FDataEngine.ServerProcedure(this, ProcedureName, static_cast<uint16_t>(In.Definitions.size()),
                                In.Definitions.empty() ? nullptr : In.Definitions.data(),
                                In.RecordBuffer.empty() ? nullptr : In.RecordBuffer.data(),
                                static_cast<uint16_t>(inBlobs.size()),
                                inBlobs.empty() ? nullptr : inBlobs.data(), outCount, outDefinitions,
                                outRecord, outBlobCount, outBlobs);
    if (outRecord == nullptr) return;
    // The outputs still point into the host's memory; Out receives its own copies and does not
    // depend on how long the host keeps its buffers.
    CopyHostOutput(outCount, outDefinitions, outRecord, outBlobCount, outBlobs, Out);
}

} // namespace velqor
