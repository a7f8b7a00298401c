// The engine's locale list and custom function table follow Initialize and Reset.
#include <gtest/gtest.h>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace velqor {
namespace {

// The tests check that the locale list and the function table are empty before Initialize, filled
// by it and emptied again by Reset. Each test gets its own fixture and so its own engine instance.
// Host callbacks must be set before Initialize, which is what loads the functions they offer.
class EngineLifecycleTest : public ::testing::Test {
  protected:
    TEngineInstance instance;
    // Declared after instance because members are initialised in declaration order and this
    // reference is taken from it.
    TDataEngine& engine = instance.Handle();
};

TEST_F(EngineLifecycleTest, InitializeFillsTheLocaleListAndResetFreesIt) {
    EXPECT_EQ(engine.LocaleList().Count(), 0);
    EXPECT_EQ(engine.LocaleList().ConvertIDToLocaleConstant(0), "");

    engine.Initialize("velqor.lck");
    EXPECT_GT(engine.LocaleList().Count(), 1);
    EXPECT_EQ(engine.LocaleList().ConvertIDToLocaleConstant(0), "ANSI Standard");
    EXPECT_EQ(engine.LocaleList().ConvertLocaleConstantToID("Portuguese (Brazil)"), 1046);
    EXPECT_TRUE(engine.LocaleList().IsValidLocaleConstant("english (united states)"));
    EXPECT_TRUE(TDataLocaleList::IsValidLocale(0));
    // An unknown locale ID yields the identity map rather than a failure.
    EXPECT_EQ(engine.LocaleList().GetLocaleCharMap(0x7F7F), IdentityCharMap());
    // Kept past the Reset, so that its size can also be compared with the list built by the second
    // Initialize.
    std::vector<std::pair<std::string, int32_t>> names;
    engine.LocaleList().GetLocaleNames(names);
    EXPECT_EQ(static_cast<int>(names.size()), engine.LocaleList().Count());

    engine.Reset();
    EXPECT_EQ(engine.LocaleList().Count(), 0);
    engine.Initialize("velqor.lck");
    EXPECT_EQ(static_cast<int>(names.size()), engine.LocaleList().Count());
}

TEST_F(EngineLifecycleTest, InitializeLoadsTheHostsFunctionsAndResetFreesThem) {
    engine.Hooks().SetGetCustomFunctionsCallback(nullptr,
                                                 [](void*, uint16_t& count, TFunctionDefinitionSlots& slots) {
                                                     slots[0] = std::make_unique<TFunctionDefinition>();
                                                     slots[0]->FunctionName = "KmPerLitre";
                                                     count = 1;
                                                     return true;
                                                 });
    engine.Initialize("velqor.lck");
    EXPECT_EQ(engine.FunctionCount(), 1);
    EXPECT_NE(engine.Hooks().GetFunctionDefinitionByName("kmperlitre"), nullptr);
    // Positions count from 1, so 0 finds nothing even while one function is loaded.
    EXPECT_EQ(engine.Hooks().GetFunctionDefinitionByPos(0), nullptr);
    engine.Reset();
    EXPECT_EQ(engine.FunctionCount(), 0);
    // Position 1 was the valid one before the Reset.
    EXPECT_EQ(engine.Hooks().GetFunctionDefinitionByPos(1), nullptr);
}

} // namespace
} // namespace velqor
