// The statement requests' readers: what was sent reads back, version gates
// included, and a text whose stated length is not its item's is refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/server/wire_statement_requests.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

template <class Read> uint16_t CodeOf(Read read) {
    try {
        read();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

std::vector<uint8_t> Packed(const std::function<void(TWireItemWriter&)>& Items) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    Items(writer);
    return body;
}

TEST(WireStatementRequests, RequestsReadBackWhatWasSentAndRefuseBrokenTexts) {
    TPrepareStatementRequest prepare;
    prepare.Statement = 7;
    prepare.SQLText = "select *\nfrom v";
    prepare.WantLiveResult = true;
    prepare.MaxNumOfRows = 12;
    prepare.LineOffset = 3;
    prepare.ColumnOffset = 5;
    for (const int64_t version : {kWireEngineVersion, int64_t(40800)}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> body = Packed([&](TWireItemWriter& w) { prepare.Pack(w, version); });
        TWireItemReader reader(body);
        const TPrepareStatementRequest back = TPrepareStatementRequest::Unpack(reader, version);
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_EQ(back.SQLText, prepare.SQLText);
        EXPECT_EQ(back.MaxNumOfRows, 12);
        // Older peers place errors without the offsets.
        EXPECT_EQ(back.LineOffset, version == kWireEngineVersion ? 3 : 1);
        EXPECT_EQ(back.ColumnOffset, version == kWireEngineVersion ? 5 : 1);
    }

    TExecuteStatementRequest execute;
    execute.Statement = 3;
    execute.GenPlan = true;
    execute.SendLog = true;
    const std::vector<uint8_t> body =
        Packed([&](TWireItemWriter& w) { execute.Pack(w, kWireEngineVersion); });
    TWireItemReader reader(body);
    const TExecuteStatementRequest back = TExecuteStatementRequest::Unpack(reader, kWireEngineVersion);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_TRUE(back.GenPlan && back.SendLog && !back.SendProgress && !back.SendDataLost);

    // The text's stated length must be its item's.
    for (const int32_t stated : {-1, 3, 100}) {
        const std::vector<uint8_t> broken = Packed([&](TWireItemWriter& w) {
            w.PackInt32(1);
            w.PackInt32(stated);
            w.PackString("select 1");
            w.PackBool(false);
            w.PackInt32(-1);
            w.PackInt32(1);
            w.PackInt32(1);
        });
        EXPECT_EQ(CodeOf([&] {
                      TWireItemReader r(broken);
                      TPrepareStatementRequest::Unpack(r, kWireEngineVersion);
                  }),
                  VELQOR_UNCOMPRESS)
            << stated;
    }
}

} // namespace
} // namespace velqor
