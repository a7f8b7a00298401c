/*
 * Checks the operand rules and the result types separately, as the code keeps them separate.
 * Result types are compared through a table of operator and type pairs. For the rules, small typed
 * nodes are passed in and the test looks either at which rule comes back or at what that rule
 * accepts. A null rule and a rule that refuses everything are different answers and are tested as
 * such.
 */
#include "engine/expr/operand_types.h"

#include "engine/expr/expression_tree.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

// A node of a type, for the rules that look at the operands.
struct Typed : TExpTokenPtr {
    // Allocates a token that the base pointer owns and sets only its two type fields, which is
    // what the rules read.
    explicit Typed(uint8_t dataType, uint8_t subType = fsNone) : TExpTokenPtr(new TExpToken) {
        get()->DataType = dataType;
        get()->SubType = subType;
    }
    // Lets a Typed be passed directly where the rule functions want a token reference.
    operator const TExpToken&() const { return *get(); }
};

TEST(OperandTypes, BinaryResultDataType) {
    struct Case {
        TExpOperator Operator;
        uint8_t Left;
        uint8_t Right;
        uint8_t Result;
    };
    // dtUnknown as the result means that the table has no entry for the pair in either order. The
    // row dtInteger + dtDate passes only through the swapped lookup, and the eoNOT row shows that
    // a unary operator gets no binary result.
    const Case cases[] = {
        {eoEQ, dtString, dtString, dtBoolean},
        {eoLE, dtDate, dtTimeStamp, dtBoolean},
        {eoAND, dtBoolean, dtBoolean, dtBoolean},
        {eoOR, dtUnknown, dtUnknown, dtBoolean},
        {eoADD, dtSmallInt, dtWord, dtInteger},
        {eoADD, dtSmallInt, dtLargeInt, dtLargeInt},
        {eoSUB, dtBCD, dtLargeInt, dtBCD},
        {eoMUL, dtBCD, dtFloat, dtFloat},
        {eoDIV, dtInteger, dtInteger, dtFloat},
        {eoDIV, dtBCD, dtInteger, dtBCD},
        {eoDIV, dtInteger, dtBCD, dtBCD},
        {eoDIV, dtBCD, dtFloat, dtFloat},
        {eoMOD, dtSmallInt, dtWord, dtInteger},
        {eoMOD, dtInteger, dtLargeInt, dtLargeInt},
        {eoMOD, dtFloat, dtInteger, dtUnknown},
        {eoADD, dtDate, dtInteger, dtDate},
        {eoADD, dtInteger, dtDate, dtDate},
        {eoADD, dtTime, dtSmallInt, dtTime},
        {eoADD, dtTimeStamp, dtLargeInt, dtTimeStamp},
        {eoADD, dtDate, dtFloat, dtUnknown},
        {eoADD, dtString, dtString, dtString},
        {eoADD, dtString, dtBlob, dtBlob},
        {eoADD, dtBlob, dtString, dtBlob},
        {eoADD, dtBlob, dtBlob, dtBlob},
        {eoSUB, dtDate, dtDate, dtInteger},
        {eoSUB, dtTime, dtTime, dtInteger},
        {eoSUB, dtTimeStamp, dtDate, dtFloat},
        {eoSUB, dtTimeStamp, dtTime, dtFloat},
        {eoSUB, dtTimeStamp, dtTimeStamp, dtFloat},
        {eoSUB, dtDate, dtWord, dtDate},
        {eoSUB, dtString, dtString, dtUnknown},
        {eoMUL, dtString, dtInteger, dtUnknown},
        {eoNOT, dtBoolean, dtBoolean, dtUnknown},
    };
    for (const Case& c : cases) {
        // Adds the operator and both types to a failure message, since the rows share a single
        // assertion. The casts make the codes print as numbers.
        SCOPED_TRACE(::testing::Message() << int(c.Operator) << " " << int(c.Left) << " " << int(c.Right));
        EXPECT_EQ(BinaryResultDataType(c.Operator, c.Left, c.Right), c.Result);
    }
}

TEST(OperandTypes, SubTypesOfResults) {
    // The join of two fixed-length strings is an ordinary string.
    EXPECT_EQ(BinaryResultSubType(eoADD, dtString, fsFixedChar, dtString, fsFixedChar), fsNone);
    EXPECT_EQ(BinaryResultSubType(eoADD, dtString, fsNone, dtBlob, fsMemo), fsMemo);
    // The blob is not marked as a memo, but the result is, because text was joined to it.
    EXPECT_EQ(BinaryResultSubType(eoADD, dtBlob, fsNone, dtString, fsNone), fsMemo);
    EXPECT_EQ(BinaryResultSubType(eoMUL, dtFloat, fsMoney, dtInteger, fsNone), fsMoney);
    EXPECT_EQ(BinaryResultSubType(eoDIV, dtInteger, fsNone, dtFloat, fsMoney), fsMoney);
    // A value computed from an auto-increment column is no longer one itself.
    EXPECT_EQ(BinaryResultSubType(eoMOD, dtInteger, fsAutoInc, dtInteger, fsNone), fsNone);
    EXPECT_EQ(BinaryResultSubType(eoEQ, dtFloat, fsMoney, dtFloat, fsMoney), fsNone);
    // A result type is given even for an operand that the rules refuse: NOT of an integer is still
    // boolean.
    EXPECT_EQ(UnaryResultDataType(eoNOT, dtInteger), dtBoolean);
    EXPECT_EQ(UnaryResultDataType(eoMINUS, dtBCD), dtBCD);
    EXPECT_EQ(UnaryResultDataType(eoUPPER, dtString), dtUnknown);
    EXPECT_EQ(UnaryResultSubType(eoMINUS, fsMoney), fsMoney);
    EXPECT_EQ(UnaryResultSubType(eoNOT, fsMoney), fsNone);
}

TEST(OperandTypes, OperandRules) {
    // The memo, blob and graphic nodes share dtBlob and differ only in subtype, which alone
    // decides which rule they get. The untyped node stands for a bare NULL.
    const Typed text(dtString), memo(dtBlob, fsMemo), blob(dtBlob), graphic(dtBlob, fsGraphic),
        integer(dtInteger), boolean(dtBoolean), date(dtDate), bytes(dtBytes), untyped(dtUnknown),
        stamp(dtTimeStamp);

    // Left operands.
    EXPECT_TRUE(LeftOperandRule(eoEQ)->Accepts(dtBlob, fsGraphic));
    // Data type and subtype are tested independently: dtBlob is in the ordered set, so the refusal
    // comes from fsGraphic. The next check shows the same data type passing with fsNone.
    EXPECT_FALSE(LeftOperandRule(eoGT)->Accepts(dtBlob, fsGraphic));
    EXPECT_TRUE(LeftOperandRule(eoGT)->Accepts(dtBlob, fsNone));
    EXPECT_FALSE(LeftOperandRule(eoGT)->Accepts(dtBoolean, fsNone));
    EXPECT_FALSE(LeftOperandRule(eoEQ)->Accepts(dtString, fsWideChar));
    EXPECT_FALSE(LeftOperandRule(eoADD)->Accepts(dtBytes, fsNone));
    EXPECT_FALSE(LeftOperandRule(eoSUB)->Accepts(dtString, fsNone));
    EXPECT_TRUE(LeftOperandRule(eoMOD)->Accepts(dtInteger, fsAutoInc));
    EXPECT_FALSE(LeftOperandRule(eoMOD)->Accepts(dtFloat, fsNone));
    // An operator without a rule gives null, so callers have to test the pointer before using
    // Accepts.
    EXPECT_EQ(LeftOperandRule(eoLIKE), nullptr);

    // Right operands, by the left one.
    EXPECT_EQ(RightOperandRule(eoEQ, text, text), &type_rules::Text);
    EXPECT_EQ(RightOperandRule(eoEQ, text, memo), &type_rules::TextOrMemo);
    EXPECT_EQ(RightOperandRule(eoGT, memo, text), &type_rules::Text);
    // Nothing is expected here rather than null: the operand is refused, not left unchecked.
    EXPECT_EQ(RightOperandRule(eoEQ, blob, text), &type_rules::Nothing);
    EXPECT_EQ(RightOperandRule(eoEQ, graphic, graphic), &type_rules::Nothing);
    EXPECT_EQ(RightOperandRule(eoEQ, integer, boolean), &type_rules::NumberOrBoolean);
    EXPECT_EQ(RightOperandRule(eoGT, integer, boolean), &type_rules::Number);
    EXPECT_EQ(RightOperandRule(eoADD, integer, date), &type_rules::NumberOrMoment);
    EXPECT_EQ(RightOperandRule(eoMOD, integer, integer), &type_rules::Integral);
    EXPECT_EQ(RightOperandRule(eoEQ, boolean, integer), &type_rules::IntegralOrBoolean);
    EXPECT_EQ(RightOperandRule(eoEQ, date, date), &type_rules::DateLike);
    EXPECT_EQ(RightOperandRule(eoADD, date, integer), &type_rules::Integral);
    // The rules for minus are local to the implementation and can't be named here, so they are
    // probed through Accepts. From a date one may take a date but no timestamp; from a timestamp
    // also a time.
    EXPECT_TRUE(RightOperandRule(eoSUB, date, date)->Accepts(dtDate, fsNone));
    EXPECT_FALSE(RightOperandRule(eoSUB, date, date)->Accepts(dtTimeStamp, fsNone));
    EXPECT_TRUE(RightOperandRule(eoSUB, stamp, date)->Accepts(dtTime, fsNone));
    EXPECT_EQ(RightOperandRule(eoEQ, bytes, bytes), &type_rules::Bytes);
    EXPECT_EQ(RightOperandRule(eoGT, bytes, integer), nullptr); // order of bytes: not checked
    EXPECT_EQ(RightOperandRule(eoAND, boolean, integer), &type_rules::Boolean);
    // The left integer already fails its own rule, so the right side gets none.
    EXPECT_EQ(RightOperandRule(eoAND, integer, integer), nullptr);
    EXPECT_EQ(RightOperandRule(eoEQ, untyped, integer), nullptr);

    // Values standing in the same place.
    EXPECT_TRUE(ArgumentRightRule(blob, graphic)->Accepts(dtBlob, fsGraphic));
    EXPECT_FALSE(ArgumentRightRule(blob, text)->Accepts(dtString, fsNone));
    EXPECT_TRUE(ArgumentRightRule(memo, text)->Accepts(dtString, fsNone));
    // Beside a memo the rule depends on the right node: a string gets Text, an integer gets a rule
    // that accepts nothing but memos.
    EXPECT_FALSE(ArgumentRightRule(memo, integer)->Accepts(dtBlob, fsNone));
    EXPECT_TRUE(ArgumentRightRule(memo, integer)->Accepts(dtBlob, fsMemo));
    EXPECT_EQ(ArgumentRightRule(integer, boolean), &type_rules::NumberOrBoolean);

    // CAST sources by target.
    EXPECT_FALSE(CastSourceRule(dtInteger)->Accepts(dtString, fsGUID));
    EXPECT_TRUE(CastSourceRule(dtInteger)->Accepts(dtString, fsFixedChar));
    EXPECT_TRUE(CastSourceRule(dtInteger)->Accepts(dtFloat, fsMoney));
    EXPECT_FALSE(CastSourceRule(dtInteger)->Accepts(dtDate, fsNone));
    EXPECT_TRUE(CastSourceRule(dtDate)->Accepts(dtTimeStamp, fsNone));
    // Dates and times don't convert into each other, though each can become a timestamp and be
    // taken from one.
    EXPECT_FALSE(CastSourceRule(dtDate)->Accepts(dtTime, fsNone));
    EXPECT_FALSE(CastSourceRule(dtTime)->Accepts(dtDate, fsNone));
    EXPECT_TRUE(CastSourceRule(dtTimeStamp)->Accepts(dtTime, fsNone));
    // These targets take any source, which is expressed by null and not by the rule Any.
    EXPECT_EQ(CastSourceRule(dtString), nullptr);
    EXPECT_EQ(CastSourceRule(dtBlob), nullptr);
    EXPECT_EQ(CastSourceRule(dtVarBytes), nullptr);

    // Unary operands.
    EXPECT_EQ(UnaryOperandRule(eoNOT), &type_rules::Boolean);
    EXPECT_EQ(UnaryOperandRule(eoMINUS), &type_rules::Number);
    EXPECT_EQ(UnaryOperandRule(eoUPPER), nullptr);
}

} // namespace
} // namespace velqor
