/*
 * Carries the engine's transaction and SQL hooks to the handlers set on an engine instance.
 * Setting a handler stores it and then registers or removes the matching hook, with the instance
 * itself as client data. When a hook fires, the bridge gets that instance back, finds or makes the
 * wrapper components attached to the engine session and database, and calls the handler through
 * RunTrigger, which turns foreign exceptions into engine errors. The wrappers live in holders
 * owned by the engine objects, so later calls find the same components again.
 */
#include "components/velqor_bridges.h"

#include <exception>

#include "components/velqor_database.h"
#include "components/velqor_engine_instance.h"
#include "components/velqor_session.h"
#include "engine/storage/attached_object.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "platform/data/component.h"

namespace velqor {

namespace {

// Keeps a component made for an engine object, which frees it with itself.
// A component freed first (a database wrapper goes with its session
// wrapper, which owns it) is only forgotten.
class TComponentHolder : public TAttachedObject, private TComponent {
  public:
    explicit TComponentHolder(TComponent* Object) : FObject(Object) { FreeNotification(Object); }
    ~TComponentHolder() override {
        if (!FObject) return;
        TComponent* object = FObject;
        // The notification is withdrawn and the pointer cleared before the delete, so the dying
        // component does not call back into a holder that is itself being destroyed.
        RemoveFreeNotification(object);
        FObject = nullptr;
        delete object;
    }
    TComponent* Object() const { return FObject; }

  private:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == TOperation::opRemove && AComponent == FObject) FObject = nullptr;
    }

    TComponent* FObject;
};

// Gives null for an empty slot, for an attached object of another kind and for a holder whose
// component has gone; the callers then make a new wrapper. The cast to T is unchecked, so each
// slot must hold one component type only.
template <class T> T* HeldComponent(TAttachedObject* Attached) {
    auto* holder = dynamic_cast<TComponentHolder*>(Attached);
    return holder ? static_cast<T*>(holder->Object()) : nullptr;
}

// Valid only because the registrations below pass a TVELQOREngineInstance pointer as client data;
// a pointer of another type would be misread here.
TVELQOREngineInstance& InstanceOf(void* ClientData) {
    return *static_cast<TVELQOREngineInstance*>(ClientData);
}

} // namespace

void RunTrigger(uint16_t Code, TDataDirectory& Directory, const std::string& TableName,
                const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const EVELQOREngineError&) {
        // An engine error keeps its own code and context: 9729 raised in a rollback handler
        // arrives as 9729, not as 11315.
        throw;
    } catch (const std::exception& e) {
        TErrorContext context;
        context.Message = e.what();
        // Both bridges in this file pass an empty table name, so their errors name the database.
        if (TableName.empty())
            context.DatabaseName = Directory.ProperDataDirectoryName();
        else
            context.TableName = TableName;
        Directory.DataEngine().RaiseError(Code, context);
    }
}

TVELQORSession& CallbackSession(TDataSession& Session) {
    if (auto* session = HeldComponent<TVELQORSession>(Session.CallbackSessionObject())) return *session;
    auto* session = new TVELQORSession();
    // The holder takes the component before AcquireHandle runs, so a failure there frees the new
    // wrapper and leaves the slot as it was. The slot is filled only once the wrapper is complete.
    auto holder = std::make_unique<TComponentHolder>(session);
    session->AcquireHandle(Session);
    Session.SetCallbackSessionObject(std::move(holder));
    return *session;
}

TVELQORDatabase& CallbackDatabase(TDataSession& Session, TDataDirectory& Directory) {
    if (auto* database = HeldComponent<TVELQORDatabase>(Directory.CallbackDatabaseObject())) return *database;
    // The session wrapper is made first if need be, since it becomes the owner. If it is destroyed
    // before the engine database, it takes this component along, the holder empties, and the next
    // call builds a new one.
    auto* database = new TVELQORDatabase(&CallbackSession(Session));
    auto holder = std::make_unique<TComponentHolder>(database);
    database->AcquireHandle(Directory);
    Directory.SetCallbackDatabaseObject(std::move(holder));
    return *database;
}

bool TransactionTriggerBridge(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                              TDataDirectory* DataDirectory, const std::vector<std::string>& Tables) {
    TVELQOREngineInstance& instance = InstanceOf(ClientData);
    // Checked before the wrappers are requested, so an instance without handlers attaches nothing
    // to the engine objects.
    if (!instance.StartTransactionTrigger() && !instance.CommitTrigger() && !instance.RollbackTrigger())
        return true;
    if (!DataSession || !DataDirectory) return true;
    // The wrappers are made outside RunTrigger, so a failure in making them is not reported as a
    // failed handler under 11315.
    TVELQORSession& session = CallbackSession(*DataSession);
    TVELQORDatabase& database = CallbackDatabase(*DataSession, *DataDirectory);
    RunTrigger(11315, *DataDirectory, {}, [&] {
        switch (TriggerType) {
        case ttStartTransaction:
            // One hook serves three events, so each case tests its own handler. With only a commit
            // handler set, a transaction start still comes through here and calls nothing.
            if (instance.StartTransactionTrigger())
                instance.StartTransactionTrigger()(&instance, &session, &database, Tables);
            break;
        case ttCommit:
            if (instance.CommitTrigger()) instance.CommitTrigger()(&instance, &session, &database);
            break;
        case ttRollback:
            if (instance.RollbackTrigger()) instance.RollbackTrigger()(&instance, &session, &database);
            break;
        default:
            break;
        }
    });
    // The result is true on every path that returns; a handler stops the operation only by
    // throwing.
    return true;
}

bool SQLTriggerBridge(void* ClientData, TDataSession* DataSession, TDataDirectory* DataDirectory,
                      uint8_t StatementType, const std::string& SQL, double ExecutionTime,
                      int32_t RowsAffected) {
    TVELQOREngineInstance& instance = InstanceOf(ClientData);
    // The hook's session and database may be null, and without both there is nothing to wrap, so
    // the statement goes on without a call to the handler.
    if (!instance.SQLTrigger() || !DataSession || !DataDirectory) return true;
    TVELQORSession& session = CallbackSession(*DataSession);
    TVELQORDatabase& database = CallbackDatabase(*DataSession, *DataDirectory);
    RunTrigger(11316, *DataDirectory, {}, [&] {
        instance.SQLTrigger()(&instance, &session, &database, ConvertStatementType(StatementType), SQL,
                              ExecutionTime, RowsAffected);
    });
    return true;
}

// ---- The instance's trigger events ----

void TVELQOREngineInstance::RegisterTransactionTrigger() {
    // The hook stays as long as one of the three handlers is set: clearing the commit handler
    // while a rollback handler remains registers it again, and clearing the last one removes it.
    if (FStartTransactionTrigger || FCommitTrigger || FRollbackTrigger)
        Handle().Hooks().SetTransactionTriggerCallback(this, &TransactionTriggerBridge);
    else
        Handle().Hooks().SetTransactionTriggerCallback(nullptr, nullptr);
}

void TVELQOREngineInstance::SetStartTransactionTrigger(TStartTransactionTriggerEvent Value) {
    // The handler is stored before the registration, which decides by looking at the fields. The
    // two setters below depend on the same order.
    FStartTransactionTrigger = std::move(Value);
    RegisterTransactionTrigger();
}

void TVELQOREngineInstance::SetCommitTrigger(TEndTransactionTriggerEvent Value) {
    FCommitTrigger = std::move(Value);
    RegisterTransactionTrigger();
}

void TVELQOREngineInstance::SetRollbackTrigger(TEndTransactionTriggerEvent Value) {
    FRollbackTrigger = std::move(Value);
    RegisterTransactionTrigger();
}

void TVELQOREngineInstance::SetSQLTrigger(TSQLTriggerEvent Value) {
    FSQLTrigger = std::move(Value);
    // This hook has a single handler, so that handler alone decides whether it is registered.
    if (FSQLTrigger)
        Handle().Hooks().SetSQLTriggerCallback(this, &SQLTriggerBridge);
    else
        Handle().Hooks().SetSQLTriggerCallback(nullptr, nullptr);
}

} // namespace velqor
