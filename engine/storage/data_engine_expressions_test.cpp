// The expression parser, verifier and evaluator find the host's custom
// functions and the data-file extension through the engine object they are
// given.
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/field_definition.h"
#include "engine/support/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace velqor {
namespace {

// These tests take filter text through parsing, verification and evaluation, and check that custom
// functions and the table extension come from the engine passed to each stage. ParseFilter builds
// a token tree that the caller owns. The first test inspects that tree before and after a Reset,
// while the second goes on to evaluate it through a host callback. Hooks are set before
// Initialize, because that is when the host's functions are loaded.
TExpTokenPtr ParseFilter(const std::string& text, IExpressionEngine* engine) {
    TExpressionParser parser(nullptr, engine);
    parser.ErrorCode = VELQOR_INVALIDFILTER;
    parser.ErrorContext = "filter expression";
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    return TExpTokenPtr(parser.ParseExpression1({pmAllowTableQualifier}));
}

// The host's one custom function: KmPerLitre(INTEGER, FLOAT) FLOAT.
bool OfferKmPerLitre(void*, uint16_t& count, TFunctionDefinitionSlots& slots) {
    // The slot arrives empty, so the callback allocates the definition itself, and count tells the
    // engine how many slots were filled.
    slots[0] = std::make_unique<TFunctionDefinition>();
    slots[0]->FunctionName = "KmPerLitre";
    slots[0]->ResultType = dtFloat;
    slots[0]->ParamCount = 2;
    // Each parameter takes two entries, its type and then a 0, so ParamCount 2 goes with four
    // values here.
    slots[0]->ParamDefinitions = {dtInteger, 0, dtFloat, 0};
    count = 1;
    return true;
}

TEST(EngineExpressions, CustomFunctionsAndTheDataExtensionComeFromTheEngine) {
    {
        TEngineInstance instance;
        TDataEngine& engine = instance.Handle();
        engine.Hooks().SetGetCustomFunctionsCallback(nullptr, OfferKmPerLitre);
        engine.Initialize("velqor.lck");
        engine.SetDataExtension(".tbl");

        // The lower-case spelling still has to find KmPerLitre, so the lookup must ignore case.
        TExpTokenPtr t = ParseFilter("kmperlitre(Km, Litres) > 10", &engine);
        const TExpToken* call = t->LeftExpToken;
        EXPECT_EQ(call->TokenOperator, eoCUSTOMFUNC);
        EXPECT_EQ(call->DataType, dtFloat);
        EXPECT_EQ(call->DataSize(), 8);
        EXPECT_EQ(call->ArgumentCount(), 2);
        TExpressionVerifier verifier(nullptr, &engine);
        verifier.VerifyExpression(t.get(), true, true);
        // The extension set above is dropped from the bracketed name, leaving Fuel as the alias.
        EXPECT_EQ(ParseFilter("[Fuel.tbl].Km", &engine)->SourceAlias, "Fuel");

        // After a reset the function is gone: the name is a column again.
        engine.Reset();
        EXPECT_EQ(ParseFilter("KmPerLitre", &engine)->TokenType, etFIELD);
    }
    // Without an engine there are no custom functions and tables end in .dat.
    EXPECT_EQ(ParseFilter("KmPerLitre", nullptr)->TokenType, etFIELD);
    EXPECT_EQ(ParseFilter("[Fuel.dat].Km", nullptr)->SourceAlias, "Fuel");
}

TEST(EngineExpressions, TheEvaluatorRunsCustomFunctionsThroughTheHostsProcedure) {
    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
    engine.Hooks().SetGetCustomFunctionsCallback(nullptr, OfferKmPerLitre);
    // Static storage lets the lambda below write the name without a capture, and a lambda with
    // captures could not convert to a plain function pointer.
    static std::string seenName;
    engine.Hooks().SetCustomFunctionCallback(nullptr, [](void*, const std::string& name, uint16_t count,
                                                         const TFieldDefinition* params,
                                                         const uint8_t* record, uint8_t resultType, uint8_t,
                                                         int32_t& resultSize, std::vector<uint8_t>& result) {
        seenName = name;
        // A parameter's first byte is its null flag, with 0 for NULL, and its value starts one
        // byte later. Returning here leaves result empty.
        if (count != 2 || resultType != dtFloat || record[params[1].Offset] == 0) return true; // NULL
        // Reading the integer into a double keeps the division fractional: 100 / 8.0 gives 12.5.
        const double km = GetLE<int32_t>(record + params[0].Offset + 1);
        const double litres = GetDoubleLE(record + params[1].Offset + 1);
        result.assign(8, 0);
        PutDoubleLE(result.data(), km / litres);
        resultSize = 8;
        return true;
    });
    engine.Initialize("velqor.lck");

    TExpTokenPtr t = ParseFilter("KmPerLitre(100, 8.0)", &engine);
    TExpressionVerifier(nullptr, &engine).VerifyExpression(t.get(), true, true);
    EvaluateExpression(t.get(), nullptr, nullptr, nullptr, 0, &engine);
    // The procedure receives the name in upper case, whatever case the definition or the filter
    // used.
    EXPECT_EQ(seenName, "KMPERLITRE");
    ASSERT_FALSE(t->IsNull);
    EXPECT_DOUBLE_EQ(GetDoubleLE(t->Value()), 12.5);

    // No result from the procedure makes the call NULL.
    TExpTokenPtr n = ParseFilter("KmPerLitre(100, NULL)", &engine);
    TExpressionVerifier(nullptr, &engine).VerifyExpression(n.get(), true, true);
    EvaluateExpression(n.get(), nullptr, nullptr, nullptr, 0, &engine);
    EXPECT_TRUE(n->IsNull);
}

} // namespace
} // namespace velqor
