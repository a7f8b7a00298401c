#pragma once
// Test helper: tables of statement texts with the model each must give, or
// the parse error each must raise, checked one case at a time in a world
// of its own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sql/test_sql_world.h"

namespace velqor::testing {

struct TGrammarModelCase {
    std::string Text;
    std::function<void(const TQueryStatement&, const TDataQuery&)> Check;
};

inline void ExpectModels(const std::vector<TGrammarModelCase>& Cases) {
    for (const TGrammarModelCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        TSqlWorld world;
        const TQueryStatement& statement = world.Prepare(c.Text);
        c.Check(statement, *statement.DataQuery());
    }
}

// A one-line text and what it raises; an empty Message means it parses.
struct TGrammarErrorCase {
    std::string Text;
    std::string Message;
    int32_t Column;
};

// Suffix ends every expected message (" SQL statement" where the cases
// leave it out).
inline void ExpectParseErrors(const std::vector<TGrammarErrorCase>& Cases, const std::string& Suffix = "") {
    for (const TGrammarErrorCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        TSqlWorld world;
        const TRaised raised = world.PrepareError(c.Text);
        const bool fails = !c.Message.empty();
        EXPECT_EQ(raised.Code, fails ? 11949 : 0);
        EXPECT_EQ(raised.Message, fails ? c.Message + Suffix : "");
        EXPECT_EQ(raised.Line, fails ? 1 : 0);
        EXPECT_EQ(raised.Column, c.Column);
    }
}

} // namespace velqor::testing
