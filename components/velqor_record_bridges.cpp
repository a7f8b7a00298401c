// The record trigger and record error bridges: the engine's record being
// inserted, updated or deleted shown to the instance's handlers as a
// TVELQORRecord, made the first time a cursor needs one and freed when the
// cursor closes. A before trigger leaves the record in editing: the
// handler's changes are in the engine's buffer, which the engine then
// stores; the following after trigger or error ends the editing.

#include <exception>
#include <memory>

#include "components/velqor_bridges.h"
#include "components/velqor_database.h"
#include "components/velqor_engine_instance.h"
#include "components/velqor_record.h"
#include "components/velqor_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/attached_object.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"
#include "platform/data/dataset.h"

namespace velqor {

namespace {

// Lets the cursor hold the wrapper through the engine's own attached-object type; the
// dynamic_casts below find it again and yield nullptr when nothing is attached.
class TRecordHolder : public TAttachedObject {
  public:
    TVELQORRecord Record;
};

TVELQORRecord& CallbackRecord(TDataCursor& Cursor) {
    if (auto* holder = dynamic_cast<TRecordHolder*>(Cursor.CallbackRecordObject())) return holder->Record;
    auto holder = std::make_unique<TRecordHolder>();
    // Taken before the move, which leaves holder empty. The object itself stays where it is on the
    // heap, so the reference remains valid after the cursor takes ownership.
    TVELQORRecord& record = holder->Record;
    Cursor.SetCallbackRecordObject(std::move(holder));
    return record;
}

// The cursor's record wrapper when it has one.
TVELQORRecord* ExistingRecord(TDataCursor& Cursor) {
    auto* holder = dynamic_cast<TRecordHolder*>(Cursor.CallbackRecordObject());
    return holder ? &holder->Record : nullptr;
}

void EndEditing(TVELQORRecord& Record) {
    if (Record.IsEditing()) Record.EndEdit();
}

bool IsBefore(uint8_t TriggerType) {
    return TriggerType == ttBeforeInsert || TriggerType == ttBeforeUpdate || TriggerType == ttBeforeDelete;
}

} // namespace

// Each normal return is true, so a handler refuses an operation by throwing, not through the
// result. Before types show the record in editing, after types show it in browse state, where
// SetFieldData returns without writing.
bool TriggerBridge(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                   TDataDirectory* DataDirectory, TBufferedFileReader* DataCursor, int32_t RecordNumber,
                   uint8_t* RecordBuffer, uint8_t* OldRecordBuffer) {
    auto& instance = *static_cast<TVELQOREngineInstance*>(ClientData);
    // Both guards come before the Callback calls, so an operation that no handler can see creates
    // no wrappers.
    if (!instance.HasRecordTriggers() || TriggerType > ttAfterDelete) return true;
    if (!DataSession || !DataDirectory || !DataCursor) return true;
    auto& cursor = static_cast<TDataCursor&>(*DataCursor);
    TVELQORSession& session = CallbackSession(*DataSession);
    TVELQORDatabase& database = CallbackDatabase(*DataSession, *DataDirectory);
    TVELQORRecord& record = CallbackRecord(cursor);
    // The slot may be empty. The lookup of TriggerType + 1 below relies on each after type
    // directly following its before type; it makes the BLOB copies even when only the after
    // handler is set.
    const TTriggerEvent& event = instance.RecordTrigger(static_cast<TTriggerType>(TriggerType));

    // The BLOBs of the record about to change or go are read and replaced
    // through copies of their own.
    if ((TriggerType == ttBeforeUpdate || TriggerType == ttBeforeDelete) &&
        (event || instance.RecordTrigger(static_cast<TTriggerType>(TriggerType + 1))) &&
        cursor.Layout().BlobFieldCount() > 0)
        cursor.CreateBlobCopies(RecordBuffer, true);

    RunTrigger(11314, *DataDirectory, cursor.ProperTableName(), [&] {
        if (IsBefore(TriggerType)) {
            if (!event) return;
            // A record still in editing, for instance one kept so by a retry, retains its binding
            // and the changes made to it.
            if (!record.IsEditing()) {
                record.Bind(&cursor, RecordNumber, true, RecordBuffer, OldRecordBuffer);
                record.BeginEdit();
            }
            try {
                event(&instance, &session, &database, cursor.TableName(), &record);
            } catch (...) {
                // A failed before trigger must not leave the record in editing: the next before
                // trigger would then skip Bind and show this call's buffer again.
                EndEditing(record);
                throw;
            }
        } else {
            // Runs even without an after handler, since the before trigger may have left the
            // record in editing. It also has to precede Bind, which refreshes the dataset only in
            // browse state.
            EndEditing(record);
            if (!event) return;
            record.Bind(&cursor, RecordNumber, true, RecordBuffer, OldRecordBuffer);
            event(&instance, &session, &database, cursor.TableName(), &record);
        }
    });
    return true;
}

bool ErrorBridge(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                 TDataDirectory* DataDirectory, TBufferedFileReader* DataCursor, int32_t RecordNumber,
                 uint8_t* RecordBuffer, const std::exception& E, uint8_t& Response) {
    auto& instance = *static_cast<TVELQOREngineInstance*>(ClientData);
    // Failing is the default: it stands when a needed object is null, when this error type has no
    // handler, or when the handler leaves the action alone.
    TDataAction action = TDataAction::daFail;
    if (instance.HasErrorEvents() && DataSession && DataDirectory && DataCursor) {
        auto& cursor = static_cast<TDataCursor&>(*DataCursor);
        TVELQORSession& session = CallbackSession(*DataSession);
        TVELQORDatabase& database = CallbackDatabase(*DataSession, *DataDirectory);
        TVELQORRecord& record = CallbackRecord(cursor);
        if (const TErrorEvent& event = instance.RecordError(ErrorType)) {
            if (!record.IsEditing()) {
                // The one buffer serves as current and old record, so old values read here equal
                // the current ones.
                record.Bind(&cursor, RecordNumber, true, RecordBuffer, RecordBuffer);
                record.BeginEdit();
            }
            event(&instance, &session, &database, cursor.TableName(), &record, E, action);
        }
    }
    Response = static_cast<uint8_t>(action);
    // A retry keeps the editing open along with the handler's corrections. Any other answer ends
    // it, including editing begun by a before trigger; ExistingRecord is used so that no wrapper
    // is created merely to be ended.
    if (action != TDataAction::daRetry)
        if (TVELQORRecord* record =
                DataCursor ? ExistingRecord(static_cast<TDataCursor&>(*DataCursor)) : nullptr)
            EndEditing(*record);
    return true;
}

// ---- The instance's record events ----

bool TVELQOREngineInstance::HasRecordTriggers() const {
    for (const TTriggerEvent& event : FRecordTriggers)
        if (event) return true;
    return false;
}

bool TVELQOREngineInstance::HasErrorEvents() const {
    return FOnInsertError || FOnUpdateError || FOnDeleteError;
}

// Returns a reference, so the case without a handler needs a static empty event to refer to. Type
// 2 has no event of its own and takes that path, as does any value above 3.
const TErrorEvent& TVELQOREngineInstance::RecordError(uint8_t ErrorType) const {
    static const TErrorEvent none;
    switch (ErrorType) {
    case 0:
        return FOnInsertError;
    case 1:
        return FOnUpdateError;
    case 3:
        return FOnDeleteError;
    default:
        return none;
    }
}

void TVELQOREngineInstance::SetRecordTrigger(TTriggerType Type, TTriggerEvent Value) {
    // The slot is stored first because HasRecordTriggers reads the slots. The engine callback is
    // thus installed while at least one handler is set, and clearing the last one removes it.
    FRecordTriggers.at(Type) = std::move(Value);
    if (HasRecordTriggers())
        Handle().Hooks().SetTriggerCallback(this, &TriggerBridge);
    else
        Handle().Hooks().SetTriggerCallback(nullptr, nullptr);
}

// Event has to be one of the three fields that HasErrorEvents reads, as the decision to install or
// remove the callback rests on them after the assignment.
void TVELQOREngineInstance::SetRecordError(TErrorEvent& Event, TErrorEvent Value) {
    Event = std::move(Value);
    if (HasErrorEvents())
        Handle().Hooks().SetErrorCallback(this, &ErrorBridge);
    else
        Handle().Hooks().SetErrorCallback(nullptr, nullptr);
}

} // namespace velqor
