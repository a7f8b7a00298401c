#pragma once
// TVELQORDBDataSet: a dataset bound by name to a database component and a
// session component. It holds the database only while it needs it, through
// numbered reference flags: setting the first flag opens the database
// through its session, clearing the last one closes it again.
//
//   0  the dataset is open             3  a table works on a temporary cursor
//   1  a query is prepared             4  a table reads its field definitions
//   6  a provider call runs            5  a table reads or changes its indexes

#include <cstdint>
#include <string>

#include "components/velqor_dataset.h"
#include "platform/data/custom_connection.h"

namespace velqor {

class TDataDirectory;
class TVELQORDatabase;
class TVELQORSession;
class TVELQORDBDataSet;

// An object that gives a dataset's changes as SQL; no class of the system
// implements one.
class TVELQORDataSetUpdateObject : public TComponent {
  public:
    using TComponent::TComponent;
    virtual TVELQORDBDataSet* GetDataSet() const = 0;
    virtual void SetDataSet(TVELQORDBDataSet* Value) = 0;
    virtual std::string GetSQL(TUpdateKind UpdateKind) const = 0;
};

class TVELQORDBDataSet : public TVELQORDataSet, public IConnectionClient {
  public:
    static constexpr int32_t dbfOpened = 0;
    static constexpr int32_t dbfPrepared = 1;
    static constexpr int32_t dbfTable = 3;
    static constexpr int32_t dbfFieldList = 4;
    static constexpr int32_t dbfIndexList = 5;
    static constexpr int32_t dbfProvider = 6;

    explicit TVELQORDBDataSet(TComponent* AOwner = nullptr);
    ~TVELQORDBDataSet() override;

    // The database component held, nullptr while no flag is set.
    TVELQORDatabase* Database() const { return FDatabase; }
    TDataDirectory* DBHandle() const;
    // The held database's session, else the session of SessionName, else
    // the default session.
    TVELQORSession* DBSession() const;

    const std::string& DatabaseName() const { return FDatabaseName; }
    // '\' is read as '/'. Needs a closed dataset and no held database
    // ("Cannot perform this operation on an open database").
    virtual void SetDatabaseName(const std::string& Value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& Value);

    // Sets or clears a reference flag and answers its previous state (False
    // for a flag above 15). The first flag opens the database; if that
    // fails the flag stays clear.
    virtual bool SetDBFlag(int32_t Flag, bool Value);
    uint16_t DBFlags() const { return FDBFlags; }

    // Closes the dataset; the database calls it as it closes.
    void Disconnect() override;

    TVELQORDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
    void SetUpdateObject(TVELQORDataSetUpdateObject* Value);

    // --- Provider support (velqor_provider_support.cpp) ---
    // Runs SQL on the database (Execute) with flag 6 held meanwhile; with
    // ResultSet, on a new query handed back (the caller frees it).
    int32_t PSExecuteStatement(std::string_view SQL, TParams* Params,
                               TDataSet** ResultSet = nullptr) override;
    // A provider transaction holds flag 6 from its start to its end, so the
    // database stays open between the provider's statements.
    void PSEndTransaction(bool Commit) override;
    void PSStartTransaction() override;
    // Whether the database of DatabaseName in the session of SessionName
    // runs a transaction; False when either does not exist.
    bool PSInTransaction() override;
    // The dataset's own answer first; else the update object's SQL for the
    // kind, when it has one, with ":name" parameters filled from the delta
    // (":OLD_name" from old values).
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;

  protected:
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    virtual TVELQORDatabase* OpenDatabase();
    virtual void CloseDatabase(TVELQORDatabase* Database);

  private:
    void RebindDatabase();

    uint16_t FDBFlags = 0;
    TVELQORDatabase* FDatabase = nullptr;
    std::string FDatabaseName;
    std::string FSessionName;
    TVELQORDataSetUpdateObject* FUpdateObject = nullptr;
};

} // namespace velqor
