/*
 * Checks how Variant converts, compares and reports errors, with the format settings fixed so that
 * decimal commas and day-first dates can be written into the expected texts. The main test runs a
 * table of values through five conversions, each expected to give a value or to raise
 * EVariantError. The tests after it take up message texts, range ends, rounding, byte arrays,
 * arrays, equality and construction from pointers.
 */
#include "platform/data/variant.h"

#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <type_traits>

namespace velqor {
namespace {

class VariantTest : public ::testing::Test {
  protected:
    // Held as a member so that it is set up before each test body and lasts until its end.
    ScopedFormatSettings settings_{BrazilianSettings()};
};

// The expected outcome of one conversion: a value, or nullopt for an
// EVariantError.
template <typename T> using Outcome = std::optional<T>;

struct ConversionCase {
    const char* name;
    Variant value;
    Outcome<std::string> asString;
    Outcome<int32_t> asInteger;
    Outcome<double> asFloat;
    Outcome<double> asDateTime;
    Outcome<bool> asBoolean;
};

// Takes the conversion as a callable, not its result, so that a raise happens inside the try block
// or EXPECT_THROW, where it is reported under the row's name and the remaining rows still run.
template <typename T, typename Read>
void ExpectOutcome(const char* name, const char* what, const Outcome<T>& expected, Read read) {
    if (expected) {
        try {
            EXPECT_EQ(read(), *expected) << name << " " << what;
        } catch (const EVariantError& e) {
            ADD_FAILURE() << name << " " << what << " raised " << e.what();
        }
    } else {
        EXPECT_THROW(read(), EVariantError) << name << " " << what;
    }
}

TEST_F(VariantTest, EachTypeThroughEachConversion) {
    const std::nullopt_t raises = std::nullopt;
    TDateTime day; // 25/01/2023 is 44951
    ASSERT_TRUE(TryEncodeDate(2023, 1, 25, day));
    // Rows whose columns differ show the rules. 5000000000 is too big only for AsInteger. The text
    // " 2,5 " keeps its blanks as a string but loses them as a number. 2.5 rounds to the even 2,
    // while 3.5 goes to 4. The number 123456 converts to a date-time, but the text "42" does not,
    // since text must read as a date there.
    const ConversionCase cases[] = {
        {"unassigned", Variant(), "", 0, 0.0, 0.0, false},
        {"null", Variant::Null(), raises, raises, raises, raises, raises},
        {"smallint", Variant(int16_t{-7}), "-7", -7, -7.0, -7.0, true},
        {"integer", Variant(int32_t{123456}), "123456", 123456, 123456.0, 123456.0, true},
        {"int64 in range", Variant(int64_t{-5}), "-5", -5, -5.0, -5.0, true},
        {"int64 too big", Variant(int64_t{5000000000}), "5000000000", raises, 5e9, 5e9, true},
        {"word", Variant(uint16_t{65535}), "65535", 65535, 65535.0, 65535.0, true},
        {"double", Variant(2.5), "2,5", 2, 2.5, 2.5, true},
        {"double rounds to even", Variant(3.5), "3,5", 4, 3.5, 3.5, true},
        {"double zero", Variant(0.0), "0", 0, 0.0, 0.0, false},
        {"double too big", Variant(1e20), "1E20", raises, 1e20, 1e20, true},
        {"currency", Variant::FromCurrency(12345), "1,2345", 1, 1.2345, 1.2345, true},
        {"date", Variant::FromDateTime(day), "25/01/2023", 44951, 44951.0, 44951.0, true},
        {"boolean true", Variant(true), "True", 1, 1.0, raises, true},
        {"boolean false", Variant(false), "False", 0, 0.0, raises, false},
        {"integer text", Variant("42"), "42", 42, 42.0, raises, true},
        {"decimal text", Variant(" 2,5 "), " 2,5 ", 2, 2.5, raises, true},
        {"date text", Variant("25/01/2023"), "25/01/2023", raises, raises, day, raises},
        {"boolean text", Variant("true"), "true", raises, raises, raises, true},
        {"bad text", Variant("12abc"), "12abc", raises, raises, raises, raises},
        {"empty text", Variant(""), "", raises, raises, raises, raises},
        {"byte array", Variant::FromBytes({'a', 'b'}), "ab", raises, raises, raises, raises},
        {"array", VarArrayOf({1, 2}), raises, raises, raises, raises, raises},
    };
    for (const ConversionCase& c : cases) {
        ExpectOutcome(c.name, "AsString", c.asString, [&] { return c.value.AsString(); });
        ExpectOutcome(c.name, "AsInteger", c.asInteger, [&] { return c.value.AsInteger(); });
        ExpectOutcome(c.name, "AsFloat", c.asFloat, [&] { return c.value.AsFloat(); });
        ExpectOutcome(c.name, "AsDateTime", c.asDateTime, [&] { return c.value.AsDateTime(); });
        ExpectOutcome(c.name, "AsBoolean", c.asBoolean, [&] { return c.value.AsBoolean(); });
        EXPECT_EQ(c.value.IsNull(), c.value.Type() == varNull) << c.name;
    }
}

TEST_F(VariantTest, ErrorsNameTheProblem) {
    // Returns the text of the error, or "no error" when nothing was raised, so a conversion that
    // unexpectedly succeeds shows up as a difference in text. Catching EDatabaseError also shows
    // that EVariantError can be handled as one.
    auto message = [](auto read) {
        try {
            read();
        } catch (const EDatabaseError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([] { Variant::Null().AsInteger(); }),
              "Could not convert variant of type (Null) into type (Integer)");
    EXPECT_EQ(message([] { Variant::Null().AsDateTime(); }),
              "Could not convert variant of type (Null) into type (Date)");
    EXPECT_EQ(message([] { VarArrayOf({1}).AsString(); }),
              "Could not convert variant of type (Array of Variant) into type (String)");
    EXPECT_EQ(message([] { Variant("12abc").AsInteger(); }), "'12abc' is not a valid integer value");
    EXPECT_EQ(message([] { Variant("x").AsFloat(); }), "'x' is not a valid floating point value");
    EXPECT_EQ(message([] { Variant("x").AsDateTime(); }), "'x' is not a valid date and time");
    EXPECT_EQ(message([] { Variant("x").AsBoolean(); }), "'x' is not a valid boolean");
    EXPECT_EQ(message([] { Variant(int32_t{70000}).AsSmallint(); }),
              "Overflow while converting variant of type (Integer) into type (Smallint)");
    EXPECT_EQ(message([] { Variant(int32_t{-1}).AsWord(); }),
              "Overflow while converting variant of type (Integer) into type (Word)");
}

TEST_F(VariantTest, RangesOfTheIntegerTypes) {
    EXPECT_EQ(Variant(int32_t{-32768}).AsSmallint(), -32768);
    EXPECT_THROW(Variant(int32_t{32768}).AsSmallint(), EVariantError);
    EXPECT_EQ(Variant(int64_t{INT64_MIN}).AsInt64(), INT64_MIN);
    EXPECT_EQ(Variant("-9223372036854775808").AsInt64(), INT64_MIN);
    // 9.3e18 lies past 2^63, about 9.22e18, so it is refused before the cast to int64. NaN has no
    // nearest integer and raises the same overflow error.
    EXPECT_THROW(Variant(9.3e18).AsInt64(), EVariantError);
    EXPECT_THROW(Variant(std::nan("")).AsInteger(), EVariantError);
    EXPECT_EQ(Variant::FromCurrency(25000).AsInteger(), 2);   // 2.5 to even
    EXPECT_EQ(Variant::FromCurrency(-35000).AsInteger(), -4); // -3.5 to even
    // Just over half: 15001 leaves 5001 of 10000, so it goes up to 2 whether the whole part is
    // even or odd.
    EXPECT_EQ(Variant::FromCurrency(15001).AsInteger(), 2);
}

TEST_F(VariantTest, CurrencyConversionsAreExact) {
    // 1.23456 is 12345.6 ten-thousandths, which rounds to 12346; the text below rounds 12345678.9
    // to 12345679 likewise.
    EXPECT_EQ(Variant(1.23456).AsCurrency(), 12346);
    EXPECT_EQ(Variant("1234,56789").AsCurrency(), 12345679);
    EXPECT_EQ(Variant(int32_t{-3}).AsCurrency(), -30000);
    // Refused before the multiplication by 10000, which would overflow int64.
    EXPECT_THROW(Variant(int64_t{INT64_MAX}).AsCurrency(), EVariantError);
    EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantError);
    EXPECT_THROW(Variant("1,2,3").AsCurrency(), EVariantError);
    // The whole part is 0, so the minus sign has to come from the amount itself.
    EXPECT_EQ(Variant::FromCurrency(-5).AsString(), "-0,0005");
}

TEST_F(VariantTest, BytesAndArrays) {
    // The 0 shows that a zero byte does not end the data, and the 255 that bytes above 127 survive
    // storage as char.
    const Variant bytes = Variant::FromBytes({0, 255, 7});
    EXPECT_EQ(bytes.Type(), varBytes);
    EXPECT_EQ(bytes.AsBytes(), (std::vector<uint8_t>{0, 255, 7}));
    EXPECT_EQ(Variant("ab").AsBytes(), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_THROW(Variant(1).AsBytes(), EVariantError);

    const Variant array = VarArrayOf({1, "x", Variant::Null()});
    ASSERT_TRUE(array.IsArray());
    EXPECT_EQ(array.ElementCount(), 3);
    EXPECT_EQ(array[1].AsString(), "x");
    EXPECT_TRUE(array[2].IsNull());
    EXPECT_THROW(array[3], EVariantError);
    EXPECT_THROW(array[-1], EVariantError);
    EXPECT_THROW(Variant(1).Elements(), EVariantError);
    // ElementCount answers 0 for a value that is no array, where Elements raises.
    EXPECT_EQ(Variant(1).ElementCount(), 0);
}

TEST_F(VariantTest, EqualityByValue) {
    struct Case {
        Variant a, b;
        bool equal;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row fails if integers are
    // ever compared as doubles. In the currency rows 50000 stands for 5 and 50001 for 5.0001.
    const Case cases[] = {
        {Variant(), Variant(), true},
        {Variant::Null(), Variant::Null(), true},
        {Variant(), Variant::Null(), false},
        {Variant(int16_t{5}), Variant(int64_t{5}), true},
        {Variant(uint16_t{5}), Variant(5.0), true},
        {Variant(5), Variant::FromCurrency(50000), true},
        {Variant(5), Variant::FromCurrency(50001), false},
        {Variant::FromCurrency(50000), Variant(5.0), true},
        {Variant(int64_t{9007199254740993}), Variant(int64_t{9007199254740992}), false},
        {Variant(1), Variant(true), false},
        {Variant(1), Variant("1"), false},
        {Variant("a"), Variant("a"), true},
        {Variant("a"), Variant("A"), false},
        {Variant("ab"), Variant::FromBytes({'a', 'b'}), false},
        {Variant::FromDateTime(3), Variant::FromDateTime(3), true},
        {Variant::FromDateTime(3), Variant(3.0), false},
        {VarArrayOf({1, "a"}), VarArrayOf({1.0, "a"}), true},
        {VarArrayOf({1, "a"}), VarArrayOf({1}), false},
    };
    // Each pair is compared both ways round, because operator== works out which side is the
    // currency.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
    }
}

TEST_F(VariantTest, OnlyTextPointersMakeVariants) {
    // For int* the conversion to const void* ranks above the one to bool, so overload resolution
    // picks the deleted constructor and the type is not constructible. A char* prefers const
    // char*. These checks run at compile time.
    static_assert(std::is_constructible_v<Variant, const char*>);
    static_assert(std::is_constructible_v<Variant, char*>);
    static_assert(!std::is_constructible_v<Variant, int*>);
    static_assert(!std::is_constructible_v<Variant, const Variant*>);
    EXPECT_EQ(Variant("x").Type(), varString);
}

TEST_F(VariantTest, VarToStrGivesEmptyTextForNull) {
    // AsString alone would raise for null.
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    EXPECT_EQ(VarToStr(Variant(3)), "3");
}

} // namespace
} // namespace velqor
