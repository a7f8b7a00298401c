/*
 * Runs a table of masked, bare, blank and faulty texts through CheckCNPJ and compares each verdict
 * with the expected one.
 */
#include "app/registers/check_cnpj.h"

#include <gtest/gtest.h>

namespace quelmaro {
namespace {

TEST(CheckCNPJTest, JudgesTheDigitsWhateverTheMask) {
    // Fourteen zeros would pass the arithmetic, as a sum of 0 gives check digits 0 and 0, so that
    // case proves the rule against equal digits.
    const struct {
        const char* Text;
        bool Valid;
    } Cases[] = {
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {" 11.222.333/0001-81 ", true},
        {"__.___.___/____-__", true},
        {"", true},
        {"   ", true},
        {"11.222.333/0001-80", false},
        {"11.222.333/0001-71", false},
        {"00000000000000", false},
        {"11.111.111/1111-11", false},
        {"99999999999999", false},
        {"11.222.333/0001-8A", false},
        {"A1222333000181", false},
        {"11,222,333/0001-81", false},
        {"1122233300018", false},
        {"112223330001810", false},
        // A check digit that comes out as 10 or 11 is 0.
        {"11.444.777/0001-61", true},
        {"60.701.190/0001-04", true},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(CheckCNPJ(Case.Text), Case.Valid) << '"' << Case.Text << '"';
}

} // namespace
} // namespace quelmaro
