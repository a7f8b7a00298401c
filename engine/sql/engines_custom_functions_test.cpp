// Two engine objects in one process, each with its own custom functions:
// every filter and statement calls the functions of the engine its table or
// database belongs to, and an engine that goes takes only its own along.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition.h"
#include "engine/support/bytes.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TRow;

// The host of one engine: SCALE(k) multiplies by Factor; with OnlyHere it
// also offers HERE(k), which adds 100.
struct THost {
    int32_t Factor = 1;
    bool OnlyHere = false;

    static TFunctionDefinition Definition(const char* Name) {
        TFunctionDefinition d;
        d.FunctionName = Name;
        d.ResultType = dtInteger;
        d.ParamCount = 1;
        d.ParamDefinitions[0] = dtInteger;
        return d;
    }
    static bool Offer(void* Self, uint16_t& Count, TFunctionDefinitionSlots& Slots) {
        const auto* host = static_cast<THost*>(Self);
        Count = 0;
        Slots[Count++] = std::make_unique<TFunctionDefinition>(Definition("SCALE"));
        if (host->OnlyHere) Slots[Count++] = std::make_unique<TFunctionDefinition>(Definition("HERE"));
        return true;
    }
    static bool Call(void* Self, const std::string& Name, uint16_t Count, const TFieldDefinition* Params,
                     const uint8_t* Record, uint8_t, uint8_t, int32_t& ResultSize,
                     std::vector<uint8_t>& Result) {
        const auto* host = static_cast<THost*>(Self);
        if (Count != 1 || Record[Params[0].Offset] == 0) return true; // NULL
        const int32_t k = GetLE<int32_t>(Record + Params[0].Offset + 1);
        Result.assign(4, 0);
        PutLE<int32_t>(Result.data(), Name == "HERE" ? k + 100 : k * host->Factor);
        ResultSize = 4;
        return true;
    }
};

// An engine with its host, a session and a database folder holding
// t (k INTEGER) with k = 1, 2, 3.
struct TEngineWorld {
    TEngineWorld(const std::string& Folder, THost Functions) : Host(Functions) {
        Engine.Hooks().SetGetCustomFunctionsCallback(&Host, &THost::Offer);
        Engine.Hooks().SetCustomFunctionCallback(&Host, &THost::Call);
        Engine.Initialize("velqor.lck");
        Database = Session.OpenDataDirectory("Frota", Folder, false, false, false);
        Execute("create table t (k integer)");
        Execute("insert into t values (1)");
        Execute("insert into t values (2)");
        Execute("insert into t values (3)");
    }
    ~TEngineWorld() { Session.CloseDataDirectory(Database, false); }

    void Execute(const std::string& Text) {
        TQueryStatement statement(*Database);
        statement.PrepareStatement(Text, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    }
    std::vector<TRow> Select(const std::string& Text) {
        TQueryStatement statement(*Database);
        statement.PrepareStatement(Text, 1, 1);
        return testing::TSqlTableWorld::Run(statement, {});
    }
    // The records of t that pass the filter.
    int32_t Filtered(const std::string& Filter) {
        TDataCursor cursor(*Database);
        cursor.SetTableName("t");
        cursor.OpenCursor();
        int32_t handle = 0;
        cursor.AddFilter(nullptr, Filter.c_str(), nullptr, true, nullptr, false, false, false, false, handle);
        cursor.ActivateFilter(handle);
        const int32_t count = cursor.RecordCount();
        cursor.CloseCursor();
        return count;
    }

    THost Host;
    TDataEngine Engine;
    TDataSession Session{Engine};
    TDataDirectory* Database = nullptr;
};

std::vector<TRow> Column(std::initializer_list<double> Values) {
    std::vector<TRow> rows;
    for (double v : Values)
        rows.push_back({testing::TCell::Of(v)});
    return rows;
}

TEST(EnginesCustomFunctions, EachFilterAndStatementCallsItsOwnEngine) {
    testing::TempFolder folderA, folderB;
    TEngineWorld a(folderA.Path(), {2, true});
    auto b = std::make_unique<TEngineWorld>(folderB.Path(), THost{3, false});

    // The same name, a different function on each engine.
    EXPECT_EQ(a.Filtered("SCALE(k) = 4"), 1);
    EXPECT_EQ(a.Filtered("SCALE(k) = 6"), 1);
    EXPECT_EQ(b->Filtered("SCALE(k) = 4"), 0);
    EXPECT_EQ(b->Filtered("SCALE(k) = 9"), 1);
    EXPECT_EQ(a.Select("select scale(k) from t order by 1"), Column({2, 4, 6}));
    EXPECT_EQ(b->Select("select scale(k) from t order by 1"), Column({3, 6, 9}));
    EXPECT_EQ(b->Select("select k from t where scale(k) > 5 order by 1"), Column({2, 3}));

    // HERE is a function of a only: on b it is a column that t lacks.
    EXPECT_EQ(a.Filtered("HERE(k) = 102"), 1);
    EXPECT_EQ(a.Select("select here(k) from t order by 1"), Column({101, 102, 103}));
    EXPECT_THROW(b->Filtered("HERE(k) = 102"), EVELQOREngineError);
    EXPECT_THROW(b->Select("select here(k) from t"), EVELQOREngineError);

    // b goes; a keeps all its functions.
    b.reset();
    EXPECT_EQ(a.Filtered("SCALE(k) = 4"), 1);
    EXPECT_EQ(a.Filtered("HERE(k) > 101"), 2);
    EXPECT_EQ(a.Select("select scale(k), here(k) from t where scale(k) < 6 order by 1"),
              (std::vector<TRow>{{testing::TCell::Of(2), testing::TCell::Of(101)},
                                 {testing::TCell::Of(4), testing::TCell::Of(102)}}));
}

} // namespace
} // namespace velqor
