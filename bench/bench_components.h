#pragma once
// The components' side of a benchmark: their engine started with caches
// large enough for a million rows, and the database component "Bench" on a
// folder with its tables kept open. A process holds one engine at a time,
// and benchmarks of the storage layer make their own: make one of these per
// benchmark.
#include <string>

#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_engine.h"
#include "components/velqor_engine_instance.h"

namespace velqor::bench {

class TComponentsDatabase {
  public:
    explicit TComponentsDatabase(const std::string& Folder) {
        TVELQOREngineInstance& instance = GlobalEngine()->Instance();
        instance.SetMaxTableDataBufferSize(512 << 20);
        instance.SetMaxTableDataBufferCount(1 << 21);
        instance.SetMaxTableIndexBufferSize(512 << 20);
        instance.SetMaxTableIndexBufferCount(1 << 20);
        database.SetDatabaseName("Bench");
        database.SetDirectory(Folder);
        database.SetKeepTablesOpen(true);
        database.Open();
    }

    TComponentsStart start;
    TVELQORDatabase database;
};

} // namespace velqor::bench
