// The sessions of the server's clients.

#include "engine/server/server_session.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/cursor/data_cursor.h"
#include "engine/server/base_thread.h"
#include "engine/server/data_socket.h"
#include "engine/server/database_server.h"
#include "engine/server/memory_folders.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

// All 16 bytes are random and then written in the form of a GUID; no bits are set aside for a
// version or variant.
std::string NewSessionUniqueID() {
    uint8_t bits[16];
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop asks for the rest until all 16
    // are there.
    while (done < sizeof bits) {
        const ssize_t got = getrandom(bits + done, sizeof bits - done, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave anything; it is simply tried again. Any
            // other error raises, because going on would put uninitialised bytes into the ID.
            if (errno == EINTR) continue;
            TErrorContext context;
            context.Message = "no random bits for a session";
            RaiseEngineError(VELQOR_REMOTEUNKNOWN, context);
        }
        done += static_cast<size_t>(got);
    }
    // 38 characters and the terminator: 32 hex digits, four hyphens and two braces.
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7], bits[8], bits[9],
                  bits[10], bits[11], bits[12], bits[13], bits[14], bits[15]);
    return text;
}

// The differences of all characters are gathered before the answer is given, so for texts of equal
// length the work does not depend on where they first differ.
bool SameUniqueID(const std::string& A, const std::string& B) {
    // Two empty IDs do not count as the same, so an ID that was never set matches nothing.
    if (A.size() != B.size() || A.empty()) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < A.size(); ++i) {
        // Letter case does not count: GUID text may come in either.
        const auto lower = [](char c) {
            // Setting the bit 0x20 turns 'A' (0x41) into 'a' (0x61). Digits, hyphens and braces
            // are left alone.
            return static_cast<uint8_t>(c | ((c >= 'A' && c <= 'Z') ? 0x20 : 0));
        };
        // A difference once found stays in: '1' against '3' leaves the bit 2 set, whatever
        // follows.
        difference |= static_cast<uint8_t>(lower(A[i]) ^ lower(B[i]));
    }
    return difference == 0;
}

namespace {

// 64 bits wide, so that a limit in megabytes multiplied by it does not overflow: 4096 MB is
// already past 32 bits.
constexpr int64_t kMiB = 1024 * 1024;

// Numbers the sessions' in-memory folders, never the same twice in a process.
std::atomic<uint64_t> NextMemoryFolder{1};

} // namespace

// --- TBaseSession ---

TBaseSession::TBaseSession(TDatabaseServer& Server) : FUserUniqueID(NewSessionUniqueID()), FServer(Server) {
    // The moment is kept twice: as local time, and on the steady clock, which does not jump when
    // the system's time is changed.
    FCreated = FLastConnected = ServerLocalNow();
    FLastConnectedAt = TServerSteadyClock::now();
}

void TBaseSession::Connect(TBaseThread& Thread) {
    Thread.SetSessionHandle(FHandle);
    {
        // The thread and its socket change together under the lock, because CancelProgress and
        // Disconnect take the socket under the same lock.
        std::lock_guard lock(FAttachSection);
        FThread.store(&Thread);
        FSocket = Thread.Socket();
    }
    // Disconnect clears FUserAddress but leaves FLastAddress, so the address of the last
    // connection remains known.
    FUserAddress = FLastAddress = Thread.ClientAddress();
    FUserProcess = Thread.ClientProcess();
    FUserThread = Thread.ClientThread();
    FIsEncrypted = Thread.ClientEncrypted();
    FLastConnected = ServerLocalNow();
    FLastConnectedAt = TServerSteadyClock::now();
}

// Ends the connection, not the session: the object stays and Connect can attach it to another
// thread. A session that is logged in reports a disconnect, one that is not reports a logout, in
// both cases before the address is cleared.
void TBaseSession::Disconnect(bool Close) {
    if (LoggedIn()) {
        if (Connected()) DisplayDisconnect();
    } else {
        DisplayLogout();
    }
    // A session without a connection has nothing to detach, and its last-connected time must not
    // move.
    if (!Connected()) return;
    std::shared_ptr<TDataSocket> socket;
    {
        std::lock_guard lock(FAttachSection);
        TBaseThread* thread = FThread.exchange(nullptr);
        // The thread no longer serves this session: its end must not touch it.
        if (thread != nullptr && thread->SessionHandle() == FHandle) thread->SetSessionHandle(0);
        // Moved out under the lock but closed after it is released, so that closing does not hold
        // up others who want FAttachSection.
        socket = std::move(FSocket);
    }
    if (Close && socket) socket->Close();
    // From here on the two times mark when the connection ended, no longer when it began.
    FLastConnected = ServerLocalNow();
    FLastConnectedAt = TServerSteadyClock::now();
    FUserAddress.clear();
    FIsEncrypted = false;
}

// Closes the socket but leaves the session attached to its thread. The copy of the shared pointer
// keeps the socket object alive even if Disconnect drops its own at the same moment.
void TBaseSession::CancelProgress() {
    std::shared_ptr<TDataSocket> socket;
    {
        std::lock_guard lock(FAttachSection);
        socket = FSocket;
    }
    if (socket) socket->Close();
}

// --- TServerSession ---

TServerSession::TServerSession(TDatabaseServer& Server) : TBaseSession(Server) {
    TDataEngine& engine = Server.Engine();
    FDataSession = engine.StartDataSession();
    TServerConfigFields fields;
    Server.Config().GetServer(fields);
    std::error_code error;
    // The overload with an error code does not throw. If the path cannot be made absolute, or none
    // is configured, the data session keeps the private directory it has.
    const std::filesystem::path temporary = std::filesystem::absolute(fields.TempDirectory, error);
    if (!fields.TempDirectory.empty() && !error) FDataSession->SetPrivateDirectory(temporary.string());
    // The bounds are copied here, and the cursor and statement limits are checked against this
    // copy, not against the configuration.
    FBounds = fields.Bounds;
    // The limit for the whole server is set again by every new session, from the configuration as
    // it is at that moment.
    Server.SessionMemory().SetServerLimit(FBounds.ServerMemoryMB * kMiB);
    // Each callback gets this object as its ClientData and casts it back, so the data session must
    // not call them once this object is gone; the destructor closes it first.
    FDataSession->SetGetPathCallback(this, &GetPathCallback);
    FDataSession->SetGetRightsCallback(this, &GetRightsCallback);
    FDataSession->SetCheckRightsCallback(this, &CheckRightsCallback);
    FDataSession->SetPasswordCallback(this, &PasswordCallback);
    BoundLockWaits();
}

// Reads the configuration anew on each call, so calling it again brings a changed MaxLockWait into
// a running session.
void TServerSession::BoundLockWaits() {
    TServerConfigFields fields;
    Server().Config().GetServer(fields);
    // Seconds become milliseconds: a MaxLockWait of 15 gives 15000.
    FDataSession->SetTransLockBoundMs(static_cast<int32_t>(fields.MaxLockWait) * 1000);
}

TServerSession::~TServerSession() {
    // The statements and cursors go before the databases they stand on.
    FreeQueryStatements(nullptr);
    FreeDataCursors(nullptr);
    // An exception that left a destructor would end the process, so a failure to close is logged
    // and the memory folder is still cleared.
    try {
        Server().Engine().CloseDataSession(FDataSession);
    } catch (const std::exception& e) {
        Server().LogEvent(lcError, leDisconnect,
                          std::string("Internal error removing session [") + e.what() + "]");
    }
    EndMemoryFolder();
}

// Does nothing when the session already has its folder, so it can be called before each use.
void TServerSession::StartMemoryFolder() {
    if (!FMemoryFolder.empty()) return;
    // The number keeps apart two sessions of the same user and client process.
    FMemoryFolder = ClientMemoryFolder(FUserName, FUserProcess, NextMemoryFolder.fetch_add(1));
    FMemoryBudget = Server().SessionMemory().AddFolder(FMemoryFolder, FBounds.SessionMemoryMB * kMiB);
}

void TServerSession::EndMemoryFolder() {
    if (FMemoryFolder.empty()) return;
    // No other session reaches the folder, and its files are closed by now:
    // every one goes, the tables and whatever else the engine kept there.
    TFileRegistry& registry = Server().Engine().FileRegistry();
    std::vector<std::string> names;
    // The names are collected first and the files deleted afterwards, so the registry does not
    // change while it is being listed.
    registry.GetFileNames(true, "*", true, true, names);
    for (const std::string& name : names) {
        // Walks back to just behind the last separator: if that stands at index 4, folderEnd
        // becomes 5. A name without a separator ends at 0 and gives an empty folder.
        size_t folderEnd = name.size();
        while (folderEnd > 0 && !IsPathSeparator(name[folderEnd - 1]))
            --folderEnd;
        // The whole folder is compared, not a prefix, so the files of a folder whose name merely
        // begins the same are left alone.
        if (CompareTextCI(StripTrailingBackslashes(std::string_view(name).substr(0, folderEnd)),
                          FMemoryFolder) == 0)
            registry.DeleteFile(name, true);
    }
    Server().SessionMemory().RemoveFolder(FMemoryFolder);
}

// Finds a free slot, counted from 0, without marking it as taken; the caller must fill it at once.
// It raises if there is none.
int32_t TServerSession::TakeCursorSlot() {
    const auto held = std::count_if(FDataCursors.begin(), FDataCursors.end(),
                                    [](const TCursorSlot& Slot) { return Slot.Cursor() != nullptr; });
    // A MaxCursors of 0 sets no limit of its own, which leaves only the size of the table. With a
    // limit of 2 the third cursor is refused.
    if (FBounds.MaxCursors != 0 && held >= FBounds.MaxCursors)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(Server().Name()));
    for (int32_t tried = 0; tried < kMaxSessionCursors; ++tried) {
        const int32_t slot = FNextCursorSlot;
        // The search goes on behind the slot last tried instead of starting at the front, so a
        // handle just freed is not given out again at once and a client's stale handle tends to
        // find an empty slot.
        FNextCursorSlot = (FNextCursorSlot + 1) % kMaxSessionCursors;
        if (FDataCursors[slot].Cursor() == nullptr) return slot;
    }
    RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(Server().Name()));
}

int32_t TServerSession::AddDataCursor(std::unique_ptr<TDataCursor> Cursor) {
    const int32_t slot = TakeCursorSlot();
    FDataCursors[slot].Owned = std::move(Cursor);
    // Handles are one more than the slot, which leaves 0 free to mean no cursor.
    return slot + 1;
}

// Ownership passes to the caller. A slot that holds only a result cursor gives null, as there is
// nothing owned to hand over.
std::unique_ptr<TDataCursor> TServerSession::RemoveDataCursor(int32_t Handle) {
    if (Handle < 1 || Handle > kMaxSessionCursors) return nullptr;
    return std::move(FDataCursors[Handle - 1].Owned);
}

TDataCursor* TServerSession::FindDataCursor(int32_t Handle) const {
    if (Handle < 1 || Handle > kMaxSessionCursors) return nullptr;
    return FDataCursors[Handle - 1].Cursor();
}

// A null Database means the cursors of all databases. Owned cursors are destroyed; result cursors
// are only forgotten.
void TServerSession::FreeDataCursors(const TDataDirectory* Database) {
    for (TCursorSlot& slot : FDataCursors) {
        TDataCursor* cursor = slot.Cursor();
        if (cursor == nullptr || (Database != nullptr && &cursor->DataDirectory() != Database)) continue;
        slot.Owned.reset();
        slot.Result = nullptr;
    }
}

// Keeps a bare pointer. Whoever owns the cursor must call ForgetResultCursor or
// ReplaceResultCursor before it goes, or the handle would lead to a freed object.
int32_t TServerSession::AddResultCursor(TDataCursor& Cursor) {
    const int32_t slot = TakeCursorSlot();
    FDataCursors[slot].Result = &Cursor;
    return slot + 1;
}

bool TServerSession::IsResultCursor(int32_t Handle) const {
    return Handle >= 1 && Handle <= kMaxSessionCursors && FDataCursors[Handle - 1].Result != nullptr;
}

// Leaves a slot with an owned cursor alone, so one slot does not come to hold both kinds. A handle
// out of range is ignored.
void TServerSession::ReplaceResultCursor(int32_t Handle, TDataCursor& Cursor) {
    if (Handle >= 1 && Handle <= kMaxSessionCursors && FDataCursors[Handle - 1].Owned == nullptr)
        FDataCursors[Handle - 1].Result = &Cursor;
}

void TServerSession::ForgetResultCursor(int32_t Handle) {
    if (Handle >= 1 && Handle <= kMaxSessionCursors) FDataCursors[Handle - 1].Result = nullptr;
}

// Hands out slots in the same circular way as TakeCursorSlot, and a MaxStatements of 0 again sets
// no limit of its own. The statement belongs to the session from here on.
int32_t TServerSession::AddQueryStatement(std::unique_ptr<TQueryStatement> Statement) {
    const auto held =
        std::count_if(FStatements.begin(), FStatements.end(),
                      [](const TSessionStatement& Entry) { return Entry.Statement != nullptr; });
    if (FBounds.MaxStatements != 0 && held >= FBounds.MaxStatements)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(Server().Name()));
    for (int32_t tried = 0; tried < kMaxSessionStatements; ++tried) {
        const int32_t slot = FNextStatementSlot;
        FNextStatementSlot = (FNextStatementSlot + 1) % kMaxSessionStatements;
        if (FStatements[slot].Statement == nullptr) {
            // The whole entry is written, so nothing of an earlier statement in this slot remains.
            FStatements[slot] = {std::move(Statement), 0, {}, false};
            return slot + 1;
        }
    }
    RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(Server().Name()));
}

// The pointer leads into the session's table; once the statement is freed the entry stands empty
// and may go to another one.
TServerSession::TSessionStatement* TServerSession::FindQueryStatement(int32_t Handle) {
    if (Handle < 1 || Handle > kMaxSessionStatements || FStatements[Handle - 1].Statement == nullptr)
        return nullptr;
    return &FStatements[Handle - 1];
}

bool TServerSession::FreeQueryStatement(int32_t Handle) {
    TSessionStatement* entry = FindQueryStatement(Handle);
    if (entry == nullptr) return false;
    // The cursor slot goes first, since it points at a result of this statement and would
    // otherwise outlive it.
    if (entry->ResultHandle != 0) ForgetResultCursor(entry->ResultHandle);
    // Taken out first: freeing it must not find it again.
    std::unique_ptr<TQueryStatement> statement = std::move(entry->Statement);
    *entry = {};
    statement.reset();
    return true;
}

void TServerSession::FreeQueryStatements(const TDataDirectory* Database) {
    // Goes by handle, and freeing only empties the entry in place, so the loop is not disturbed.
    for (int32_t handle = 1; handle <= kMaxSessionStatements; ++handle) {
        const TSessionStatement& entry = FStatements[handle - 1];
        if (entry.Statement != nullptr &&
            (Database == nullptr || &entry.Statement->DataDirectory() == Database))
            FreeQueryStatement(handle);
    }
}

void TServerSession::Connect(TBaseThread& Thread) {
    TBaseSession::Connect(Thread);
    // Only after the base class has taken the address from the thread.
    FDataSession->SetAddress(FUserAddress);
}

void TServerSession::Disconnect(bool Close) {
    TBaseSession::Disconnect(Close);
    // When a connection was ended, the base class has just cleared FUserAddress, so the data
    // session loses its address as well.
    FDataSession->SetAddress(FUserAddress);
}

void TServerSession::DisplayConnect() {
    // The engine's answer is kept and passed back with every later report, so this has to come
    // before the others.
    FUserData = Server().Engine().ServerConnect(FIsEncrypted, FUserAddress);
}

void TServerSession::DisplayReconnect() {
    Server().Engine().ServerReconnect(FIsEncrypted, FUserAddress, FUserData);
}

void TServerSession::DisplayLogin() {
    Server().Engine().ServerLogin(FUserName, FUserData);
}

void TServerSession::DisplayLogout() {
    Server().Engine().ServerLogout(FUserData);
}

void TServerSession::DisplayDisconnect() {
    Server().Engine().ServerDisconnect(FUserData, FLastAddress);
}

TDataDirectory* TServerSession::FindDataDirectory(int32_t Handle) const {
    if (Handle <= 0) return nullptr;
    // Checked before the lookup, so a client that comes back learns that its transaction is gone
    // instead of working on as if it were still open.
    if (TransactionEnded(Handle)) RaiseLocksReleased();
    return static_cast<TDataDirectory*>(FDataSession->DataDirectories().FindObject(Handle));
}

// Frees what a session without a connection would keep from others, while the session and its open
// databases remain. Statements and cursors go before the rollback, so none of them stands on a
// transaction that is being undone.
void TServerSession::ReleaseLocks() {
    FLastRelease = TServerSteadyClock::now();
    FreeQueryStatements(nullptr);
    FreeDataCursors(nullptr);
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataSession->DataDirectories().NextObject(handle, object)) {
        auto& database = *static_cast<TDataDirectory*>(object);
        if (!database.InTransaction()) continue;
        // Noted before the rollback, so the handle is marked even if the rollback throws.
        FEndedTransactions.insert(handle);
        try {
            database.RollbackTransaction(false);
        } catch (const std::exception& e) {
            // A failure in one database is logged and the loop goes on, so the other transactions
            // are still rolled back.
            Server().LogEvent(lcError, leDeadSession,
                              std::string("Internal error rolling back a dead session's transaction [") +
                                  e.what() + "]");
        }
    }
}

void TServerSession::RaiseLocksReleased() const {
    TErrorContext context = ServerErrorContext(Server().Name(), FUserName);
    context.Message = "the session's transactions were rolled back and its cursors and locks given up "
                      "while it had no connection";
    RaiseEngineError(VELQOR_REMOTEUNKNOWN, context);
}

// Gives one line of text, for example "transaction Vendas(Itens,Notas); table Vendas.Itens;
// records Vendas.Notas (3)", or "-" when nothing is held.
std::string TServerSession::HeldLocks() const {
    std::string text;
    const auto add = [&](const std::string& Item) { text += (text.empty() ? "" : "; ") + Item; };
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataSession->DataDirectories().NextObject(handle, object)) {
        const auto& database = *static_cast<const TDataDirectory*>(object);
        std::string restricted;
        for (size_t i = 0; i < database.DataTableCount(); ++i) {
            const IDataTable& table = database.DataTable(i);
            // Tables are named only for a restricted transaction; any other shows the database
            // name alone.
            if (database.RestrictedTransaction() && table.InTransaction())
                restricted += (restricted.empty() ? "" : ",") + table.TableName();
        }
        if (database.InTransaction())
            add("transaction " + database.Name() + (restricted.empty() ? "" : "(" + restricted + ")"));
        for (size_t i = 0; i < database.DataTableCount(); ++i) {
            const IDataTable& table = database.DataTable(i);
            const IDataTable::THeldLocks held = table.HeldLocks();
            const std::string name = database.Name() + "." + table.TableName();
            if (held.Table) add("table " + name);
            if (held.Records > 0) add("records " + name + " (" + std::to_string(held.Records) + ")");
            if (held.Semaphores > 0) add("semaphores " + name + " (" + std::to_string(held.Semaphores) + ")");
        }
    }
    return text.empty() ? "-" : text;
}

void TServerSession::CheckRight(TDataDirectory& Database, uint8_t Right) const {
    // Right is a bit number, not a mask: 3 tests the bit with the value 8.
    if ((Database.ServerRights() & (1 << Right)) == 0)
        RaiseEngineError(VELQOR_REMOTENOTAUTH,
                         ServerErrorContext(Server().Name(), FUserName, Database.Name()));
}

std::string TServerSession::GetPathCallback(void* ClientData, const std::string& DataDirectoryName) {
    auto& session = *static_cast<TServerSession*>(ClientData);
    // Tested before the configuration is asked, so "Memory" in any letter case leads to the
    // session's own folder even if a database of that name is configured.
    if (CompareTextCI(DataDirectoryName, "Memory") == 0) return session.MemoryFolder();
    std::string path;
    if (!session.Server().Config().CheckForDatabase(session.FUserName, DataDirectoryName, path))
        RaiseEngineError(VELQOR_REMOTENODB,
                         ServerErrorContext(session.Server().Name(), {}, DataDirectoryName));
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    // If the path cannot be made absolute, it is used as configured.
    return error ? path : full.string();
}

int32_t TServerSession::GetRightsCallback(void* ClientData, TDataDirectory* DataDirectory) {
    auto& session = *static_cast<TServerSession*>(ClientData);
    // No database gives no rights. One in memory gives the full administrator rights whoever the
    // user is, as its folder belongs to this session alone; the rest depends on the configuration.
    if (DataDirectory == nullptr) return 0;
    if (DataDirectory->InMemory()) return TConfiguration::GetAdminRights();
    return session.Server().Config().GetDatabaseRights(session.FUserName, DataDirectory->Name());
}

bool TServerSession::PasswordCallback(void* ClientData) {
    auto& session = *static_cast<TServerSession*>(ClientData);
    TBaseThread* thread = session.Thread();
    // Only the thread serving the connection talks on it; work on the
    // session from anywhere else gets no password.
    if (thread == nullptr || thread->ThreadID() != static_cast<int32_t>(syscall(SYS_gettid))) return false;
    // The question goes to the client over its connection, and this thread waits for the flag that
    // comes back.
    return thread->AskCallback(ServerCallbackOf(cbPassword)).Flag;
}

bool TServerSession::CheckRightsCallback(void* ClientData, TDataDirectory* DataDirectory,
                                         TDatabaseRight RightToCheck) {
    auto& session = *static_cast<TServerSession*>(ClientData);
    // A missing right is raised by CheckRight, not returned as false, so the client gets an error
    // that names the user and the database. Without a database there is nothing to check.
    if (DataDirectory != nullptr) session.CheckRight(*DataDirectory, RightToCheck);
    return true;
}

} // namespace velqor
