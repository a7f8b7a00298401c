// The connection's and the session's requests and replies: every one reads
// back what was sent at every peer version, packs again to the same bytes,
// is refused when cut short, and drops its gated items for older peers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/server/wire_connect_requests.h"
#include "engine/server/wire_session_requests.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

// Peers on each side of the gates these requests know.
constexpr int64_t kVersions[] = {kWireEngineVersion, 43700, 42200, 41600, 40500};

template <class T> std::vector<uint8_t> Bytes(const T& Items, int64_t Version) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    Items.Pack(writer, Version);
    return body;
}

// The connect request carries the version itself.
struct TConnectAt {
    TConnectRequest Request;
    void Pack(TWireItemWriter& W, int64_t) const { Request.Pack(W); }
    static TConnectAt Unpack(TWireItemReader& R, int64_t) { return {TConnectRequest::Unpack(R)}; }
};
// The reply and the reconnect read by the version they carry: the case's.
template <class T> struct TCarriedVersion {
    T Items;
    void Pack(TWireItemWriter& W, int64_t Version) const {
        T at = Items;
        at.Version = Version;
        at.Pack(W, Version);
    }
    static TCarriedVersion Unpack(TWireItemReader& R, int64_t) { return {T::Unpack(R)}; }
};

// Reads back, checks the reader at the end and the bytes packed again,
// then that every shorter body is refused with 15002.
template <class T> T RoundTrip(const T& Items, int64_t Version) {
    const std::vector<uint8_t> body = Bytes(Items, Version);
    TWireItemReader reader(body);
    T back = T::Unpack(reader, Version);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(Bytes(back, Version), body);
    for (size_t size = 0; size < body.size(); ++size) {
        TWireItemReader cut(std::span<const uint8_t>(body.data(), size));
        try {
            T::Unpack(cut, Version);
            ADD_FAILURE() << "a body cut to " << size << " of " << body.size() << " bytes was read";
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, VELQOR_UNCOMPRESS);
        }
    }
    return back;
}

TEST(WireSessionRequests, EveryRequestAndReplyReadsBackAtEveryVersion) {
    const std::vector<std::pair<const char*, std::function<void(int64_t)>>> cases = {
        {"connect",
         [](int64_t v) {
             RoundTrip(TConnectAt{{v, true, "FROTA01-4242", 77}}, v);
         }},
        {"connect reply",
         [](int64_t v) {
             RoundTrip(TCarriedVersion<TConnectReply>{{9, 0, 3, "VELQORVCLCSSRC", "5f1e-77"}}, v);
         }},
        {"reconnect",
         [](int64_t v) {
             RoundTrip(TCarriedVersion<TReconnectRequest>{{0, 9, true, "FROTA01-4242", 77, "5f1e-77"}}, v);
         }},
        {"session params",
         [](int64_t v) {
             RoundTrip(TSessionParamsRequest{true, false, 15, 1000, 2, 10}, v);
         }},
        {"name", [](int64_t v) { RoundTrip(TSessionNameRequest{"segredo"}, v); }},
        {"database", [](int64_t v) { RoundTrip(TDatabaseHandleRequest{-3}, v); }},
        {"open database",
         [](int64_t v) {
             RoundTrip(TOpenDatabaseRequest{"Frota", true}, v);
         }},
        {"open reply",
         [](int64_t v) {
             RoundTrip(TOpenDatabaseReply{4, true}, v);
         }},
        {"names reply",
         [](int64_t v) {
             RoundTrip(TNamesReply{{"Viagens", "", "Abastecimentos"}}, v);
         }},
        {"flag reply", [](int64_t v) { RoundTrip(TFlagReply{true}, v); }},
        {"table exists",
         [](int64_t v) {
             RoundTrip(TTableExistsRequest{4, "Viagens"}, v);
         }},
        {"start transaction",
         [](int64_t v) {
             RoundTrip(TStartTransactionRequest{4, {"Viagens", "Multas"}}, v);
         }},
        {"commit",
         [](int64_t v) {
             RoundTrip(TCommitTransactionRequest{4, false, true}, v);
         }},
        {"backup",
         [](int64_t v) {
             RoundTrip(TBackupRequest{4, "copia.bkp", "Semanal", 6, {"Viagens"}, true, false}, v);
         }},
        {"backup info",
         [](int64_t v) {
             RoundTrip(TBackupInfoRequest{4, "copia.bkp"}, v);
         }},
        {"backup info reply",
         [](int64_t v) {
             RoundTrip(TBackupInfoReply{true, "Semanal", 46001.75, {"Viagens", "Multas"}}, v);
         }},
        {"restore",
         [](int64_t v) {
             RoundTrip(TRestoreRequest{4, "copia.bkp", {"Multas"}, false, true}, v);
         }},
        {"procedure",
         [](int64_t v) {
             RoundTrip(TRunProcedureRequest{"Fechamento", {}, {}}, v);
         }},
    };
    for (const int64_t version : kVersions) {
        for (const auto& [name, check] : cases) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(version));
            check(version);
        }
    }
}

TEST(WireSessionRequests, GatedItemsGoOnlyToPeersThatKnowThem) {
    // Open: keep-shared-tables-open from 4.17.
    EXPECT_TRUE(RoundTrip(TOpenDatabaseRequest{"Frota", true}, 41700).KeepSharedTablesOpen);
    EXPECT_FALSE(RoundTrip(TOpenDatabaseRequest{"Frota", true}, 41600).KeepSharedTablesOpen);
    // Start: the tables from 4.06.
    EXPECT_EQ(RoundTrip(TStartTransactionRequest{1, {"Viagens"}}, 40600).Tables.size(), 1u);
    EXPECT_TRUE(RoundTrip(TStartTransactionRequest{1, {"Viagens"}}, 40500).Tables.empty());

    // Connect reply: build and edition from 4.23, unique ID from 4.38, as
    // the server's version in the reply says.
    const TConnectReply reply{9, kWireEngineVersion, 3, "VELQORVCLCSSRC", "5f1e-77"};
    struct TCase {
        int64_t Version;
        int32_t Build;
        const char* UniqueID;
    };
    for (const TCase& c :
         {TCase{kWireEngineVersion, 3, "5f1e-77"}, TCase{43700, 3, ""}, TCase{42200, 0, ""}}) {
        SCOPED_TRACE(c.Version);
        const TConnectReply back = RoundTrip(TCarriedVersion<TConnectReply>{reply}, c.Version).Items;
        EXPECT_EQ(back.Build, c.Build);
        EXPECT_EQ(back.UniqueID, c.UniqueID);
    }
    // The newest server tells older clients only what they know.
    EXPECT_LT(Bytes(reply, 43700).size(), Bytes(reply, kWireEngineVersion).size());
    EXPECT_LT(Bytes(reply, 42200).size(), Bytes(reply, 43700).size());
    // Reconnect: the client sends the unique ID only to a server that reads it.
    const TReconnectRequest again{kWireEngineVersion, 9, false, "P", 1, "5f1e-77"};
    EXPECT_LT(Bytes(again, 43700).size(), Bytes(again, kWireEngineVersion).size());
}

TEST(WireSessionRequests, NamesPastTheirBoundsAreRefused) {
    const std::string longName(256, 'x');
    const auto refused = [](const std::function<void(TWireItemWriter&)>& Items,
                            const std::function<void(TWireItemReader&)>& Read) {
        std::vector<uint8_t> body;
        TWireItemWriter writer(body);
        Items(writer);
        TWireItemReader reader(body);
        try {
            Read(reader);
        } catch (const EVELQOREngineError& e) {
            return e.ErrorCode == VELQOR_UNCOMPRESS;
        }
        return false;
    };
    const int64_t v = kWireEngineVersion;
    EXPECT_TRUE(refused([&](TWireItemWriter& w) { TSessionNameRequest{longName}.Pack(w, v); },
                        [&](TWireItemReader& r) { TSessionNameRequest::Unpack(r, v); }));
    EXPECT_TRUE(refused(
        [&](TWireItemWriter& w) {
            TOpenDatabaseRequest{longName, false}.Pack(w, v);
        },
        [&](TWireItemReader& r) { TOpenDatabaseRequest::Unpack(r, v); }));
    EXPECT_TRUE(refused(
        [&](TWireItemWriter& w) {
            TConnectRequest{v, false, longName, 1}.Pack(w);
        },
        [&](TWireItemReader& r) { TConnectRequest::Unpack(r); }));
    EXPECT_TRUE(
        refused([&](TWireItemWriter& w) { TBackupRequest{1, "b", longName, 0, {}, false, false}.Pack(w, v); },
                [&](TWireItemReader& r) { TBackupRequest::Unpack(r, v); }));
    // A list that says it holds more names than any list may, or fewer than none.
    for (const int32_t count : {-1, 4097, INT32_MAX}) {
        EXPECT_TRUE(refused(
            [&](TWireItemWriter& w) {
                w.PackInt32(1);
                w.PackInt32(count);
            },
            [&](TWireItemReader& r) { TStartTransactionRequest::Unpack(r, v); }))
            << count;
    }
}

} // namespace
} // namespace velqor
