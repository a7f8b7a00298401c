// The table component's field and index definitions: default sizes, the
// size check (whole, and a refused size leaves the old one), adding and
// finding, copying to and from the framework's definitions, and finding an
// index for fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/test_components.h"
#include "components/velqor_field_defs.h"
#include "components/velqor_index_defs.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;

TEST(VelqorFieldDefTest, DataTypeGivesTheDefaultSize) {
    const struct {
        TFieldType type;
        int32_t size;
    } cases[] = {{ftString, 20},   {ftFixedChar, 20}, {ftWideString, 20}, {ftBCD, 4},     {ftBytes, 16},
                 {ftVarBytes, 16}, {ftArray, 10},     {ftGuid, 38},       {ftInteger, 0}, {ftMemo, 0}};
    TVELQORFieldDefs defs(nullptr);
    TVELQORFieldDef* def = defs.AddFieldDef();
    for (const auto& c : cases) {
        // Clears the size left by the previous type, so the value checked below can only come from
        // SetDataType. Zero is accepted whatever the type.
        def->SetSize(0);
        def->SetDataType(c.type);
        EXPECT_EQ(def->Size(), c.size) << FieldTypeName(c.type);
    }
}

TEST(VelqorFieldDefTest, SizeChecksAsTable) {
    // Each step acts on one definition in turn; the size after the step and
    // the error it raises.
    struct Step {
        const char* what;
        std::function<void(TVELQORFieldDef&)> act;
        int32_t size;
        // An empty text means that the step raises nothing.
        const char* error;
    };
    // The order matters, because each step starts from the type and size the one before left.
    // After 512 is set, both 513 and 65,537 must leave 512 in place; cut to 16 bits, 65,537 would
    // be 1 and pass as a valid size.
    const Step steps[] = {
        {"string gets 20", [](TVELQORFieldDef& d) { d.SetDataType(ftString); }, 20, ""},
        {"512 fits", [](TVELQORFieldDef& d) { d.SetSize(512); }, 512, ""},
        {"513 is refused, 512 kept", [](TVELQORFieldDef& d) { d.SetSize(513); }, 512, "Invalid field size"},
        {"65,537 is not read as 1", [](TVELQORFieldDef& d) { d.SetSize(65537); }, 512, "Invalid field size"},
        {"0 is not checked", [](TVELQORFieldDef& d) { d.SetSize(0); }, 0, ""},
        {"BCD gets 4", [](TVELQORFieldDef& d) { d.SetDataType(ftBCD); }, 4, ""},
        {"BCD 33 refused", [](TVELQORFieldDef& d) { d.SetSize(33); }, 4, "Invalid field size"},
        {"integer has none", [](TVELQORFieldDef& d) { d.SetDataType(ftInteger); }, 0, ""},
        {"integer 4 refused", [](TVELQORFieldDef& d) { d.SetSize(4); }, 0, "Invalid field size"},
        {"unknown type is not checked",
         [](TVELQORFieldDef& d) {
             // The type is changed before the size, since 9 would be refused under the integer
             // type of the preceding steps.
             d.SetDataType(ftUnknown);
             d.SetSize(9);
         },
         9, ""},
    };
    TVELQORFieldDefs defs(nullptr);
    TVELQORFieldDef* def = defs.AddFieldDef();
    for (const Step& step : steps) {
        // The step runs inside this call, so the size read on the next line is the one after the
        // step, whether it raised or not.
        EXPECT_EQ(DatabaseErrorOf([&] { step.act(*def); }), step.error) << step.what;
        EXPECT_EQ(def->Size(), step.size) << step.what;
    }
}

TEST(VelqorFieldDefTest, AddChecksNameAndSizeAndLeavesNothingOnFailure) {
    TVELQORFieldDefs defs(nullptr);
    EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("", ftInteger); }), "Field name missing");
    TVELQORFieldDefValues values;
    // An integer takes no size, so 4 is refused both through Add and through the constructor that
    // is given the list.
    values.Size = 4;
    EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("T07_Km", ftInteger, values); }), "Invalid field size");
    EXPECT_EQ(DatabaseErrorOf([&] { TVELQORFieldDef(&defs, "T07_Km", ftInteger, values, 1); }),
              "Invalid field size");
    // Neither the missing name nor the two refused sizes may leave a half-made definition in the
    // list.
    EXPECT_EQ(defs.Count(), 0);

    values.Size = 40;
    values.Required = true;
    values.Description = "Placa";
    values.CharCase = fcUpperCase;
    defs.Add("T04_Placa", ftString, values, 3);
    // Resets the size of 40 and the other values, which the integer field added next would
    // otherwise be given.
    values = {};
    // Position and field number are independent: this definition goes in front of the one added
    // first, and each keeps the number it was given, 1 and 3.
    defs.Insert(0, "T04_Codigo", ftInteger, values, 1);
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs[0]->Name(), "T04_Codigo");
    // Names are found whatever their case, while the stored name keeps its own.
    TVELQORFieldDef* placa = defs.Find("t04_placa");
    EXPECT_EQ(placa->Size(), 40);
    EXPECT_EQ(placa->FieldNo(), 3);
    EXPECT_TRUE(placa->Required());
    EXPECT_EQ(placa->Description(), "Placa");
    EXPECT_EQ(placa->CharCase(), fcUpperCase);
    // Find raises for an unknown name, so its result above is used without a null check.
    EXPECT_EQ(DatabaseErrorOf([&] { defs.Find("T04_Nada"); }), "Field 'T04_Nada' not found");
}

TEST(VelqorFieldDefTest, AssignsToAndFromTheFrameworkDefinitions) {
    TVELQORFieldDefs own(nullptr);
    TVELQORFieldDefValues values;
    values.Size = 30;
    values.Required = true;
    values.DefaultValue = "X";
    values.Compression = 6;
    TVELQORFieldDef* source = own.Add("Nome", ftString, values, 2);

    TFieldDefs framework(nullptr);
    TFieldDef* plain = framework.AddFieldDef();
    // A value set beforehand shows that AssignTo overwrites the precision with 0 instead of
    // leaving the old one.
    plain->SetPrecision(7);
    source->AssignTo(*plain);
    EXPECT_EQ(plain->Name(), "Nome");
    EXPECT_EQ(plain->Size(), 30);
    EXPECT_EQ(plain->FieldNo(), 2);
    EXPECT_EQ(plain->Precision(), 0);
    EXPECT_TRUE(plain->Required());

    TVELQORFieldDef* copy = own.AddFieldDef();
    // Between two definitions of the component's own kind the default value and the compression
    // are copied as well.
    copy->Assign(*source);
    EXPECT_EQ(copy->DefaultValue(), "X");
    EXPECT_EQ(copy->Compression(), 6);
    // The framework's definition accepts 600, but copying it back applies the component's limit of
    // 512 for strings and raises.
    plain->SetSize(600);
    EXPECT_EQ(DatabaseErrorOf([&] { copy->Assign(*plain); }), "Invalid field size");
}

TEST(VelqorIndexDefTest, IndexCasesAsTable) {
    TVELQORIndexDefs defs(nullptr);
    // The primary index has an empty name, and its display name stands in for it at the end of the
    // test.
    defs.Add("", "RecordID", {ixPrimary, ixUnique});
    defs.Add("PorVeiculoData", "T07_NumVeiculo;T07_Data", {});
    defs.Add("PorNome", "T07_Nome", {ixCaseInsensitive});
    const struct {
        const char* fields;
        bool caseInsensitive;
        const char* found; // nullptr: none
    } cases[] = {
        {"t07_numveiculo", false, "PorVeiculoData"},          // prefix followed by ';'
        {"T07_NumVeiculo;T07_Data", false, "PorVeiculoData"}, // exact
        {"T07_Num", false, nullptr},                          // a leading part of a name
        {"T07_Nome", false, "PorNome"},
        {"T07_NumVeiculo", true, nullptr}, // only case-insensitive indexes
        {"T07_NOME", true, "PorNome"},
    };
    // Without the case-insensitive request both kinds of index qualify, so T07_Nome finds PorNome.
    // With it only indexes that have the option do, so T07_NumVeiculo finds none although
    // PorVeiculoData starts with that field.
    for (const auto& c : cases) {
        TVELQORIndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
        if (c.found)
            EXPECT_TRUE(def && def->Name() == c.found) << c.fields;
        else
            EXPECT_EQ(def, nullptr) << c.fields;
    }
    // GetIndexForFields answers nullptr when nothing fits, while FindIndexForFields raises for the
    // same fields.
    EXPECT_EQ(DatabaseErrorOf([&] { defs.FindIndexForFields("T07_Num"); }), "No index for fields 'T07_Num'");
    // The name alone makes it a duplicate; the fields differ from those of the existing PorNome.
    EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("PorNome", "T07_Km", {}); }), "Duplicate index name 'PorNome'");
    EXPECT_EQ(DatabaseErrorOf([&] { defs.Find("Outro"); }), "Index 'Outro' not found");
    EXPECT_EQ(defs[0]->DisplayName(), "<Primary>");
}

TEST(VelqorIndexDefTest, DescendingFieldsAndCopies) {
    TVELQORIndexDefs defs(nullptr);
    // The options are empty here. Naming a descending field is enough to turn ixDescending on, and
    // only T07_Km of the two fields is descending.
    TVELQORIndexDef* def = defs.Add("PorData", "T07_Data;T07_Km", {}, "T07_Km", icFull, true);
    EXPECT_TRUE(def->Options().Contains(ixDescending));
    EXPECT_EQ(def->DescFields(), "T07_Km");

    TVELQORIndexDef* other = defs.Add("Outro", "A;B", {});
    // The reverse case: the option without a list of descending fields makes every field of the
    // index descending, so A;B is answered.
    other->SetOptions({ixDescending});
    EXPECT_EQ(other->DescFields(), "A;B");

    TIndexDefs framework(nullptr);
    TIndexDef* plain = framework.AddIndexDef();
    def->AssignTo(*plain);
    EXPECT_EQ(plain->Fields(), "T07_Data;T07_Km");
    EXPECT_EQ(plain->DescFields(), "T07_Km");
    TVELQORIndexDef* back = defs.AddIndexDef();
    // A copy from the component's own kind brings compression and the statistics setting along,
    // which gives the next assignment something to reset.
    back->Assign(*def);
    EXPECT_EQ(back->Compression(), icFull);
    EXPECT_TRUE(back->NoKeyStatistics());
    // Assigning from the framework's definition puts both settings back to their defaults, so
    // icFull from the copy before does not linger.
    back->Assign(*plain);
    EXPECT_EQ(back->Compression(), icNone);
    EXPECT_FALSE(back->NoKeyStatistics());
}

} // namespace
} // namespace velqor
