// The expression parser and verifier find the host's custom functions and
// the data-file extension through the engine object.
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/support/expression_parser.h"
#include "engine/support/expression_verifier.h"

#include <gtest/gtest.h>

#include <memory>

namespace velqor {
namespace {

TExpTokenPtr ParseFilter(const std::string& text) {
    TExpressionParser parser(nullptr);
    parser.ErrorCode = VELQOR_INVALIDFILTER;
    parser.ErrorContext = "filter expression";
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    return TExpTokenPtr(parser.ParseExpression1({pmAllowTableQualifier}));
}

TEST(EngineExpressions, CustomFunctionsAndTheDataExtensionComeFromTheEngine) {
    {
        TEngineInstance instance;
        TDataEngine& engine = instance.Handle();
        engine.Hooks().SetGetCustomFunctionsCallback(
            nullptr, [](void*, uint16_t& count, TFunctionDefinitionSlots& slots) {
                slots[0] = std::make_unique<TFunctionDefinition>();
                slots[0]->FunctionName = "KmPerLitre";
                slots[0]->ResultType = dtFloat;
                slots[0]->ParamCount = 2;
                slots[0]->ParamDefinitions = {dtInteger, 0, dtFloat, 0};
                count = 1;
                return true;
            });
        engine.Initialize("velqor.lck");
        engine.SetDataExtension(".tbl");

        TExpTokenPtr t = ParseFilter("kmperlitre(Km, Litres) > 10");
        const TExpToken* call = t->LeftExpToken;
        EXPECT_EQ(call->TokenOperator, eoCUSTOMFUNC);
        EXPECT_EQ(call->DataType, dtFloat);
        EXPECT_EQ(call->DataSize(), 8);
        EXPECT_EQ(call->ArgumentCount(), 2);
        TExpressionVerifier verifier(nullptr);
        verifier.VerifyExpression(t.get(), true, true);
        EXPECT_EQ(ParseFilter("[Fuel.tbl].Km")->SourceAlias, "Fuel");

        // After a reset the function is gone: the name is a column again.
        engine.Reset();
        EXPECT_EQ(ParseFilter("KmPerLitre")->TokenType, etFIELD);
    }
    // Without an engine there are no custom functions and tables end in .dat.
    EXPECT_EQ(ParseFilter("KmPerLitre")->TokenType, etFIELD);
    EXPECT_EQ(ParseFilter("[Fuel.dat].Km")->SourceAlias, "Fuel");
}

}  // namespace
}  // namespace velqor
