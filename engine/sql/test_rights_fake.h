#pragma once
// Test helper: a server's rights check that records what it is asked and
// refuses one right.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/test_sql_world.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/database_rights.h"
#include "engine/support/engine_error.h"

namespace velqor::testing {

struct TRightsFake {
    std::vector<TDatabaseRight> Checked;
    TDatabaseRight Refused = drRestore;
    int32_t Granted = 0; // what the rights fetch answers

    static std::string Path(void*, const std::string&) { return {}; }
    static int32_t Rights(void* Self, TDataDirectory*) { return static_cast<TRightsFake*>(Self)->Granted; }
    static bool Check(void* Self, TDataDirectory* Database, TDatabaseRight Right) {
        auto* fake = static_cast<TRightsFake*>(Self);
        fake->Checked.push_back(Right);
        if (Right == fake->Refused) {
            TErrorContext context;
            context.DatabaseName = Database->Name();
            Database->DataEngine().RaiseError(VELQOR_REMOTENOTAUTH, context);
        }
        return true;
    }
    // Makes the world's engine a server whose session asks this fake.
    void Install(TSqlWorld& World) {
        World.Engine.SetIsServer(true);
        World.Session.SetGetPathCallback(this, &Path);
        World.Session.SetGetRightsCallback(this, &Rights);
        World.Session.SetCheckRightsCallback(this, &Check);
    }
};

} // namespace velqor::testing
