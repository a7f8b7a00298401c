#include "engine/expr/builtin_functions.h"

#include <gtest/gtest.h>

#include <string>

namespace velqor {
namespace {

// Every name leads to its own row, and that row is the one of its operator.
TEST(BuiltinFunctions, NamesAndOperatorsFindTheSameRow) {
    int named = 0;
    for (int op = 0; op < 256; ++op) {
        const TBuiltinFunction* row = BuiltinFunctionOf(static_cast<TExpOperator>(op));
        if (row == nullptr) continue;
        EXPECT_EQ(row->Operator, op);
        EXPECT_NE(row->Evaluate, nullptr) << "operator " << op;
        for (const TFunctionName& name : row->Names) {
            if (name.Name.empty()) continue;
            ++named;
            const TFunctionName* found = nullptr;
            EXPECT_EQ(BuiltinFunctionNamed(std::string(name.Name), found), row) << name.Name;
            EXPECT_EQ(found, &name) << name.Name;
        }
    }
    EXPECT_EQ(named, 65);
}

TEST(BuiltinFunctions, OperatorsAndNamesThatAreNotFunctions) {
    for (TExpOperator op : {eoNOTDEFINED, eoEQ, eoAND, eoADD, eoLIKE, eoIN, eoBETWEEN, eoSUBEXISTS})
        EXPECT_EQ(BuiltinFunctionOf(op), nullptr) << int(op);
    const TFunctionName* found = nullptr;
    EXPECT_EQ(BuiltinFunctionNamed("SUM", found), nullptr);   // aggregates are parsed on their own
    EXPECT_EQ(BuiltinFunctionNamed("lower", found), nullptr); // looked up in upper case
    EXPECT_NE(BuiltinFunctionNamed("LCASE", found), nullptr);
    EXPECT_EQ(found->Name, "LCASE");
}

} // namespace
} // namespace velqor
