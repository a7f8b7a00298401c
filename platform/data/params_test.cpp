/*
 * Checks how parameters take their type, value and binding, and how a collection finds, fills,
 * copies and compares them. The first tests cover an untyped parameter and the type it picks up
 * from a value. A later one walks a single parameter through setter after setter, so a step such
 * as SetText depends on the type the step before left. The rest work on whole collections, through
 * name lists and through assignment.
 */
#include "platform/data/params.h"

#include "engine/support/test_format_settings.h"
#include "platform/data/component.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

class ParamsTest : public ::testing::Test {
  protected:
    // The expected texts depend on these settings: the comma in "1,2345" and the day-first
    // "25/01/2023". As a fixture member they are in force before each test body starts.
    ScopedFormatSettings settings_{BrazilianSettings()};
};

TEST_F(ParamsTest, ANewParameterIsNullUnboundAndUntyped) {
    TParams params;
    TParam* p = params.AddParam();
    EXPECT_TRUE(p->IsNull());
    EXPECT_FALSE(p->Bound());
    EXPECT_EQ(p->DataType(), ftUnknown);
    EXPECT_EQ(p->ParamType(), ptUnknown);
    EXPECT_EQ(p->AsInteger(), 0);
    EXPECT_EQ(p->AsString(), "");
    EXPECT_FALSE(p->AsBoolean());
    EXPECT_EQ(p->AsDateTime(), 0.0);
}

TEST_F(ParamsTest, ValueGivesTheTypeOfAnUntypedParameter) {
    struct Case {
        Variant value;
        TFieldType type;
    };
    const Case cases[] = {
        {Variant(int16_t{1}), ftSmallint},
        {Variant(1), ftInteger},
        {Variant(int64_t{1}), ftLargeint},
        {Variant(uint16_t{1}), ftWord},
        {Variant(1.5), ftFloat},
        {Variant::FromCurrency(1), ftBCD},
        {Variant::FromDateTime(1), ftDateTime},
        {Variant(true), ftBoolean},
        {Variant("x"), ftString},
        {Variant::FromBytes({1}), ftUnknown},
        {Variant::Null(), ftUnknown},
    };
    // Each case needs a fresh parameter, since only an untyped one takes its type from the value;
    // a reused one would keep the type of the case before.
    for (const Case& c : cases) {
        TParams params;
        TParam* p = params.AddParam();
        p->SetValue(c.value);
        EXPECT_EQ(p->DataType(), c.type) << VarTypeName(c.value.Type());
        EXPECT_TRUE(p->Bound());
    }
    TParams params;
    TParam* typed = params.CreateParam(ftString, "P00");
    // The integer 7 is stored under the declared ftString, and the getter converts it to "7".
    typed->SetValue(7);
    EXPECT_EQ(typed->DataType(), ftString);
    EXPECT_EQ(typed->AsString(), "7");
    // An unassigned value unbinds the parameter, unlike Variant::Null() in the table above, which
    // counts as a value and binds it.
    typed->SetValue(Variant());
    EXPECT_FALSE(typed->Bound());
}

TEST_F(ParamsTest, TypedSettersAndGetters) {
    TParams params;
    TParam* p = params.AddParam();
    p->SetAsBoolean(true);
    EXPECT_EQ(p->DataType(), ftBoolean);
    EXPECT_EQ(p->AsString(), "True");
    EXPECT_EQ(p->Text(), "True");
    // Currency is an integer count of ten-thousandths, so 12345 reads back as 1.2345.
    p->SetAsCurrency(12345);
    EXPECT_EQ(p->DataType(), ftCurrency);
    EXPECT_EQ(p->AsFloat(), 1.2345);
    EXPECT_EQ(p->AsString(), "1,2345");
    p->SetAsSmallInt(-3);
    EXPECT_EQ(p->DataType(), ftSmallint);
    // AsWord goes through AsInteger, so a negative number comes back as it is, not wrapped into
    // the unsigned range.
    EXPECT_EQ(p->AsWord(), -3);
    TDateTime day;
    ASSERT_TRUE(TryEncodeDate(2023, 1, 25, day));
    p->SetAsDate(day);
    EXPECT_EQ(p->DataType(), ftDate);
    EXPECT_EQ(p->AsString(), "25/01/2023");
    // The text is converted under the ftDate type that SetAsDate left, so it reads back as the day
    // after.
    p->SetText("26/01/2023");
    EXPECT_EQ(p->DataType(), ftDate);
    EXPECT_EQ(p->AsDate(), day + 1);
    p->SetAsString("abc");
    EXPECT_THROW(p->AsInteger(), EVariantError);
    p->SetDataType(ftInteger); // a new type clears the value
    EXPECT_TRUE(p->IsNull());
    p->SetAsLargeInt(int64_t{1} << 40);
    EXPECT_EQ(p->AsLargeInt(), int64_t{1} << 40);
    // 2^40 does not fit 32 bits; the getter throws rather than cutting the value off.
    EXPECT_THROW(p->AsInteger(), EVariantError);
    p->Clear();
    EXPECT_TRUE(p->IsNull());
    EXPECT_TRUE(p->Bound());
}

TEST_F(ParamsTest, ByNameAndByLists) {
    TComponent query;
    query.SetName("Query1");
    TParams params(&query);
    params.CreateParam(ftInteger, "pVeiculo");
    params.CreateParam(ftDate, "pData1");
    params.CreateParam(ftInteger, "PVEICULO"); // the same name again
    // Items 0 and 2 match this name when case is ignored; the first gets the 5 and the other stays
    // null.
    params.ParamByName("pveiculo")->SetAsInteger(5);
    EXPECT_EQ(params.Items(0)->AsInteger(), 5);
    EXPECT_TRUE(params.Items(2)->IsNull());
    try {
        params.ParamByName("pFornec");
        FAIL() << "unknown name accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Query1: Parameter 'pFornec' not found");
    }
    EXPECT_EQ(params.FindParam("pFornec"), nullptr);

    // The blank after the semicolon is not part of the second name.
    params.SetParamValues("pVeiculo; pData1", VarArrayOf({7, Variant::FromDateTime(44951)}));
    const Variant values = params.ParamValues("pData1;pVeiculo");
    ASSERT_EQ(values.ElementCount(), 2);
    EXPECT_EQ(values[0].AsDateTime(), 44951);
    EXPECT_EQ(values[1].AsInteger(), 7);
    // One list has an unknown second name, the other lacks a second element. Both offer 1 for
    // pVeiculo, so the 7 found afterwards shows that nothing is written before the whole list is
    // accepted.
    EXPECT_THROW(params.SetParamValues("pVeiculo;pFornec", VarArrayOf({1, 2})), EDatabaseError);
    EXPECT_THROW(params.SetParamValues("pVeiculo;pData1", VarArrayOf({1})), EDatabaseError);
    EXPECT_EQ(params.Items(0)->AsInteger(), 7); // nothing changed by the refusals
}

TEST_F(ParamsTest, AssignValuesAndEquality) {
    TParams a, b;
    a.CreateParam(ftInteger, "P0")->SetAsInteger(1);
    a.CreateParam(ftString, "P1")->SetAsString("x");
    b.Assign(a);
    EXPECT_TRUE(a.IsEqual(b));
    b.ParamByName("P1")->SetAsString("y");
    EXPECT_FALSE(a.IsEqual(b));

    TParams target;
    target.CreateParam(ftString, "p1");
    target.CreateParam(ftString, "P9");
    // "p1" matches P1 without regard to case and takes over its spelling along with the value. P9
    // has no partner and stays null, and P0 of the source is not added.
    target.AssignValues(b);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(0)->AsString(), "y");
    EXPECT_EQ(target.Items(0)->Name(), "P1");
    EXPECT_TRUE(target.Items(1)->IsNull());
    EXPECT_EQ(target.Items(1)->DisplayName(), "P9");
}

} // namespace
} // namespace velqor
