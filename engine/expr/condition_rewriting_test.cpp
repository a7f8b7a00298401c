/*
 * Checks condition rewriting in two ways: by the printed form and node properties of the rewritten
 * tree, and by running original and rewritten trees over the same records and comparing the
 * answers. Rewritten does the parsing and rewriting for the first kind, and Describe prints the
 * result with the operator first, as in (= QTY 1). The later tests turn to the tree helpers:
 * cloning, mirroring, joining with AND, exchanging subtrees and searching a tree. Trees are held
 * by TExpTokenPtr, except the one joined through AddAndCondition, which its test frees itself.
 */
#include "engine/expr/condition_rewriting.h"

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/test_evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

using testing_support::Describe;
using testing_support::ResultText;
using testing_support::TTestRecord;
using testing_support::Verified;

// The source tree is gone when this returns, so the tests that use the result also depend on the
// rewritten tree sharing no nodes with it.
TExpTokenPtr Rewritten(const std::string& text, bool caseInsensitive = false, bool noPartial = false) {
    TExpTokenPtr tree = Verified(text, false);
    return TExpTokenPtr(BuildOptimizableExpression(tree.get(), 0, &TTestRecord::Callback, nullptr,
                                                   caseInsensitive, noPartial, nullptr));
}

TEST(ConditionRewriting, TextComparisonsBecomePrefixOrCaseInsensitive) {
    TExpTokenPtr t = Rewritten("NAME = 'Smi*'");
    // The star is dropped from the constant and PartialLength takes the length of what is left:
    // 'Smi*' gives 'Smi' and 3.
    EXPECT_EQ(t->TokenType, etCOMPARE);
    EXPECT_EQ(t->PartialLength, 3);
    EXPECT_EQ(Describe(t.get()), "(= NAME 'Smi')");
    // With noPartial set the star is an ordinary character, so the constant keeps it and
    // PartialLength stays 0.
    t = Rewritten("NAME = 'Smi*'", false, true);
    EXPECT_EQ(t->PartialLength, 0);
    EXPECT_EQ(Describe(t.get()), "(= NAME 'Smi*')");
    // A pattern of wildcards alone leaves no prefix to compare. The node remains a comparison, but
    // of TRUE with TRUE, so = always holds and <> never does.
    EXPECT_EQ(Describe(Rewritten("NAME = '*'").get()), "(= TRUE TRUE)");
    EXPECT_EQ(Describe(Rewritten("NAME <> '**'").get()), "(<> TRUE TRUE)");
    t = Rewritten("NAME = 'abc'", true);
    EXPECT_EQ(t->TokenType, etCOMPARE);
    EXPECT_TRUE(t->CaseInsensitive);
    // Both sides must use the same case function. UPPER against LOWER is no case-insensitive
    // match: LOWER('x') is 'x', which an upper-cased name never equals.
    EXPECT_TRUE(Rewritten("UPPER(NAME) = UPPER('x')")->CaseInsensitive);
    EXPECT_FALSE(Rewritten("UPPER(NAME) = LOWER('x')")->CaseInsensitive);
}

TEST(ConditionRewriting, LikePrefixes) {
    TExpTokenPtr t = Rewritten("NAME LIKE 'Ab%'");
    EXPECT_EQ(t->TokenType, etCOMPARE);
    EXPECT_EQ(t->PartialLength, 2);
    EXPECT_EQ(Describe(t.get()), "(= NAME 'Ab')");
    EXPECT_EQ(Describe(Rewritten("NAME NOT LIKE 'Ab%'").get()), "(<> NAME 'Ab')");
    // A prefix comparison needs plain text up to the closing wildcard. The _ inside 'A_b%' and the
    // leading % of '%b' rule that out, so both stay LIKE.
    EXPECT_EQ(Describe(Rewritten("NAME LIKE 'A_b%'").get()), "(LIKE NAME 'A_b%')");
    EXPECT_EQ(Describe(Rewritten("NAME LIKE '%b'").get()), "(LIKE NAME '%b')");
    // After C++ unescaping the pattern is ab\%%: the first % is escaped and becomes text, the
    // second is the wildcard. The prefix is therefore 'ab%', with the escape character removed.
    EXPECT_EQ(Describe(Rewritten("NAME LIKE 'ab\\%%' ESCAPE '\\'").get()), "(= NAME 'ab%')");
    EXPECT_EQ(Describe(Rewritten("NAME LIKE 'a\\_b%' ESCAPE '\\'").get()), "(= NAME 'a_b')");
    // LIKE '%' holds for every value but NULL.
    EXPECT_EQ(Describe(Rewritten("NAME LIKE '%'").get()), "(<> NAME NULL)");
    EXPECT_EQ(Describe(Rewritten("NAME NOT LIKE '%'").get()), "(= NAME NULL)");
    // An escape known only per record leaves the LIKE as it is.
    EXPECT_EQ(Describe(Rewritten("NAME LIKE 'ab!%%' ESCAPE CODE").get()), "(LIKE NAME 'ab!%%' CODE)");
}

TEST(ConditionRewriting, ConstantsTakeTheColumnsType) {
    TExpTokenPtr t = Rewritten("SMALL = 3 + 4");
    // Describe prints this constant as ?, so its type and value are read from the node itself.
    EXPECT_EQ(Describe(t.get()), "(= SMALL ?)"); // a SMALLINT constant
    EXPECT_EQ(t->RightExpToken->DataType, dtSmallInt);
    EXPECT_EQ(ResultText(*t->RightExpToken), "7");
    // 1E10 is clamped to the largest INTEGER and marked InvalidValue. The operator can stay, as no
    // INTEGER is greater than 2147483647 either.
    t = Rewritten("QTY > 1E10");
    EXPECT_EQ(t->RightExpToken->DataType, dtInteger);
    EXPECT_EQ(ResultText(*t->RightExpToken), "2147483647");
    EXPECT_TRUE(t->RightExpToken->InvalidValue);
    // Dropping the fraction is not clamping, so InvalidValue stays false here; the loss is made
    // good by the operator instead.
    t = Rewritten("QTY < 2.7");
    EXPECT_EQ(ResultText(*t->RightExpToken), "2");
    EXPECT_FALSE(t->RightExpToken->InvalidValue);
    // Inexact: the comparison follows the narrowed value, or is decided.
    EXPECT_EQ(Describe(Rewritten("QTY < 2.7").get()), "(<= QTY 2)");
    // Narrowing cuts toward zero, so -2.7 becomes -2, which lies above the original. The integers
    // >= -2.7 start at -2, so >= stays; those <= -2.7 end at -3, so <= must become <.
    EXPECT_EQ(Describe(Rewritten("QTY >= -2.7").get()), "(>= QTY -2)");
    EXPECT_EQ(Describe(Rewritten("QTY <= -2.7").get()), "(< QTY -2)");
    EXPECT_EQ(Describe(Rewritten("QTY = 2.7").get()), "(<> TRUE TRUE)");
    EXPECT_EQ(Describe(Rewritten("QTY <> 2.7").get()), "(= TRUE TRUE)");
    // The members of an IN list share one operator, which cannot be adjusted for a single member.
    // So 2.7 keeps its own type, while 3 fits the column and is converted.
    EXPECT_EQ(Describe(Rewritten("QTY IN (2.7, 3)").get()), "(IN QTY 2.700000F 3)");
    EXPECT_EQ(Describe(Rewritten("NOT (1 = 2)").get()), "TRUE");
    // The constant side is computed to TRUE, but the AND around it is not folded away.
    EXPECT_EQ(Describe(Rewritten("(QTY = 1) AND (2 > 1)").get()), "(AND (= QTY 1) TRUE)");
}

// Narrowing a constant must not change which records a condition keeps.
TEST(ConditionRewriting, InexactNarrowingKeepsEveryResult) {
    // Both signs are needed because cutting toward zero moves 2.7 down and -2.7 up, so each
    // operator meets both directions. The other entries use values beyond a column's range, lists,
    // BETWEEN bounds and decimals finer than the column's.
    const char* conditions[] = {
        "QTY = 2.7",
        "QTY <> 2.7",
        "QTY < 2.7",
        "QTY <= 2.7",
        "QTY > 2.7",
        "QTY >= 2.7",
        "QTY = -2.7",
        "QTY < -2.7",
        "QTY <= -2.7",
        "QTY > -2.7",
        "QTY >= -2.7",
        "QTY < 1E10",
        "QTY > 1E10",
        "QTY >= -1E10",
        "QTY = 1E10",
        "SMALL < 40000",
        "SMALL > -40000",
        "W > -1",
        "W = -1",
        "W <> -1",
        "QTY IN (2.7, 3)",
        "QTY IN (2, 2.5)",
        "QTY BETWEEN 1.5 AND 2.5",
        "QTY NOT BETWEEN 2.5 AND 3.5",
        "DAY < STAMP",
        "AMOUNT = 2.345",
        "AMOUNT < 2.345",
    };
    std::vector<TTestRecord> records(8);
    // The values lie on both sides of 2.7 and -2.7 and at the two ends of the INTEGER range. The
    // lowest is written as a subtraction because the literal 2147483648 does not fit an int before
    // the minus is applied.
    const int64_t qty[] = {-3, -2, 2, 3, 2147483647, -2147483647 - 1, 0, 0};
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == 7) continue; // every column NULL
        // The remainder keeps SMALL within its type: 2147483647 gives 32767, -2147483648 gives 0,
        // and -3 stays -3.
        records[i].Set("QTY", qty[i]).Set("SMALL", qty[i] % 32768).Set("W", static_cast<int64_t>(i * 1000));
        // Gives 2.34, 2.35 and 2.36 in turn, so the records fall on both sides of 2.345.
        records[i].Set("AMOUNT", 2.34 + 0.01 * static_cast<double>(i % 3));
    }
    for (const char* text : conditions) {
        TExpTokenPtr original = Verified(text, false);
        TExpTokenPtr rewritten(BuildOptimizableExpression(original.get(), 0, &TTestRecord::Callback, nullptr,
                                                          false, false, nullptr));
        // The two results are compared with each other, not with an expected value, so a new
        // condition can be added to the list without working out its answers.
        TExpressionEvaluator a(original.get(), nullptr), b(rewritten.get(), nullptr);
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(a.IsTrue(nullptr, &records[i], &TTestRecord::Callback, 0),
                      b.IsTrue(nullptr, &records[i], &TTestRecord::Callback, 0))
                << text << " record " << i << " rewritten " << Describe(rewritten.get());
    }
}

TEST(ConditionRewriting, CopiesHaveTheirOwnParents) {
    TExpTokenPtr tree = Verified("(QTY = 1) AND (NAME LIKE 'a%')", false);
    TExpTokenPtr r = Rewritten("(QTY = 1) AND (NAME LIKE 'a%')");
    // Parent links must lead to nodes of the new tree. One still aimed at the source tree would
    // dangle once that tree is freed.
    EXPECT_EQ(r->LeftExpToken->UpperExpToken, r.get());
    EXPECT_EQ(r->RightExpToken->LeftExpToken->UpperExpToken, r->RightExpToken);
    TExpTokenPtr clone(CloneExpression(tree.get()));
    EXPECT_TRUE(SameExpression(clone.get(), tree.get()));
    EXPECT_EQ(clone->LeftExpToken->UpperExpToken, clone.get());
    EXPECT_EQ(clone->LeftExpToken->LeftExpToken->UpperExpToken, clone->LeftExpToken);
    // A clone of a subtree does not point back into the original tree.
    TExpTokenPtr sub(CloneExpression(tree->LeftExpToken));
    EXPECT_EQ(sub->UpperExpToken, nullptr);
    // Operand order counts: SameExpression does not treat a mirrored comparison as equal.
    EXPECT_FALSE(SameExpression(Verified("QTY = 1").get(), Verified("1 = QTY").get()));
}

TEST(ConditionRewriting, WildcardPatterns) {
    EXPECT_TRUE(IsTrailingWildcardPattern("abc*", '*', 0));
    EXPECT_TRUE(IsTrailingWildcardPattern("ab**", '*', 0));
    // The escaped star in a\*b* counts as text, which leaves only the closing one as a wildcard.
    EXPECT_TRUE(IsTrailingWildcardPattern("a\\*b*", '*', '\\'));
    EXPECT_TRUE(IsTrailingWildcardPattern("**", '*', 0));
    EXPECT_FALSE(IsTrailingWildcardPattern("a*b", '*', 0));
    EXPECT_FALSE(IsTrailingWildcardPattern("a*b*", '*', 0));
    EXPECT_FALSE(IsTrailingWildcardPattern("", '*', 0));
    // The only star is escaped, so no wildcard is left and the answer is false.
    EXPECT_FALSE(IsTrailingWildcardPattern("ab\\*", '*', '\\'));
}

TEST(TreeTools, MirrorsSwapsAndJoins) {
    TExpTokenPtr t = Verified("5 < QTY", false);
    // Swapping the operands alone would change the meaning, so the operator turns with them: 5 <
    // QTY becomes QTY > 5.
    MirrorComparison(t.get());
    EXPECT_EQ(Describe(t.get()), "(> QTY 5)");
    TExpToken* tree = nullptr;
    TExpToken* a = Verified("QTY = 1", false).release();
    // With an empty tree the condition itself becomes the root; an AND node is made only for the
    // second one. The conditions are released from their pointers because they become part of the
    // tree.
    AddAndCondition(tree, a);
    EXPECT_EQ(tree, a);
    AddAndCondition(tree, Verified("NAME = 'x'", false).release());
    EXPECT_EQ(Describe(tree), "(AND (= QTY 1) (= NAME 'x'))");
    EXPECT_EQ(tree->LeftExpToken->UpperExpToken, tree);
    EXPECT_EQ(FirstFieldToken(tree)->FieldName, "QTY");
    // The constants 1 and 'x' change places under their parents.
    ExchangeSubtrees(tree->LeftExpToken->RightExpToken, tree->RightExpToken->RightExpToken);
    EXPECT_EQ(Describe(tree), "(AND (= QTY 'x') (= NAME 1))");
    // Frees both joined conditions along with the AND node, so a must not be freed separately.
    FreeExpression(tree);
}

TEST(TreeTools, StructuralTests) {
    EXPECT_TRUE(ContainsNotOperator(Verified("(QTY = 1) AND NOT (QTY = 2)", false).get()));
    // The leading minus is a unary operator too, but must not be taken for NOT.
    EXPECT_FALSE(ContainsNotOperator(Verified("-(QTY) = 1", false).get()));
    EXPECT_TRUE(ReferencesFields(Verified("ABS(QTY) > 1", false).get()));
    EXPECT_FALSE(ReferencesFields(Verified("1 + 2", false).get()));
    // A column inside an aggregate does not count; in the next check the QTY outside SUM does.
    EXPECT_FALSE(ReferencesNonAggregatedFields(Verified("SUM(QTY) + 1", false).get()));
    EXPECT_TRUE(ReferencesNonAggregatedFields(Verified("SUM(QTY) + QTY", false).get()));
    EXPECT_TRUE(ContainsConstants(Verified("QTY + 1", false).get()));
    EXPECT_TRUE(ContainsAggregateFunction(Verified("ABS(SUM(QTY))", false).get()));
    EXPECT_FALSE(ContainsAggregateFunction(Verified("ABS(QTY)", false).get()));
    EXPECT_FALSE(ContainsTextSearch(Verified("QTY = 1", false).get()));
}

} // namespace
} // namespace velqor
