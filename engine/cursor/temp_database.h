#pragma once
// The database in which optimize and alter build a table's new files: the
// in-memory database for a table that lives there, the table's own folder
// when the engine keeps temporary tables with the data, else the session's
// private folder. Opened through the session when it is another database,
// and closed again whatever happens.

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor {

class TTempDatabase {
  public:
    explicit TTempDatabase(TDataDirectory& TableDirectory) : FDirectory(&TableDirectory) {
        if (TableDirectory.InMemory() || TableDirectory.DataEngine().TempTablesInDataDirectory()) return;
        TDataSession& session = TableDirectory.DataSession();
        FOpened = session.OpenDataDirectory("", session.PrivateDirectory(), false, false, false);
        FDirectory = FOpened;
    }
    ~TTempDatabase() {
        if (FOpened != nullptr) FOpened->DataSession().CloseDataDirectory(FOpened, false);
    }
    TTempDatabase(const TTempDatabase&) = delete;
    TTempDatabase& operator=(const TTempDatabase&) = delete;

    TDataDirectory& Directory() const { return *FDirectory; }

  private:
    TDataDirectory* FDirectory;
    TDataDirectory* FOpened = nullptr;
};

} // namespace velqor
