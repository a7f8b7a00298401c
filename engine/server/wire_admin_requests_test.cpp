// The administration requests' and replies' items: what one end packs the
// other reads back, for a current peer and for one before 4.09; gated items
// stay off the wire for the old one; a body cut short and a text past its
// bound are refused with the engine's error.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/server/admin_operations.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

constexpr int64_t kOldPeer = 40800;

template <class Read> uint16_t CodeOf(Read read) {
    try {
        read();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

template <class TItems> std::vector<uint8_t> Packed(const TItems& Items, int64_t Version) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    Items.Pack(writer, Version);
    return body;
}

// One struct's round trip at one version: Sent packed, read back as
// Expected, the whole body read; cut short by a byte it is refused.
struct TRoundTrip {
    const char* Name;
    std::function<void(int64_t Version)> Check;
};

template <class TItems>
TRoundTrip Case(const char* Name, TItems Sent, std::function<TItems(int64_t)> Expected) {
    return {Name, [=](int64_t Version) {
                const std::vector<uint8_t> body = Packed(Sent, Version);
                TWireItemReader reader(body);
                EXPECT_EQ(TItems::Unpack(reader, Version), Expected(Version));
                EXPECT_TRUE(reader.AtEnd());
                if (body.empty()) return;
                const std::vector<uint8_t> cut(body.begin(), body.end() - 1);
                TWireItemReader short_(cut);
                EXPECT_EQ(CodeOf([&] { TItems::Unpack(short_, Version); }), 15002);
            }};
}

template <class TItems> TRoundTrip Same(const char* Name, TItems Sent) {
    return Case<TItems>(Name, Sent, [=](int64_t) { return Sent; });
}

TServerEventFields SampleEvent() {
    TServerEventFields fields;
    fields.Description = "Fecho do mês";
    fields.RunType = ertWeekly;
    fields.StartDate = 46000;
    fields.EndDate = 46365;
    fields.StartTime = 0.25;
    fields.EndTime = 0.75;
    fields.Interval = 65535;
    fields.Days[0] = fields.Days[6] = true;
    fields.DayOfMonth = 31;
    fields.DayOfWeek = 7;
    fields.Months[0] = fields.Months[11] = true;
    return fields;
}

TEST(WireAdminRequests, EveryShapeReadsBackWhatWasSentAtEitherVersion) {
    TConfigItems config;
    config.Fields.DenyNewLogins = true;
    config.Fields.MaxConnect = 7;
    config.Fields.ConnectTimeout = 90;
    config.Fields.TempDirectory = "/tmp/frota";
    config.Fields.AuthAddresses = {"*", "10.*"};
    config.Fields.BlockAddresses = {"10.0.0.9"};
    config.Fields.DeadRelease = 5;
    config.Fields.MaxLockWait = 6;
    config.Fields.Bounds = {1, 2, 3, 4};
    TDataLogRecord record{};
    record[0] = 1;
    record[415] = 0xff;
    TSessionInfoReply session;
    session.Found = true;
    session.Info = {42, 46000.5, 46001.25, "ana", "10.0.0.2", true, "10.0.0.3", "T1 locked"};
    const std::vector<TRoundTrip> cases = {
        Same("no items", TNoItems{}),
        Same("name", TAdminNameRequest{"Frota"}),
        // Before 4.09 the maximum stays off the wire and reads as 100.
        Case<TUserRequest>(
            "user", {"ana", "segredo", "Motorista", true, 3},
            [](int64_t V) {
                return TUserRequest{"ana", "segredo", "Motorista", true, uint16_t(V == kOldPeer ? 100 : 3)};
            }),
        Case<TUserReply>(
            "user reply", {"segredo", "Motorista", false, 0},
            [](int64_t V) {
                return TUserReply{"segredo", "Motorista", false, uint16_t(V == kOldPeer ? 100 : 0)};
            }),
        Same("own password", TUserPasswordRequest{"ana", "nova"}),
        Same("database", TDatabaseRequest{"Frota", "Veículos", "dados/frota", false}),
        Same("database that must exist", TDatabaseRequest{"Frota", "", "/srv/frota", true}),
        Same("database reply", TDatabaseReply{"Veículos", "dados/frota"}),
        Same("procedure", TProcedureRequest{"Fechar", "Fecha o mês"}),
        Same("object user", TObjectUserRequest{"Frota", "*"}),
        Same("object user rights", TObjectUserRightsRequest{"Frota", "ana", 2047}),
        Same("event", TEventRequest{"Fecho", SampleEvent()}),
        Same("event reply", TEventReply{SampleEvent(), 46010.5}),
        Same("settings", config),
        Same("number", TNumberRequest{-1}),
        Same("log record", TLogRecordReply{record}),
        Same("session found", session),
        Same("session not found", TSessionInfoReply{}),
        Same("names", TNamesReply{{"Admin", "ana", ""}}),
        Same("no names", TNamesReply{}),
        Same("text", TTextReply{"Servidor da frota"}),
        Same("int32", TInt32Reply{-5}),
        Same("int64", TInt64Reply{-1}),
        Same("double", TDoubleReply{46000.125}),
        Same("bool", TBoolReply{true}),
    };
    for (const TRoundTrip& c : cases)
        for (const int64_t version : {kWireEngineVersion, kOldPeer}) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(version));
            c.Check(version);
        }
}

TEST(WireAdminRequests, BytesAreThoseEveryPeerAlwaysSent) {
    // Name, password, description (4 + N each), the flag (4 + 1), and only
    // to 4.09 on the maximum (4 + 2).
    const TUserRequest user{"a", "b", "c", true, 0x0102};
    EXPECT_EQ(Packed(user, kOldPeer).size(), 20u);
    const std::vector<uint8_t> current = Packed(user, kWireEngineVersion);
    ASSERT_EQ(current.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(current.begin() + 15, current.end()),
              (std::vector<uint8_t>{1, 0, 0, 0, 1, 2, 0, 0, 0, 0x02, 0x01}));
    // The must-exist flag travels only when set.
    EXPECT_EQ(Packed(TDatabaseRequest{"d", "", "", false}, kWireEngineVersion).size(), 13u);
    EXPECT_EQ(Packed(TDatabaseRequest{"d", "", "", true}, kWireEngineVersion).size(), 18u);
    // A session that is not found is the flag alone.
    EXPECT_EQ(Packed(TSessionInfoReply{}, kWireEngineVersion), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
}

TEST(WireAdminRequests, OlderPeersMayStopBeforeTheLaterItems) {
    // A settings body without the lock settings and the session bounds (as
    // a peer that knows neither sends it) and a session without its locks.
    std::vector<uint8_t> body = Packed(TConfigItems{}, kWireEngineVersion);
    body.resize(body.size() - 6 * 6);
    TWireItemReader settings(body);
    const TConfigItems read = TConfigItems::Unpack(settings, kWireEngineVersion);
    EXPECT_FALSE(read.WithLockSettings);
    EXPECT_FALSE(read.WithSessionBounds);
    TServerConfigFields current;
    current.DeadRelease = 99;
    current.Bounds.MaxCursors = 3;
    const TServerConfigFields merged = read.MergedOver(current);
    EXPECT_EQ(merged.DeadRelease, 99);
    EXPECT_EQ(merged.Bounds.MaxCursors, 3);
    EXPECT_EQ(merged.MaxConnect, read.Fields.MaxConnect);

    TSessionInfoReply session;
    session.Found = true;
    session.Info.HeldLocks = "-";
    std::vector<uint8_t> info = Packed(session, kWireEngineVersion);
    info.resize(info.size() - 5);
    TWireItemReader sessionItems(info);
    EXPECT_EQ(TSessionInfoReply::Unpack(sessionItems, kWireEngineVersion).Info.HeldLocks, "");
}

TEST(WireAdminRequests, TextsPastTheirBoundsAreRefused) {
    const std::string longName(kMaxAdminName + 1, 'x');
    const std::string longText(kMaxAdminRequestText + 1, 'x');
    const std::vector<std::function<void()>> refused = {
        [&] {
            const auto body = Packed(TAdminNameRequest{longName}, kWireEngineVersion);
            TWireItemReader r(body);
            TAdminNameRequest::Unpack(r, kWireEngineVersion);
        },
        [&] {
            const auto body = Packed(TUserRequest{"a", longName, "", false, 1}, kWireEngineVersion);
            TWireItemReader r(body);
            TUserRequest::Unpack(r, kWireEngineVersion);
        },
        [&] {
            const auto body = Packed(TDatabaseRequest{"a", "", longText, false}, kWireEngineVersion);
            TWireItemReader r(body);
            TDatabaseRequest::Unpack(r, kWireEngineVersion);
        },
        [&] {
            // A count of names beyond what the message holds.
            std::vector<uint8_t> body;
            TWireItemWriter w(body);
            w.PackInt32(1000);
            TWireItemReader r(body);
            TNamesReply::Unpack(r, kWireEngineVersion);
        },
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(CodeOf(refused[i]), 15002) << "case " << i;
    // A reply may carry a longer description than a request.
    const auto body = Packed(TDatabaseReply{longText, ""}, kWireEngineVersion);
    TWireItemReader r(body);
    EXPECT_EQ(TDatabaseReply::Unpack(r, kWireEngineVersion).Description, longText);
}

TEST(AdminOperations, EachPortServesWhatTheRightsOfTheTableSay) {
    // The administration port serves 850 to 1250 but the thread-cache sizes;
    // the main port serves a user's own password, the lists, the own rights
    // on a database, the server's name, description and clocks.
    const std::set<uint16_t> mainPort = {840, 900, 901, 990, 1090, 1100, 1240, 1250};
    for (const TAdminOperation& operation : kAdminOperations) {
        SCOPED_TRACE(operation.Code);
        EXPECT_EQ(FindAdminOperation(operation.Code), &operation);
        EXPECT_EQ(ServedOnAdminPort(operation), operation.Code >= 850 && operation.Code <= 1250 &&
                                                    operation.Code != 1171 && operation.Code != 1181);
        EXPECT_EQ(ServedOnMainPort(operation), mainPort.count(operation.Code) == 1);
        if (operation.Command != nullptr) {
            EXPECT_EQ(FindAdminCommand(operation.Command), &operation);
        }
    }
    EXPECT_EQ(FindAdminOperation(REQUEST_LOGIN), nullptr);
}

} // namespace
} // namespace velqor
