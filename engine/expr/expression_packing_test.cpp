/*
 * Checks the packing of expression trees by building verified trees from text, packing them,
 * unpacking the bytes and comparing the new tree with the old. RoundTrip carries the plain cases.
 * The refusal tests instead change a constant, the bytes or the nesting depth, and expect -1 and
 * no tree. FirstConstant finds the node to alter, and it must be altered before PackExpression
 * runs, since the check of constants happens while unpacking. Unpacked trees belong to the caller,
 * so each test hands them to a TExpTokenPtr or frees them. The last test covers the writing of
 * trees back to text.
 */
#include "engine/expr/expression_packing.h"

#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/test_evaluation.h"
#include "engine/support/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace velqor {
namespace {

using testing_support::Describe;
using testing_support::Verified;

// Packs and unpacks the tree and hands the new one to the caller, nil if unpacking failed. Both
// calls must return the same size, which shows that the reader consumed the buffer to its last
// byte. The tree passed in keeps its contents except for the pack offsets, which PackExpression
// sets.
TExpTokenPtr RoundTrip(TExpToken* tree, bool wire = false) {
    std::vector<uint8_t> buffer;
    if (wire) ToWireTokenTypes(tree);
    const int32_t size = PackExpression(tree, buffer);
    // The renumbering happens in place, so the caller's tree must get its own token types back
    // before it is compared with the result.
    if (wire) FromWireTokenTypes(tree);
    EXPECT_EQ(size, static_cast<int32_t>(buffer.size()));
    TExpToken* back = nullptr;
    EXPECT_EQ(UnpackExpression(buffer.data(), buffer.size(), back, wire), size);
    return TExpTokenPtr(back);
}

TEST(ExpressionPacking, RoundTrips) {
    for (const char* text :
         {"QTY = 1", "(QTY = 1) AND (NAME LIKE 'a%' ESCAPE '!')", "QTY IN (1, 2, 3)",
          "CASE WHEN QTY > 1 THEN 'a' ELSE NAME END", "-QTY + ABS(PRICE) * 2",
          "NOT (DAY BETWEEN '2024-01-01' AND '2024-12-31')", "TRIM(LEADING ' ' FROM NAME)"}) {
        TExpTokenPtr tree = Verified(text, false);
        TExpTokenPtr back = RoundTrip(tree.get());
        ASSERT_NE(back, nullptr) << text;
        EXPECT_TRUE(SameExpression(tree.get(), back.get())) << text;
        EXPECT_EQ(Describe(back.get()), Describe(tree.get())) << text;
        // The same tree can serve the second pass because RoundTrip restores its token types.
        TExpTokenPtr wire = RoundTrip(tree.get(), true);
        EXPECT_TRUE(SameExpression(tree.get(), wire.get())) << text;
    }
}

TEST(ExpressionPacking, Layout) {
    // a AND (b = 1): the AND record, column a, the comparison, column b, 1.
    TExpTokenPtr tree = Verified("ACTIVE AND (QTY = 1)", false);
    std::vector<uint8_t> buffer;
    const int32_t size = PackExpression(tree.get(), buffer);
    // GetTotalPackSize covers a node's own record without its children, so each expected offset is
    // a sum over the records laid out before it. With records of 100 bytes for AND, 90 for ACTIVE
    // and 110 for the comparison, ACTIVE starts at 100, the comparison at 190 and QTY at 300.
    const int32_t andSize = tree->GetTotalPackSize();
    EXPECT_EQ(tree->LeftPackOffset, andSize);
    TExpToken* cmp = tree->RightExpToken;
    EXPECT_EQ(tree->RightPackOffset, andSize + tree->LeftExpToken->GetTotalPackSize());
    EXPECT_EQ(cmp->LeftPackOffset, tree->RightPackOffset + cmp->GetTotalPackSize());
    // The five records add up to the whole buffer, so there is no padding or trailer between or
    // after them.
    EXPECT_EQ(size, andSize + tree->LeftExpToken->GetTotalPackSize() + cmp->GetTotalPackSize() +
                        cmp->LeftExpToken->GetTotalPackSize() + cmp->RightExpToken->GetTotalPackSize());

    // A single constant: one record, offsets 0, item 8 with its bytes.
    TExpTokenPtr constant = Verified("'abc'", false);
    EXPECT_EQ(PackExpression(constant.get(), buffer), constant->GetTotalPackSize());
    // Offset 0 is the root's own place and can never be a child's, so it serves as the mark for
    // "no subtree".
    EXPECT_EQ(constant->LeftPackOffset + constant->RightPackOffset + constant->ArgumentsPackOffset, 0);
    TExpToken* back = nullptr;
    EXPECT_EQ(UnpackExpression(buffer.data(), buffer.size(), back), constant->GetTotalPackSize());
    EXPECT_STREQ(reinterpret_cast<const char*>(back->Value()), "abc");
    FreeExpression(back);

    TExpToken* none = nullptr;
    // A nil tree and a nil buffer are valid input and give 0, unlike a malformed buffer, which
    // gives -1.
    EXPECT_EQ(PackExpression(nullptr, buffer), 0);
    EXPECT_EQ(UnpackExpression(nullptr, 0, none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST(ExpressionPacking, LargeValuesAndNilArguments) {
    TExpTokenPtr tree = Verified("NAME = 'x'", false);
    TExpToken* c = tree->RightExpToken;
    // Size 2000 counts the terminator: bytes 0 to 1998 hold 'y' and byte 1999 the zero.
    c->SetDataSize(2000);
    std::memset(c->Value(), 'y', 1999);
    c->Value()[1999] = 0;
    // The text has to follow the value, because unpacking parses it again and compares all 2000
    // bytes; with the old 'x' left here the tree would be refused.
    c->TokenLiteral = "'" + std::string(1999, 'y') + "'";
    auto* f = new TExpToken;
    f->TokenType = etFUNC;
    f->TokenOperator = eoCOALESCE;
    // The function gets a copy because both trees free their own nodes.
    f->SetArgumentExpToken(2, CloneExpression(c)); // arguments 0 and 1 nil
    TExpTokenPtr holder(f);
    TExpTokenPtr back = RoundTrip(tree.get());
    EXPECT_EQ(back->RightExpToken->DataSize(), 2000);
    EXPECT_EQ(back->RightExpToken->Value()[1998], 'y');
    TExpTokenPtr fb = RoundTrip(f);
    ASSERT_EQ(fb->ArgumentCount(), 3);
    // The nil slots travel as etNULL records, which keeps the third argument at index 2 instead of
    // moving it to the front.
    EXPECT_EQ(fb->GetArgumentExpToken(0), nullptr);
    EXPECT_EQ(fb->GetArgumentExpToken(1), nullptr);
    EXPECT_EQ(fb->GetArgumentExpToken(2)->DataSize(), 2000);
    // Parent links are not read from the buffer; UnpackNode sets them as it attaches each child.
    EXPECT_EQ(fb->GetArgumentExpToken(2)->UpperExpToken, fb.get());
}

TEST(ExpressionPacking, WireTokenTypes) {
    TExpTokenPtr tree = Verified("(NAME LIKE 'a%') AND (ABS(QTY) > 1)", false);
    // The codes are changed on a copy, so the untouched tree can serve as the reference after the
    // way back.
    TExpTokenPtr clone(CloneExpression(tree.get()));
    ToWireTokenTypes(clone.get());
    // LIKE keeps its operands as arguments, whereas the > comparison has them as left and right
    // children; the renumbering must reach both kinds.
    EXPECT_EQ(static_cast<int>(clone->LeftExpToken->TokenType), 12);
    EXPECT_EQ(static_cast<int>(clone->LeftExpToken->GetArgumentExpToken(0)->TokenType), 4);
    EXPECT_EQ(static_cast<int>(clone->RightExpToken->LeftExpToken->TokenType), 10);
    EXPECT_EQ(static_cast<int>(clone->RightExpToken->RightExpToken->TokenType), 5);
    FromWireTokenTypes(clone.get());
    EXPECT_TRUE(SameExpression(clone.get(), tree.get()));
    ToWireTokenTypes(nullptr);
}

// Every truncation and every corrupted byte of a packed tree is refused or
// read safely; nothing reads past the buffer (the sanitizers watch).
TEST(ExpressionPacking, MalformedBuffersAreRefused) {
    TExpTokenPtr tree = Verified("(QTY IN (1, 2)) OR (UPPER(NAME) = 'AB')", false);
    std::vector<uint8_t> good;
    PackExpression(tree.get(), good);
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        TExpToken* back = nullptr;
        const int32_t r = UnpackExpression(cut.empty() ? nullptr : cut.data(), cut.size(), back);
        // Length 0 is passed as a nil buffer and gives 0; any longer cut must give -1.
        EXPECT_TRUE(r <= 0) << n;
        EXPECT_EQ(back, nullptr);
    }
    // The fixed seed gives the same damage in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bad = good;
        const size_t at = rng() % bad.size();
        bad[at] = static_cast<uint8_t>(rng());
        // Every third round also overwrites four bytes, to hit whole counts and offsets. The
        // remainder keeps the write inside the buffer: with 200 bytes, position 199 rounds down to
        // 196, and 196 % 196 is 0.
        if (i % 3 == 0)
            PutLE<int32_t>(bad.data() + (at & ~size_t{3}) % (bad.size() - 4), static_cast<int32_t>(rng()));
        TExpToken* back = nullptr;
        const int32_t r = UnpackExpression(bad.data(), bad.size(), back);
        if (r < 0) {
            EXPECT_EQ(back, nullptr);
            continue;
        }
        // Whatever still reads as a tree can be prepared and evaluated.
        TExpTokenPtr owned(back);
        testing_support::TTestRecord record;
        TExpressionEvaluator e(owned.get(), nullptr);
        // A damaged tree that still unpacks may have any meaning, so neither its result nor an
        // exception from Evaluate counts as a failure.
        try {
            e.Evaluate(nullptr, &record, &testing_support::TTestRecord::Callback, 0);
        } catch (const std::exception&) {
        }
    }
}

// The first constant node of a tree, depth first.
TExpToken* FirstConstant(TExpToken* t) {
    // A nil child returns nil here, so the loops below need no check of their own. In REPEAT(NAME,
    // 5) = NAME the search enters the left function, passes its NAME argument and returns 5.
    if (t == nullptr || t->TokenType == etCONST) return t;
    for (TExpToken* child : {t->LeftExpToken, t->RightExpToken})
        if (TExpToken* c = FirstConstant(child)) return c;
    for (TExpToken* a : t->ArgumentExpTokens)
        if (TExpToken* c = FirstConstant(a)) return c;
    return nullptr;
}

// What ExpressionToText shows of a constant is its text, so a packed
// constant whose value is not the one its text stands for is refused.
TEST(ExpressionPacking, ConstantsMustHoldWhatTheirTextSays) {
    // Overwrites four bytes of the value and leaves type, size and text alone, so the value must
    // already have room for them.
    auto setInt = [](TExpToken& c, int32_t v) { std::memcpy(c.Value(), &v, 4); };
    // Each case makes one constant disagree with its text. Flipping the low bit of byte 7 turns
    // 2.5 into 163840 by raising its exponent by 16. Retyping 7 as dtWord leaves four bytes where
    // NumberOf demands two, so it no longer counts as a number and the differing type refuses it.
    // The text 'soon' fails to convert to a date.
    struct {
        const char* Text;
        std::function<void(TExpToken&)> Tamper;
    } refused[] = {
        {"REPEAT(NAME, 5) = NAME", [&](TExpToken& c) { setInt(c, 60000000); }},
        {"QTY = 7", [&](TExpToken& c) { c.TokenLiteral = "8"; }},
        {"QTY = 7", [&](TExpToken& c) { c.DataType = dtWord; }},
        {"PRICE > 2.5", [](TExpToken& c) { c.Value()[7] ^= 1; }},
        {"NAME = 'abc'", [](TExpToken& c) { c.Value()[2] = 'd'; }},
        {"NAME = 'abc'", [](TExpToken& c) { c.SetDataSize(2000); }},
        {"NAME = 'abc'", [](TExpToken& c) { c.TokenLiteral = "NAME"; }},
        {"NAME = 'abc'", [](TExpToken& c) { c.IsNull = true; }},
        {"QTY = NULL",
         [&](TExpToken& c) {
             c.IsNull = false;
             c.DataType = dtInteger;
             // The size is set before the value, so that the four bytes have their place when
             // setInt writes them.
             c.SetDataSize(4);
             setInt(c, 5);
         }},
        {"QTY = NULL", [&](TExpToken& c) { c.SetDataSize(60000); }},
        {"ACTIVE = TRUE", [](TExpToken& c) { c.Value()[0] = 0; }},
        {"DAY = '2024-01-31'", [&](TExpToken& c) { setInt(c, native::Get<int32_t>(c.Value()) + 1); }},
        {"DAY = '2024-01-31'", [](TExpToken& c) { c.TokenLiteral = "'soon'"; }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Text);
        TExpTokenPtr tree = Verified(r.Text, false);
        TExpToken* c = FirstConstant(tree.get());
        ASSERT_NE(c, nullptr);
        r.Tamper(*c);
        std::vector<uint8_t> buffer;
        PackExpression(tree.get(), buffer);
        TExpToken* back = nullptr;
        // Packing accepts the altered tree without complaint; the refusal comes from
        // HoldsWhatItsTextSays, after the whole tree has been read.
        EXPECT_EQ(UnpackExpression(buffer.data(), buffer.size(), back), -1);
        EXPECT_EQ(back, nullptr);
    }

    // Constants as the parser, the verifier and a bound parameter leave them.
    for (const char* text :
         {"RTRIM(CODE) = #65", "QTY = 5000000000", "(QTY = -5) OR (NAME = '')", "NAME = 'it''s'",
          "EXTRACT(HOUR FROM '10:30') = 1", "STAMP > '2024-01-31 10:00'", "CASE WHEN ACTIVE THEN 'x' END",
          "NAME IS NOT NULL", "PRICE < 1.5E3", "ACTIVE AND (QTY = 1)", "CAST(NULL AS DATE) = DAY"}) {
        SCOPED_TRACE(text);
        TExpTokenPtr tree = Verified(text, true);
        // For -5 the text parses as a minus over 5, and ConstantOfText folds the sign into the
        // number before comparing. A date or time text is likewise converted to its native value
        // first.
        TExpTokenPtr back = RoundTrip(tree.get());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(SameExpression(tree.get(), back.get()));
    }
    TExpTokenPtr tree = Verified("REPEAT(NAME, ?) = NAME", false);
    TExpToken* parameter = FirstConstant(tree.get());
    // These steps stand in for binding a parameter. Its text stays "?", which HoldsWhatItsTextSays
    // accepts with any value, and so the text shown below has "?" and not 3.
    parameter->IsNull = false;
    parameter->DataType = dtInteger;
    parameter->SetDataSize(4);
    setInt(*parameter, 3);
    TExpTokenPtr back = RoundTrip(tree.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ExpressionToText(back.get()), "REPEAT(NAME,?) = NAME");
}

// The builder keeps a number constant in the type it is compared in: the
// same value in another number type still says what its text says, and a
// value its text does not say is refused however it is typed.
TEST(ExpressionPacking, ANumberHeldInAnotherNumberTypeMustBeTheSameValue) {
    // The size comes from the C++ type of the value, not from the data type, which lets the last
    // case store a dtFloat of four bytes.
    auto retype = [](TExpToken& c, uint8_t type, auto value) {
        c.DataType = type;
        c.SetDataSize(int32_t(sizeof value));
        std::memcpy(c.Value(), &value, sizeof value);
    };
    // The number 9007199254740993 is 2^53 + 1, which no double holds, so the float
    // 9007199254740992 is refused while the 64-bit integer passes. 70000 cut to 16 bits is 70000 -
    // 65536 = 4464, a different value. A minus before the string '9' gives no constant, since
    // Negate takes numbers alone.
    struct {
        const char* Text;
        const char* Literal; // the constant's text, as the client spells it
        std::function<void(TExpToken&)> Hold;
        bool Accepted;
    } cases[] = {
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtFloat, 9.0); }, true},
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtSmallInt, int16_t(9)); }, true},
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtLargeInt, int64_t(9)); }, true},
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtWord, uint16_t(9)); }, true},
        {"QTY = 9", "-9", [&](TExpToken& c) { retype(c, dtSmallInt, int16_t(-9)); }, true},
        {"QTY = 9", "-2147483648", [&](TExpToken& c) { retype(c, dtInteger, int32_t(INT32_MIN)); }, true},
        {"QTY = 9", "-9223372036854775808", [&](TExpToken& c) { retype(c, dtLargeInt, INT64_MIN); }, true},
        {"QTY = 9", "9007199254740993",
         [&](TExpToken& c) { retype(c, dtLargeInt, int64_t(9007199254740993)); }, true},
        {"PRICE > 2.5", "300", [&](TExpToken& c) { retype(c, dtInteger, int32_t(300)); }, true},
        {"PRICE > 2.5", "-0.5", [&](TExpToken& c) { retype(c, dtFloat, -0.5); }, true},
        {"PRICE > 2.5", "0.1", [&](TExpToken& c) { retype(c, dtFloat, 0.1); }, true},
        // Rounded, cut or out of reach: not what the text says.
        {"QTY = 9", "9.5", [&](TExpToken& c) { retype(c, dtInteger, int32_t(9)); }, false},
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtFloat, 9.000001); }, false},
        {"QTY = 9", "-9", [&](TExpToken& c) { retype(c, dtSmallInt, int16_t(9)); }, false},
        {"QTY = 9", "9007199254740993", [&](TExpToken& c) { retype(c, dtFloat, 9007199254740992.0); }, false},
        {"QTY = 9", "70000", [&](TExpToken& c) { retype(c, dtSmallInt, int16_t(4464)); }, false},
        {"QTY = 9", "1E400", [&](TExpToken& c) { retype(c, dtFloat, 1.0); }, false},
        {"QTY = 9", "-'9'", [&](TExpToken& c) { retype(c, dtInteger, int32_t(-9)); }, false},
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtBoolean, uint8_t(1)); }, false},
        {"QTY = 9", "9", [&](TExpToken& c) { retype(c, dtFloat, int32_t(9)); }, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.Text) + " as " + k.Literal);
        TExpTokenPtr tree = Verified(k.Text, false);
        TExpToken* c = FirstConstant(tree.get());
        ASSERT_NE(c, nullptr);
        // The text is replaced as well as the value; Text merely supplies a tree with a constant
        // in it.
        c->TokenLiteral = k.Literal;
        k.Hold(*c);
        std::vector<uint8_t> buffer;
        PackExpression(tree.get(), buffer);
        TExpToken* back = nullptr;
        const int32_t read = UnpackExpression(buffer.data(), buffer.size(), back);
        // Ownership is taken before the checks, so a tree that was wrongly accepted is freed too;
        // back stays usable while owned lives.
        TExpTokenPtr owned(back);
        EXPECT_EQ(read > 0, k.Accepted);
        if (k.Accepted) {
            EXPECT_TRUE(SameExpression(tree.get(), back));
        }
    }
}

TEST(ExpressionPacking, NestingDepthIsBounded) {
    // A chain of unary minus records nested deeper than any parsed tree.
    TExpToken* tree = Verified("QTY", false).release();
    // The root is at depth 0, so 1034 wrappers put the column at depth 1034. Unpacking stops at
    // the first node deeper than 1024, while packing has no such limit.
    for (int i = 0; i < MaxUnpackDepth + 10; ++i) {
        auto* n = new TExpToken;
        n->TokenType = etUNARY;
        n->TokenOperator = eoMINUS;
        n->LeftExpToken = tree;
        tree = n;
    }
    std::vector<uint8_t> buffer;
    PackExpression(tree, buffer);
    TExpToken* back = nullptr;
    EXPECT_EQ(UnpackExpression(buffer.data(), buffer.size(), back), -1);
    EXPECT_EQ(back, nullptr);
    FreeExpression(tree);
}

TEST(ExpressionText, WritesTreesBack) {
    // The text written is for showing and need not match the input: parentheses that precedence
    // makes needless are dropped, and FROM or AS inside a call becomes a comma.
    struct {
        const char* Input;
        const char* Text;
    } cases[] = {
        {"QTY IN (1, 2)", "QTY IN (1 , 2)"},
        {"QTY BETWEEN 1 AND 5", "QTY BETWEEN 1 AND 5"},
        {"TRIM(LEADING ' ' FROM NAME)", "TRIM(LEADING ' ',NAME)"},
        {"CAST(QTY AS INTEGER)", "CAST(QTY,INTEGER)"},
        {"EXTRACT(YEAR FROM DAY)", "EXTRACT(YEAR,DAY)"},
        {"(QTY = 1) AND NOT (NAME LIKE 'a%')", "QTY = 1 AND NOT NAME LIKE 'a%'"},
        {"ABS(-QTY) + 1", "ABS(-QTY) + 1"},
        {"LEFT(NAME, 2)", "LEFT(NAME,2)"},
        // IS [NOT] NULL keeps its NULL in the operator's own text.
        {"PRICE IS NULL", "PRICE IS NULL"},
        {"PRICE is not null OR QTY = 1", "PRICE is not null OR QTY = 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpressionToText(Verified(c.Input, false).get()), c.Text) << c.Input;
    // Starts non-empty to prove that a nil tree clears the string instead of leaving it as it was.
    std::string text = "stale";
    ExpressionToText(nullptr, text);
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace velqor
