// Filters of a remote cursor: expression filters evaluated by the server's
// twin of the filter, callback filters whose records the server sends back
// to the client's callback, and the list operations, each compared with a
// local cursor over a twin table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/test_filter_parameters.h"
#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/test_expression.h"
#include "engine/server/remote_data_cursor.h"
#include "engine/server/test_remote_twins.h"
#include "engine/server/test_remote_world.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/ansi_conversions.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

// The cursor tests make the same filter calls on a local and a remote cursor, walk both, and take
// what the local one shows as the expected result. Literal Km lists beside some comparisons catch
// the case where both cursors go wrong alike. Adding a filter yields a handle for that cursor,
// which then activates, resets or drops it; handle 0 stands for all of the cursor's filters.
// Callback filters reach their rule and their call count through a client data pointer. The last
// two tests open no cursor: they pack an expression tree for a peer's version, unpack it and
// compare.
constexpr int kRows = 12;

// Vehicles with plates ABC1..ABC12 and Km 100..1200, indexed by Km.
TCursorCreateParams VehiclesByKm() {
    TCursorCreateParams params = testing::VehicleTable();
    // The list is sized to its full number of slots before slot 0 is written. The index on field 2
    // puts the records in Km order, which the ascending lists and the record numbers in the tests
    // rely on.
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {2}, 0);
    return params;
}

// What a filtered cursor shows: the Km of each record forwards, then
// backwards, with the count and the logical number at each step.
struct TView {
    std::vector<int32_t> Forward;
    std::vector<int32_t> Backward;
    // Parallel to Forward: Numbers[i] is the logical number the cursor gave while it stood on
    // Forward[i].
    std::vector<int32_t> Numbers;
    int32_t Count = 0;
    // Compares all four members, so two views with the same rows still differ if the backward
    // walk, the numbering or the count does.
    bool operator==(const TView&) const = default;
};

// Lets a failed EXPECT_EQ print both views in readable form, for example "{count 2, km 100 200,
// back 200 100, numbers 1 2}".
std::ostream& operator<<(std::ostream& Out, const TView& V) {
    Out << "{count " << V.Count << ", km";
    for (int32_t km : V.Forward)
        Out << " " << km;
    Out << ", back";
    for (int32_t km : V.Backward)
        Out << " " << km;
    Out << ", numbers";
    for (int32_t n : V.Numbers)
        Out << " " << n;
    return Out << "}";
}

// Moves the cursor: it is left where the backward walk ran out, so a caller that needs a certain
// record must position it again. A nonzero result ends either walk.
TView ViewOf(TDataCursor& C) {
    TView view;
    std::vector<uint8_t> record(C.RecordSize());
    // The begin is a place before the first record, so the first GetNextRecord gives that record
    // and not the second.
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0) {
        view.Forward.push_back(testing::KmOfRecord(C, record.data()));
        view.Numbers.push_back(C.RecordNumber());
    }
    C.SetToEnd();
    while (C.GetPriorRecord(record.data()) == 0)
        view.Backward.push_back(testing::KmOfRecord(C, record.data()));
    // Asked of the cursor and not taken from Forward.size(), so that a count which disagrees with
    // the rows walked shows up.
    view.Count = C.RecordCount();
    return view;
}

class RemoteCursorFilters : public testing::RemoteTwins {
  protected:
    void SetUp() override {
        // Record i has Km i * 100, so Km / 100 is also its place in the index: the record with Km
        // 400 is the fourth.
        SetUpTwins("Veiculos", VehiclesByKm(), [](TDataCursor& C) {
            for (int i = 1; i <= kRows; ++i)
                C.AppendRecord(testing::VehicleRecord(C, "ABC" + std::to_string(i), i * 100).data(), true,
                               true, false, false, false);
        });
    }
};

// Adds the filter without activating it. An engine error passes through to the caller, which wraps
// the call in EngineErrorOf where a failure is a possible outcome. With UseExisting the new filter
// starts from the records the existing ones leave.
int32_t AddText(TDataCursor& C, const std::string& Text, bool UseExisting = false) {
    int32_t handle = 0;
    C.AddFilter(nullptr, Text.c_str(), nullptr, false, nullptr, UseExisting, false, false, false, handle);
    return handle;
}

TEST_F(RemoteCursorFilters, ExpressionFiltersShowTheRecordsOfALocalTwin) {
    const std::vector<std::string> texts{
        "Km > 500",
        "Km >= 300 AND Km <= 900",
        "Placa = 'ABC3'",
        "Km <> 400",
        "NOT (Km < 600)",
        "Placa LIKE 'ABC1%'",
        "Km IN (100, 700, 1200)",
        "Km BETWEEN 200 AND 400 OR Placa = 'ABC12'",
        "UPPER(Placa) = 'ABC7' OR Km = 900",
        "Km > 5000",
    };
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote(nullptr, 4);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const int32_t l = AddText(local, text);
        int32_t r = 0;
        // Stops the test on an error, because r would still be 0 and the calls below would then
        // address all filters instead of this one.
        ASSERT_EQ(testing::EngineErrorOf([&] { r = AddText(remote, text); }), 0);
        EXPECT_EQ(remote.FilterCount(), local.FilterCount()) << text;
        EXPECT_EQ(remote.FilterOptimizeLevel(), local.FilterOptimizeLevel()) << text;
        local.ActivateFilter(l);
        remote.ActivateFilter(r);
        const TView filtered = ViewOf(local);
        EXPECT_EQ(ViewOf(remote), filtered) << text;
        local.DeactivateFilter(l);
        remote.DeactivateFilter(r);
        // The equality on the next line would also hold if both cursors were stuck on the filtered
        // rows; the full count of twelve rules that out.
        EXPECT_EQ(ViewOf(remote).Count, kRows) << text;
        EXPECT_EQ(ViewOf(remote), ViewOf(local)) << text;
        // Each text starts from a cursor without filters, so the counts compared above do not
        // build up from round to round.
        local.DropFilter(l, false);
        remote.DropFilter(r, false);
    }
    // Two at once, the second starting from the first's records; then all
    // dropped with handle 0.
    for (TDataCursor* c : {&local, &remote}) {
        AddText(*c, "Km >= 400");
        AddText(*c, "Km <= 800", true);
        // Handle 0 activates both filters. The first alone would show nine rows, 400 to 1200;
        // together they leave the five from 400 to 800.
        c->ActivateFilter(0);
    }
    EXPECT_EQ(ViewOf(remote), ViewOf(local));
    EXPECT_EQ(ViewOf(remote).Forward, (std::vector<int32_t>{400, 500, 600, 700, 800}));
    local.DropFilter(0, false);
    remote.DropFilter(0, false);
    EXPECT_EQ(remote.FilterCount(), 0);
    EXPECT_EQ(ViewOf(remote), ViewOf(local));
}

TEST_F(RemoteCursorFilters, AChangeUnderAFilterKeepsTheViewsAlike) {
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote();
    for (TDataCursor* c : {&local, &remote}) {
        c->ActivateFilter(AddText(*c, "Km < 600"));
        // One record leaves the filter, one joins it.
        std::vector<uint8_t> record(c->RecordSize());
        // Activated first, then positioned: the first record under the filter is ABC1 with Km 100,
        // the one changed below.
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(record.data()), 0);
        // Reads the current record once more, this time with its lock, as an edit does before
        // ModifyRecord.
        ASSERT_EQ(c->GetCurrentRecord(record.data(), true), 0);
        c->ModifyRecord(testing::VehicleRecord(*c, "ABC1", 5000).data(), true, true, false);
        c->AppendRecord(testing::VehicleRecord(*c, "NEW1", 50).data(), true, true, false, false, false);
    }
    EXPECT_EQ(ViewOf(remote), ViewOf(local));
    // The filter showed 100 to 500 before. Km 100 became 5000 and left, Km 50 came in, so the
    // count stays at five and only the list of rows shows that both changes were seen.
    EXPECT_EQ(ViewOf(remote).Forward, (std::vector<int32_t>{50, 200, 300, 400, 500}));
}

// A callback filter's client data: the records asked about and the rule.
struct TAsked {
    int32_t Calls = 0;
    std::function<bool(int32_t Km)> Keep;
    // Data is the TAsked given to AddFilter. The call is counted before the record is judged, so
    // refused records count too. A record whose size is not the cursor's is refused, which makes a
    // wrongly sized one show up as a missing row.
    static bool Filter(void* Data, TDataCursor& Cursor, int32_t RecordSize, const uint8_t* Record, int32_t) {
        auto& asked = *static_cast<TAsked*>(Data);
        ++asked.Calls;
        return RecordSize == int32_t(Cursor.RecordSize()) && asked.Keep(testing::KmOfRecord(Cursor, Record));
    }
};

// Asked is handed over by address, so it has to stay in place for as long as the filter can still
// be asked.
int32_t AddCallback(TDataCursor& C, TAsked& Asked) {
    int32_t handle = 0;
    C.AddFilter(&Asked, nullptr, nullptr, false, &TAsked::Filter, false, false, false, false, handle);
    return handle;
}

TEST_F(RemoteCursorFilters, ACallbackFilterIsAskedAboutEachRecord) {
    const auto even = [](int32_t Km) { return Km % 200 == 0; };
    // Two objects with one rule, so that the calls of the local and the remote cursor are counted
    // apart.
    TAsked localAsked{0, even};
    TAsked remoteAsked{0, even};
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote(&counter);
    local.ActivateFilter(AddCallback(local, localAsked));
    remote.ActivateFilter(AddCallback(remote, remoteAsked));
    // Every record was asked about (the server may ask about the one it
    // stands on once more).
    EXPECT_GE(remoteAsked.Calls, kRows);
    // Checked before anything walks the cursors: activation alone has already put the whole table
    // to the callback.
    EXPECT_GE(localAsked.Calls, kRows);
    const TView view = ViewOf(remote);
    EXPECT_EQ(view, ViewOf(local));
    EXPECT_EQ(view.Forward, (std::vector<int32_t>{200, 400, 600, 800, 1000, 1200}));
    // One response request went out for each call of the callback. This is checked before the next
    // two cursors are filtered, because their calls are counted in other TAsked objects.
    EXPECT_EQ(counter.Count(REQUEST_CALLBACKRESPONSE), size_t(remoteAsked.Calls));

    // Two cursors of one session: the server names the cursor whose filter
    // it asks, and each gets its own records.
    TAsked low{0, [](int32_t Km) { return Km <= 300; }};
    // The two rules have no record in common, 100 to 300 against 1100 and 1200, so an answer taken
    // from the wrong cursor's callback would change a list.
    TAsked high{0, [](int32_t Km) { return Km > 1000; }};
    // Opened in the remote cursor's own data directory, which is what puts both cursors in one
    // session.
    TDataCursor& first = OpenIn(remote.DataDirectory());
    TDataCursor& second = OpenIn(remote.DataDirectory());
    first.ActivateFilter(AddCallback(first, low));
    // Both filters are active before either cursor is walked, so the server has two callbacks to
    // tell apart.
    second.ActivateFilter(AddCallback(second, high));
    EXPECT_EQ(ViewOf(first).Forward, (std::vector<int32_t>{100, 200, 300}));
    EXPECT_EQ(ViewOf(second).Forward, (std::vector<int32_t>{1100, 1200}));
    EXPECT_GE(low.Calls, kRows);
    EXPECT_GE(high.Calls, kRows);
}

TEST_F(RemoteCursorFilters, FailuresGiveTheCodesOfALocalCursor) {
    // Each case is run against both kinds of cursor, so a lambda may use only what it is given and
    // must not keep state between calls.
    const std::vector<std::pair<const char*, std::function<void(TDataCursor&)>>> cases{
        {"a text that does not parse", [](TDataCursor& C) { AddText(C, "Km >"); }},
        {"a field the table lacks", [](TDataCursor& C) { AddText(C, "Odometro > 5"); }},
        {"a condition that is not boolean", [](TDataCursor& C) { AddText(C, "Km + 1"); }},
        {"neither text, tree nor callback",
         [](TDataCursor& C) {
             int32_t handle = 0;
             C.AddFilter(nullptr, nullptr, nullptr, false, nullptr, false, false, false, false, handle);
         }},
        {"activating an unknown handle", [](TDataCursor& C) { C.ActivateFilter(99); }},
        {"deactivating an unknown handle", [](TDataCursor& C) { C.DeactivateFilter(99); }},
        {"dropping an unknown handle", [](TDataCursor& C) { C.DropFilter(99, false); }},
        {"one filter more than a cursor holds",
         [](TDataCursor& C) {
             // The loop runs to MaxFilters inclusive, one add too many. The earlier adds succeed
             // and stay, and the comparison of FilterCount below covers them.
             for (int32_t i = 0; i <= TDataCursor::MaxFilters; ++i)
                 AddText(C, "Km > " + std::to_string(i));
         }},
    };
    for (const auto& [name, run] : cases) {
        // New cursors for each case, since a case may leave filters behind, as the last one does.
        TDataCursor& local = OpenLocal();
        TDataCursor& remote = OpenRemote();
        const uint16_t locally = testing::EngineErrorOf([&] { run(local); });
        const uint16_t remotely = testing::EngineErrorOf([&] { run(remote); });
        // Equal codes prove nothing if both are 0, so the local cursor must really have failed.
        EXPECT_NE(locally, 0) << name;
        EXPECT_EQ(remotely, locally) << name;
        EXPECT_EQ(remote.FilterCount(), local.FilterCount()) << name;
        // The cursor goes on as before.
        EXPECT_EQ(ViewOf(remote), ViewOf(local)) << name;
    }
}

// A join's filter on a remote cursor: its constant comes from the outer
// record, and after each reset the server filters by the new value.
TEST_F(RemoteCursorFilters, AResetFilterTakesTheOuterRecordsValueOnTheServer) {
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote(nullptr, 3);
    // Stands for the outer table's field: number 2, a four-byte integer, which is Km in the
    // vehicle record that plays the outer record below.
    TExpToken outerKm;
    outerKm.TokenType = etFIELD;
    outerKm.FieldNumber = 2;
    outerKm.DataType = dtInteger;
    outerKm.SetDataSize(4);
    TAsked everyOther{0, [](int32_t Km) { return Km % 200 == 0; }};
    TAsked everyOtherLocally{0, everyOther.Keep};
    struct TJoin {
        TDataCursor& Cursor;
        int32_t Handle;
        int32_t Callback;
    };
    std::vector<TJoin> joins;
    for (TDataCursor* c : {&local, &remote}) {
        // The 0 is only a placeholder that matches no row. Once the constant is a parameter,
        // ResetFilter gives it the value of the outer record's field.
        const int32_t handle = AddText(*c, "Km = 0");
        testing::MakeConstantAParameter(*c, handle, &outerKm);
        joins.push_back({*c, handle, AddCallback(*c, c == &local ? everyOtherLocally : everyOther)});
    }
    std::vector<int32_t> all;
    for (int i = 1; i <= kRows; ++i)
        all.push_back(i * 100);
    // Inactive, then active, then active beside an active callback filter.
    struct TStep {
        int32_t Km;
        bool Activate;
        bool WithCallback;
        std::vector<int32_t> Shown;
    };
    // The flags say what is switched on at a step, and it stays on afterwards. Inactive, the
    // filter for 300 hides nothing; active, 700 and 1200 show one row and 5000 none. At 400 the
    // callback joins in and keeps the row, as 400 % 200 is 0. At 500 the row exists and meets the
    // text filter, but 500 % 200 is 100, so the callback refuses it and nothing is shown.
    const std::vector<TStep> steps{{300, false, false, all},     {700, true, false, {700}},
                                   {1200, false, false, {1200}}, {5000, false, false, {}},
                                   {400, false, true, {400}},    {500, false, false, {}}};
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Km);
        for (TJoin& j : joins) {
            // Activation comes before the reset, so at 700 the filter first goes active with its
            // earlier value and the reset has to replace the rows already selected.
            if (step.Activate) j.Cursor.ActivateFilter(j.Handle);
            if (step.WithCallback) j.Cursor.ActivateFilter(j.Callback);
            // The outer record is built in the cursor's own layout, and that same layout is passed
            // to ResetFilter to read it by.
            const std::vector<uint8_t> outer = testing::VehicleRecord(j.Cursor, "FORA", step.Km);
            j.Cursor.ResetFilter(j.Handle, outer.data(), &j.Cursor.Layout(), testing::FilterFieldCallback(),
                                 0);
        }
        const TView expected = ViewOf(local);
        EXPECT_EQ(ViewOf(remote), expected);
        // Beside the callback filter the record is numbered by its place in
        // the index, as after an activation (a reset once numbered it 5).
        if (step.WithCallback) {
            EXPECT_EQ(expected.Numbers, std::vector<int32_t>{4});
        }
        EXPECT_EQ(expected.Forward, step.Shown);
    }
    for (TJoin& j : joins) {
        EXPECT_EQ(j.Cursor.FilterCount(), 2);
        // outerKm lives on this test's stack, so the filter is given a null field in its place
        // before it is dropped.
        testing::MakeConstantAParameter(j.Cursor, j.Handle, nullptr);
        j.Cursor.DropFilter(0, false);
    }
    EXPECT_EQ(ViewOf(remote).Count, kRows);
}

// A table of one field of each kind a condition compares with a constant
// of another type: Km (integer), Eixos (small integer), Hodometro (large
// integer), Litros (float), Data (date), Hora (date and time) and Ativo
// (boolean), twelve records.
class RemoteFiltersOfMixedTypes : public testing::RemoteTwins {
  protected:
    void SetUp() override {
        TCursorCreateParams params;
        params.Table.IndexPageSize = 1024;
        params.Table.BlobBlockSize = 512;
        params.Table.FieldDefinitions = {
            testing::Field(1, "Placa", dtString, 10),  testing::Field(2, "Km", dtInteger, 0),
            testing::Field(3, "Eixos", dtSmallInt, 0), testing::Field(4, "Hodometro", dtLargeInt, 0),
            testing::Field(5, "Litros", dtFloat, 0),   testing::Field(6, "Data", dtDate, 0),
            testing::Field(7, "Hora", dtTimeStamp, 0), testing::Field(8, "Ativo", dtBoolean, 0)};
        params.Table.IndexDefinitions.resize(IndexSlotCount);
        // Only Km and Data have an index, in slots 1 and 2, so the conditions tested cover fields
        // with an index and fields without one.
        params.Table.NumberOfIndexes = 2;
        params.Table.IndexDefinitions[1] = testing::Index("PorKm", false, {2}, 0);
        params.Table.IndexDefinitions[2] = testing::Index("PorData", false, {6}, 0);
        SetUpTwins("Mistos", params, [](TDataCursor& C) {
            for (int i = 1; i <= kRows; ++i) {
                std::vector<uint8_t> record(C.RecordSize());
                C.Layout().ClearRecord(record.data());
                const std::string plate = "ABC" + std::to_string(i);
                C.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(plate.c_str()));
                // One buffer serves the fields from Km on. The casts below choose how many bytes
                // PutLE writes; bytes beyond those still hold the previous field's value.
                uint8_t value[32] = {};
                PutLE(value, int32_t(i * 100));
                C.Layout().PutField(2, record.data(), value);
                // Gives 3, 4, 5, 2 and round again, so each value occurs three times: Eixos = 3
                // fits records 1, 5 and 9.
                PutLE(value, int16_t(i % 4 + 2));
                C.Layout().PutField(3, record.data(), value);
                // Even the first value, 10000000000, is beyond 32 bits, so a constant or a field
                // cut to an integer's width would change the result.
                PutLE(value, int64_t(i) * 10000000000);
                C.Layout().PutField(4, record.data(), value);
                // Multiples of 2.5 are exact in binary, so Litros = 5 can match record 2 by plain
                // equality.
                const double litres = i * 2.5;
                std::memcpy(value, &litres, sizeof litres);
                C.Layout().PutField(5, record.data(), value);
                // The date's day is padded to two digits. The time's day is i % 9 + 1, from 1 to
                // 9, so a fixed 0 is enough; record 9 gets 2024-01-01 16:30:00. Its hour runs from
                // 8 to 19.
                for (const auto& [field, type, text] :
                     {std::tuple{uint16_t(6), dtDate,
                                 "2024-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i)},
                      std::tuple{uint16_t(7), dtTimeStamp,
                                 "2024-01-0" + std::to_string(i % 9 + 1) + " " + std::to_string(i + 7) +
                                     ":30:00"}}) {
                    // Clears what the previous field left, so that the text copied next, at most
                    // 19 characters, ends in a zero byte.
                    std::memset(value, 0, sizeof value);
                    std::memcpy(value, text.c_str(), text.size());
                    // Converts the text to the field's stored form in the same buffer. A failed
                    // assertion returns from this lambda only, not from SetUp.
                    ASSERT_TRUE(AnsiTextToFieldValue(value, sizeof value, type)) << text;
                    C.Layout().PutField(field, record.data(), value);
                }
                // Odd records are true, so six of the twelve are.
                value[0] = uint8_t(i % 2);
                C.Layout().PutField(8, record.data(), value);
                C.AppendRecord(record.data(), true, true, false, false, false);
            }
        });
    }
};

// The Km of each record a cursor shows, forwards, with its count.
std::pair<std::vector<int32_t>, int32_t> KmsOf(TDataCursor& C) {
    std::vector<int32_t> kms;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0)
        kms.push_back(testing::KmOfRecord(C, record.data()));
    // A pair of standard types, which gtest can compare and print without the operators TView
    // needs.
    return {kms, C.RecordCount()};
}

// The local cursor alone supplies the expected rows here. Fractions show why the constant's type
// matters: cut to 3, the constant in Eixos < 3.5 would lose the three records whose value is 3.
TEST_F(RemoteFiltersOfMixedTypes, ConstantsOfAnotherTypeThanTheirFieldFilterAsLocally) {
    // Each condition compares a field, or an expression of one, with a
    // constant the cursor's builder keeps in another type than it was
    // written in; the server must run what the client built.
    const std::vector<std::string> texts{
        "Km / 100 = 9",
        "Km = 300.0",
        "Km < 450.5",
        "Km + 0.5 > 600",
        "Km IN (100.0, 700, 1200)",
        "Km BETWEEN 150.5 AND 400",
        "Km * 2 = 1600",
        "Eixos = 3",
        "Eixos < 3.5",
        "Eixos = 70000",
        "Hodometro > 50000000000",
        "Hodometro = 30000000000.0",
        "Hodometro < 3",
        "Litros = 5",
        "Litros > 10",
        "Litros <= 7.5",
        "Litros IN (5, 10, 15)",
        "Data = '2024-01-05'",
        "Data > '2024-01-09'",
        "Data BETWEEN '2024-01-02' AND '2024-01-04'",
        "Hora >= '2024-01-03 10:00:00'",
        "Hora < '2024-01-02'",
        "Ativo = TRUE",
        "Ativo <> FALSE AND Km > 500",
        "Km > 2.5E2",
        "-Km < -1000",
    };
    TDataCursor& local = OpenLocal();
    TDataCursor& remote = OpenRemote(nullptr, 4);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        int32_t l = 0;
        int32_t r = 0;
        // Both adds may fail: a text the local cursor refuses passes as long as the remote one
        // refuses it with the same code.
        const uint16_t locally = testing::EngineErrorOf([&] { l = AddText(local, text); });
        const uint16_t remotely = testing::EngineErrorOf([&] { r = AddText(remote, text); });
        EXPECT_EQ(remotely, locally);
        // A failed add leaves its handle at 0, which would mean all filters in the calls below.
        if (locally != 0 || remotely != 0) continue;
        local.ActivateFilter(l);
        remote.ActivateFilter(r);
        const auto expected = KmsOf(local);
        EXPECT_EQ(KmsOf(remote), expected);
        local.DropFilter(l, false);
        remote.DropFilter(r, false);
    }
}

TEST(RemoteFilterTrees, AConstantKeptInAnotherFormTravelsSpelledAsItsValue) {
    // A LIKE pattern's prefix, as the cursor keeps it to match by: the
    // server refuses a constant whose text is not its value.
    TExpTokenPtr tree = testing_support::Verified("NAME LIKE 'it''s%'", false);
    // The pattern is the second argument if the node keeps its operands in a list, and otherwise
    // the right operand.
    TExpToken* pattern =
        tree->ArgumentExpTokens.size() > 1 ? tree->ArgumentExpTokens[1] : tree->RightExpToken;
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->TokenType, etCONST);
    // The value was it's% and becomes it's: four characters and the zero byte that replaces the %
    // at index 4. TokenLiteral still spells the old text, so value and literal now disagree.
    pattern->SetDataSize(5);
    pattern->Value()[4] = 0;
    for (const int64_t peer : {kWireEngineVersion, int64_t(40500)}) {
        const std::vector<uint8_t> packed = PackFilterTree(tree.get(), peer);
        TExpToken* read = nullptr;
        // The last argument tells the reader to expect the older peer's numbering, so it must
        // match the version the tree was packed for.
        ASSERT_GT(UnpackExpression(packed.data(), packed.size(), read, peer == 40500), 0) << peer;
        TExpTokenPtr back(read);
        const TExpToken* sent =
            back->ArgumentExpTokens.size() > 1 ? back->ArgumentExpTokens[1] : back->RightExpToken;
        ASSERT_NE(sent, nullptr);
        // The literal is spelled anew from the shortened value, with the quote inside it doubled.
        EXPECT_EQ(sent->TokenLiteral, "'it''s'");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->Value())), "it's");
    }
    // The new spelling belongs to what is sent; the tree passed in keeps its old literal.
    EXPECT_EQ(pattern->TokenLiteral, "'it''s%'") << "the cursor's own tree is left alone";
}

TEST(RemoteFilterTrees, ToAPeerOf405TheTokenTypesTravelRenumbered) {
    for (const char* text :
         {"(NAME LIKE 'a%') AND (ABS(QTY) > 1)", "NOT (QTY IN (1, 2, 3)) OR NAME IS NULL"}) {
        TExpTokenPtr tree = testing_support::Verified(text, false);
        std::vector<uint8_t> asSent;
        // The plain packing is the yardstick for the rest: a peer of the current version gets
        // exactly these bytes.
        PackExpression(tree.get(), asSent);
        EXPECT_EQ(PackFilterTree(tree.get(), kWireEngineVersion), asSent) << text;
        const std::vector<uint8_t> older = PackFilterTree(tree.get(), 40500);
        // Without a difference here the round trip below would prove nothing about the
        // renumbering.
        EXPECT_NE(older, asSent) << text;
        // What a server reads from a 4.05 client is the tree itself, and the
        // client's tree was left as it was.
        TExpToken* read = nullptr;
        ASSERT_GT(UnpackExpression(older.data(), older.size(), read, true), 0) << text;
        TExpTokenPtr back(read);
        std::vector<uint8_t> again;
        // The trees are compared by packing them again: equal bytes mean that the types were
        // mapped back to what they were.
        PackExpression(back.get(), again);
        EXPECT_EQ(again, asSent) << text;
        std::vector<uint8_t> untouched;
        PackExpression(tree.get(), untouched);
        EXPECT_EQ(untouched, asSent) << text;
    }
}

} // namespace
} // namespace velqor
