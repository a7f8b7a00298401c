/*
 * Ties a dataset's use of a database to a set of flag bits. Opening the cursor sets a flag, and
 * the first flag set finds the session by name, opens the database through it and registers the
 * dataset as its client. Closing the cursor clears that flag, and when no bit is left the dataset
 * unregisters and hands the database back to its session. The held database pointer therefore
 * follows the flags, and the names that choose database and session can change only while the
 * dataset is closed.
 */
#include "components/velqor_db_dataset.h"

#include <algorithm>

#include "components/component_messages.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_engine.h"
#include "components/velqor_session.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

namespace velqor {

TVELQORDBDataSet::TVELQORDBDataSet(TComponent* AOwner) : TVELQORDataSet(AOwner) {}

// Errors are swallowed because a destructor must not throw. Closing comes first, while this
// class's CloseCursor can still run and release its flag.
TVELQORDBDataSet::~TVELQORDBDataSet() {
    try {
        Close();
    } catch (...) {
    }
    SetUpdateObject(nullptr);
    // A flag left set by a failed operation still releases the database.
    for (int32_t flag = 0; flag < 16 && FDBFlags != 0; ++flag)
        try {
            // The bit is cleared before the database is closed, so an error from closing does not
            // keep the flag set and the loop moves on.
            SetDBFlag(flag, false);
        } catch (...) {
        }
}

TDataDirectory* TVELQORDBDataSet::DBHandle() const {
    return FDatabase ? FDatabase->Handle() : nullptr;
}

TVELQORSession* TVELQORDBDataSet::DBSession() const {
    if (FDatabase) return FDatabase->Session();
    TVELQORSession* session = GlobalEngine() ? GlobalEngine()->FindSession(FSessionName) : nullptr;
    return session ? session : GlobalSession();
}

void TVELQORDBDataSet::SetDatabaseName(const std::string& Value) {
    std::string name = Value;
    std::replace(name.begin(), name.end(), '\\', '/');
    // The comparison uses the converted name, so giving a\b where a/b is set returns without any
    // check, even on an open dataset.
    if (name == FDatabaseName) return;
    CheckInactive();
    // A closed dataset can still hold the database through another flag, such as that of a
    // prepared query.
    if (FDatabase) DatabaseError(SDatabaseOpen, this);
    FDatabaseName = name;
    DataEvent(TDataEvent::dePropertyChange, nullptr);
}

void TVELQORDBDataSet::SetSessionName(const std::string& Value) {
    if (Value == FSessionName) return;
    CheckInactive();
    FSessionName = Value;
    DataEvent(TDataEvent::dePropertyChange, nullptr);
}

bool TVELQORDBDataSet::SetDBFlag(int32_t Flag, bool Value) {
    if (Flag < 0 || Flag > 15) return false;
    const auto bit = static_cast<uint16_t>(1u << Flag);
    const bool previous = (FDBFlags & bit) != 0;
    if (Value) {
        if (previous) return true;
        // The bit is set only after the database is open, so an error from opening leaves the flag
        // clear and a later call tries again.
        if (FDBFlags == 0) {
            RebindDatabase();
            FDatabase = OpenDatabase();
            FDatabase->RegisterClient(this);
        }
        FDBFlags = static_cast<uint16_t>(FDBFlags | bit);
    } else if (previous) {
        FDBFlags = static_cast<uint16_t>(FDBFlags & ~bit);
        // With flags 0 and 1 set the value is 3. Clearing flag 0 leaves 2 and the database stays
        // held; clearing flag 1 gives 0 and releases it.
        if (FDBFlags == 0 && FDatabase) {
            TVELQORDatabase* database = FDatabase;
            // The pointer is cleared before the two calls below, so anything that calls back into
            // this dataset finds no database held.
            FDatabase = nullptr;
            database->UnRegisterClient(this);
            CloseDatabase(database);
        }
    }
    return previous;
}

void TVELQORDBDataSet::RebindDatabase() {
    // A database component made in the default session for a dataset of
    // another session moves to the session its own name gives.
    if (FDatabaseName.empty() || FSessionName.empty() || !GlobalEngine()) return;
    TVELQORSession* session = GlobalEngine()->FindSession(FSessionName);
    // A database of that name already in the dataset's session needs no move.
    if (!session || session->FindDatabase(FDatabaseName)) return;
    TVELQORSession* defaultSession = GlobalSession();
    if (!defaultSession || defaultSession == session) return;
    TVELQORDatabase* database = defaultSession->FindDatabase(FDatabaseName);
    if (!database || database->SessionName() == defaultSession->SessionName()) return;
    // Copied first, because the next line empties the session name it is read from.
    const std::string target = database->SessionName();
    database->SetSessionName({});
    database->SetSessionName(target);
    if (TVELQORSession* owner = database->Session()) owner->Open();
}

TVELQORDatabase* TVELQORDBDataSet::OpenDatabase() {
    if (!GlobalEngine()) DatabaseError(SDatabaseClosed, this);
    return GlobalEngine()->GetSessionByName(FSessionName)->OpenDatabase(FDatabaseName);
}

void TVELQORDBDataSet::CloseDatabase(TVELQORDatabase* Database) {
    if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

void TVELQORDBDataSet::OpenCursor(bool InfoQuery) {
    // The flag comes first because the base class opens its cursor in the database that the flag
    // obtains.
    SetDBFlag(dbfOpened, true);
    TVELQORDataSet::OpenCursor(InfoQuery);
}

void TVELQORDBDataSet::CloseCursor() {
    try {
        TVELQORDataSet::CloseCursor();
    } catch (...) {
        // The flag is released on failure too, otherwise a failed close would keep the database
        // held.
        SetDBFlag(dbfOpened, false);
        throw;
    }
    SetDBFlag(dbfOpened, false);
}

void TVELQORDBDataSet::Disconnect() {
    Close();
}

void TVELQORDBDataSet::SetUpdateObject(TVELQORDataSetUpdateObject* Value) {
    if (Value == FUpdateObject) return;
    if (FUpdateObject && FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
    // Stored before SetDataSet is called, so an update object that calls back here with itself
    // ends at the first test.
    FUpdateObject = Value;
    if (!Value) return;
    // An update object serves one dataset at a time. The previous one loses its pointer directly,
    // without a call to its setter.
    if (TVELQORDBDataSet* other = Value->GetDataSet(); other && other != this) other->FUpdateObject = nullptr;
    Value->SetDataSet(this);
}

} // namespace velqor
