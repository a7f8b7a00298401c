/*
 * Exercises field and index definition lists on their own, with a plain component or nullptr in
 * place of a dataset. The field tests drive the reader, the up-to-date flag and OnChange, then the
 * error texts and Assign. The index tests look up indexes by field list and check how options,
 * descending fields and expressions change one another.
 */
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

#include "engine/support/database_error.h"
#include "platform/data/component.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(FieldDefs, ReaderRunsOnlyWhenNotUpToDate) {
    int reads = 0, changes = 0;
    // The reader needs the list it is itself passed to, so it goes through this pointer, which
    // must be set before the first Update.
    TFieldDefs* defs = nullptr;
    TFieldDefs fieldDefs(nullptr, [&] {
        ++reads;
        // Makes the reader repeatable: without it the second read would add names that are already
        // in the list.
        defs->Clear();
        defs->Add("T07_NumVeiculo", ftInteger, 0, true);
        defs->Add("T07_Obs", ftString, 40);
    });
    defs = &fieldDefs;
    fieldDefs.OnChange = [&](TDefCollection&) { ++changes; };
    fieldDefs.Update();
    fieldDefs.Update();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(fieldDefs.Updated());
    ASSERT_EQ(fieldDefs.Count(), 2);
    EXPECT_EQ(fieldDefs.Items(1)->FieldNo(), 2);
    EXPECT_EQ(fieldDefs.Items(1)->Size(), 40);
    EXPECT_TRUE(fieldDefs.Items(0)->Required());

    // A change by the program marks them stale and tells the dataset.
    fieldDefs.Items(1)->SetSize(60);
    EXPECT_FALSE(fieldDefs.Updated());
    EXPECT_EQ(changes, 1);
    // The reread replaces the program's size of 60 with the reader's 40.
    fieldDefs.Update();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(fieldDefs.Items(1)->Size(), 40);
}

TEST(FieldDefs, ErrorsNameTheDataSet) {
    TComponent table;
    table.SetName("Table1");
    TFieldDefs defs(&table, nullptr);
    defs.Add("A", ftInteger);
    // Turns a call into its error text. "no error" makes a missing throw show up as a plain
    // mismatch.
    auto message = [](auto action) {
        try {
            action();
        } catch (const EDatabaseError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { defs.Add("", ftString, 10); }), "Table1: Field name missing");
    EXPECT_EQ(message([&] { defs.Add("a", ftString, 10); }), "Table1: Duplicate field name 'a'");
    EXPECT_EQ(message([&] { defs.Find("B"); }), "Table1: Field 'B' not found");
    EXPECT_EQ(defs.Find("a")->DataType(), ftInteger);
    // Neither refused Add left a half-made item behind.
    EXPECT_EQ(defs.Count(), 1);
}

TEST(FieldDefs, AssignCopiesEveryDefinition) {
    TFieldDefs source(nullptr, nullptr), copy(nullptr, nullptr);
    source.Add("A", ftBCD, 2, true)->SetPrecision(32);
    source.Add("B", ftMemo);
    // Must be gone afterwards: Assign replaces the contents and does not append to them.
    copy.Add("Old", ftString, 5);
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->Name(), "A");
    EXPECT_EQ(copy.Items(0)->Precision(), 32);
    EXPECT_TRUE(copy.Items(0)->Required());
    EXPECT_EQ(copy.Items(1)->DataType(), ftMemo);
    EXPECT_EQ(copy.Items(1)->FieldNo(), 2);
}

TEST(IndexDefs, IndexForFieldsExactThenPrefix) {
    TIndexDefs defs(nullptr, nullptr);
    defs.Add("", "T07_NumAbast", {ixPrimary, ixUnique});
    defs.Add("I07_DATA", "T07_NumVeiculo;T07_Data", {});
    defs.Add("I07_CI", "T07_Obs", {ixCaseInsensitive});
    // No index covers just this field, so the one that starts with it is found, whatever the
    // letter case.
    EXPECT_EQ(defs.GetIndexForFields("t07_numveiculo", false), defs.Items(1));
    EXPECT_EQ(defs.GetIndexForFields("T07_NumVeiculo;T07_Data", false), defs.Items(1));
    // A prefix is counted in whole field names, so part of a name finds nothing.
    EXPECT_EQ(defs.GetIndexForFields("T07_NumVeic", false), nullptr);
    // The primary index has the field but not ixCaseInsensitive, which a case-insensitive request
    // demands.
    EXPECT_EQ(defs.GetIndexForFields("T07_NumAbast", true), nullptr);
    EXPECT_EQ(defs.GetIndexForFields("T07_Obs", true), defs.Items(2));
    // FindIndexForFields throws where GetIndexForFields returns nullptr.
    EXPECT_THROW(defs.FindIndexForFields("T07_Litros"), EDatabaseError);
    EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
}

TEST(IndexDefs, OptionsDescendingAndExpressions) {
    TIndexDefs defs(nullptr, nullptr);
    TIndexDef* index = defs.Add("I1", "A;B", {});
    index->SetOptions({ixDescending});
    // With no list of its own, a descending index reports all its fields as descending.
    EXPECT_EQ(index->DescFields(), "A;B");
    TIndexDef* second = defs.Add("I2", "C", {});
    second->SetDescFields("C");
    EXPECT_TRUE(second->Options().Contains(ixDescending));
    second->SetExpression("UPPER(C)");
    EXPECT_EQ(second->Fields(), "");
    EXPECT_EQ(second->FieldExpression(), "UPPER(C)");
    // An expression is not a field list, so this lookup passes over the index even when the text
    // is equal.
    EXPECT_EQ(defs.GetIndexForFields("UPPER(C)", false), nullptr);
    second->SetFields("C");
    EXPECT_FALSE(second->Options().Contains(ixExpression));
    try {
        defs.Add("i1", "X", {});
        FAIL() << "duplicate accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Duplicate index name 'i1'");
    }
    EXPECT_THROW(defs.Find("I3"), EDatabaseError);
    TIndexDefs copy(nullptr, nullptr);
    copy.Assign(defs);
    EXPECT_EQ(copy.Find("I1")->DescFields(), "A;B");
}

} // namespace
} // namespace velqor
