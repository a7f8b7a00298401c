#include "engine/support/request_ports.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/support/engine_error.h"

namespace velqor {
namespace {

std::vector<uint16_t> AllCodes() {
    return {
#define VELQOR_REQUEST(code, name, port) code,
#define VELQOR_REQUEST_UNNAMED(code, port) code,
#include "engine/support/request_codes.inc"
#undef VELQOR_REQUEST
#undef VELQOR_REQUEST_UNNAMED
    };
}

// The rule the two dispatchers follow, said once more in its own words:
// the set-up, login, logout, ping and session settings on both ports; the
// administration codes 850 to 1250 on the administration port, a few of them
// on the main port too; everything else on the main port, but for the codes
// no handler serves.
TRequestPorts ExpectedPorts(uint16_t code) {
    for (uint16_t none : {670, 680, 690, 700, 770, 1171, 1181})
        if (code == none) return rpNone;
    for (uint16_t both : {0, 1, 10, 20, 30, 40, 900, 901, 990, 1090, 1100, 1240, 1250})
        if (code == both) return rpBoth;
    return code >= 850 && code <= 1250 ? rpAdmin : rpMain;
}

TEST(RequestPorts, EveryCodeHasThePortsOfItsRange) {
    const std::vector<uint16_t> codes = AllCodes();
    EXPECT_EQ(codes.size(), 154u);
    int main = 0, admin = 0;
    for (uint16_t code : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(RequestPorts(code), ExpectedPorts(code));
        main += MainPortServes(code);
        admin += AdminPortServes(code);
    }
    EXPECT_EQ(admin, 57);
    EXPECT_EQ(main, 103);
}

TEST(RequestPorts, CodesOutsideTheListAreServedByNoPort) {
    for (uint16_t code : {2, 5, 845, 1260, 1361, 65535})
        EXPECT_EQ(RequestPorts(code), rpNone) << code;
    EXPECT_EQ(RequestPorts(840), rpMain);
    EXPECT_EQ(TranslateRequestConstant(840), "");
    EXPECT_EQ(RequestPorts(REQUEST_CALLBACKRESPONSE), rpMain);
    EXPECT_EQ(RequestPorts(REQUEST_PROCEDURE), rpMain);
    EXPECT_EQ(RequestPorts(REQUEST_GETLOGRECORD), rpAdmin);
}

} // namespace
} // namespace velqor
