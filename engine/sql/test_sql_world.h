#pragma once
// Test helper: an initialised engine with a session and its in-memory
// database, on which statements are prepared.

#include <memory>
#include <string>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace velqor::testing {

// What a failed preparation raised.
struct TRaised {
    uint16_t Code = 0;
    std::string Message; // the error's own message, without the code's text
    int32_t Line = 0;
    int32_t Column = 0;
};

class TSqlWorld {
  public:
    TSqlWorld() {
        Engine.Initialize("velqor.lck");
        Database = Session.OpenDataDirectory("Memory", "", false, false, false);
    }
    ~TSqlWorld() {
        Statements.clear();
        Session.CloseDataDirectory(Database, false);
    }

    // A statement prepared on the text; it stays owned by the world.
    TQueryStatement& Prepare(const std::string& Text, int32_t Line = 1, int32_t Column = 1) {
        TQueryStatement& statement = NewStatement();
        statement.PrepareStatement(Text, Line, Column);
        return statement;
    }
    TDataQuery& Query(const std::string& Text) { return *Prepare(Text).DataQuery(); }

    // What preparing the text raises; Code 0 when it prepares.
    TRaised PrepareError(const std::string& Text, int32_t Line = 1, int32_t Column = 1) {
        try {
            Prepare(Text, Line, Column);
        } catch (const EVELQOREngineError& e) {
            return {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
        }
        return {};
    }

    TQueryStatement& NewStatement() {
        Statements.push_back(std::make_unique<TQueryStatement>(*Database));
        Statements.back()->SetParseOnly(ParseOnly);
        Statements.back()->SetWantLiveResult(WantLiveResult);
        return *Statements.back();
    }

    // Grammar tests look at parsed texts over tables that need not exist;
    // tests of preparation and execution switch this off.
    bool ParseOnly = true;
    bool WantLiveResult = false;

    TEngineInstance Instance;
    TDataEngine& Engine = Instance.Handle();
    TDataSession Session{Engine};
    TDataDirectory* Database = nullptr;
    std::vector<std::unique_ptr<TQueryStatement>> Statements;
};

} // namespace velqor::testing
