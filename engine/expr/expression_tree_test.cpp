/*
 * Checks the whole-tree tools on parsed expressions and, for shapes such as nil arguments or very
 * deep chains, on nodes built or altered by hand. Parsed trees and clones are held by
 * TExpTokenPtr, so raw pointers taken from them are valid only while that holder lives. Describe
 * gives a tree as text, which checks equal content independently of SameExpression.
 */
#include "engine/expr/expression_tree.h"

#include "engine/expr/test_expression.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

using testing_support::Describe;
using testing_support::Parse;

TEST(ExpressionTree, CloneIsDeepAndKeepsPositions) {
    TExpTokenPtr t = Parse("a = 1 AND COALESCE(b, 'x') LIKE 'y%'", {pmAllowExtPredicates});
    // Gives the original a parent link, so that the later check can tell a rebuilt link from one
    // merely copied: the clone's link must name the clone's own comparison node.
    t->LeftExpToken->LeftExpToken->UpperExpToken = t->LeftExpToken;
    TExpTokenPtr c(CloneExpression(t.get()));
    EXPECT_EQ(Describe(c.get()), Describe(t.get()));
    EXPECT_TRUE(SameExpression(c.get(), t.get()));
    EXPECT_NE(c->LeftExpToken, t->LeftExpToken);
    EXPECT_NE(c->RightExpToken->GetArgumentExpToken(0), t->RightExpToken->GetArgumentExpToken(0));
    EXPECT_EQ(c->RightExpToken->Column, t->RightExpToken->Column);
    EXPECT_EQ(c->LeftExpToken->LeftExpToken->UpperExpToken, c->LeftExpToken);
    // Changing the copy leaves the original.
    c->LeftExpToken->RightExpToken->Value()[0] = 9;
    EXPECT_EQ(Describe(t->LeftExpToken->RightExpToken), "1");
    EXPECT_FALSE(SameExpression(c.get(), t.get()));

    // Nil arguments must keep their slots: two nils give a count of 2, not an empty list.
    TExpToken withHole;
    withHole.ArgumentExpTokens = {nullptr, nullptr};
    TExpTokenPtr hole(CloneExpression(&withHole));
    EXPECT_EQ(hole->ArgumentCount(), 2);
    EXPECT_EQ(hole->GetArgumentExpToken(0), nullptr);
    EXPECT_EQ(CloneExpression(nullptr), nullptr);
}

TEST(ExpressionTree, SameExpression) {
    EXPECT_TRUE(SameExpression(nullptr, nullptr));
    TExpTokenPtr a = Parse("a = 1");
    EXPECT_FALSE(SameExpression(a.get(), nullptr));
    // Letter case of a column name does not count, while operand order, constant values, the
    // function and the number of arguments do.
    EXPECT_TRUE(SameExpression(a.get(), Parse("A=1").get()));
    EXPECT_FALSE(SameExpression(a.get(), Parse("1 = a").get()));
    EXPECT_FALSE(SameExpression(a.get(), Parse("a = 2").get()));
    EXPECT_FALSE(SameExpression(Parse("UPPER(a)").get(), Parse("LOWER(a)").get()));
    EXPECT_FALSE(SameExpression(Parse("a IN (1, 2)").get(), Parse("a IN (1)").get()));
    TExpTokenPtr x = Parse("COALESCE(a, b)"), y = Parse("COALESCE(a, b)");
    TExpToken* b = y->ArgumentExpTokens[1];
    // Takes b out to leave a hole. It has to go back before y is freed, or nothing would free it.
    y->ArgumentExpTokens[1] = nullptr;
    EXPECT_FALSE(SameExpression(x.get(), y.get()));
    y->ArgumentExpTokens[1] = b;
    EXPECT_TRUE(SameExpression(x.get(), y.get()));
}

TEST(ExpressionTree, FreeHandlesAnyDepth) {
    TExpToken* root = nullptr;
    // Builds a chain of 200000 left children; a recursive free would need as many stack frames.
    // The nil argument on each node checks that nil entries are skipped.
    for (int i = 0; i < 200000; ++i) {
        auto* n = new TExpToken;
        n->LeftExpToken = root;
        n->ArgumentExpTokens = {nullptr};
        root = n;
    }
    FreeExpression(root);
    EXPECT_EQ(root, nullptr);
    FreeExpression(root); // nil is accepted
}

TEST(ExpressionTree, LastPositionedToken) {
    TExpTokenPtr t = Parse("a = 1 OR\n  -b > c");
    const TExpToken* last = LastPositionedToken(t.get());
    EXPECT_EQ(last->FieldName, "c");
    EXPECT_EQ(last->Line, 2);
    // A unary node answers with its operand; functions answer themselves.
    EXPECT_EQ(LastPositionedToken(Parse("-b")->LeftExpToken)->FieldName, "b");
    TExpTokenPtr f = Parse("UPPER(x) = y");
    EXPECT_EQ(LastPositionedToken(f.get())->FieldName, "y");
    EXPECT_EQ(LastPositionedToken(f->LeftExpToken), f->LeftExpToken);
    // On a tie the right side wins.
    TExpToken l, r, op;
    op.TokenType = etBINARY;
    op.LeftExpToken = &l;
    op.RightExpToken = &r;
    EXPECT_EQ(LastPositionedToken(&op), &r);
    // Now l stands after r on the same line, so the tie is gone and the left side wins.
    l.Column = 2;
    EXPECT_EQ(LastPositionedToken(&op), &l);
    op.LeftExpToken = op.RightExpToken = nullptr;
}

TEST(ExpressionTree, AggregateOperatorOfName) {
    EXPECT_EQ(AggregateOperatorOfName("SUM"), eoSUM);
    EXPECT_EQ(AggregateOperatorOfName("runsum"), eoRUNSUM);
    EXPECT_EQ(AggregateOperatorOfName("Avg"), eoAVG);
    EXPECT_EQ(AggregateOperatorOfName("stddev"), eoSTDDEV);
    EXPECT_EQ(AggregateOperatorOfName("MIN"), eoMIN);
    EXPECT_EQ(AggregateOperatorOfName("max"), eoMAX);
    EXPECT_EQ(AggregateOperatorOfName("Count"), eoCOUNT);
    EXPECT_EQ(AggregateOperatorOfName("LIST"), eoLIST);
    // A longer name that merely begins with an aggregate's name must not match.
    EXPECT_EQ(AggregateOperatorOfName("SUMS"), eoNOTDEFINED);
    EXPECT_EQ(AggregateOperatorOfName(""), eoNOTDEFINED);
}

} // namespace
} // namespace velqor
