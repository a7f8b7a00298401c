/*
 * Checks a TExpToken on its own: its value buffer, copying, comparing, argument list, packed
 * bytes, custom-parameter view and the small predicates over it. The nodes are built by hand, most
 * of them on the stack, and no parser or evaluator takes part. The packing tests share one layout,
 * written by CopyToBuffer and read by CopyFromBuffer, which returns the offset just after the
 * record, or -1 when it refuses the bytes. Offsets and sizes are spelled out as sums over that
 * layout, so a change in the order or width of an item has to be carried through all three packing
 * tests.
 */
#include "engine/expr/exp_token.h"

#include "engine/expr/expression_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velqor {
namespace {

// The range is half open, so AllZero(t, 0, 1024) reads bytes 0 to 1023. The caller must keep the
// end within ValueBufferSize, as nothing here checks it.
bool AllZero(const TExpToken& t, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
        if (t.Value()[i] != 0) return false;
    return true;
}

TEST(ExpToken, CreateGivesAnEmptyNodeWithAZeroedBuffer) {
    TExpToken t;
    EXPECT_EQ(t.TokenType, etNULL);
    EXPECT_EQ(t.TokenOperator, eoNOTDEFINED);
    EXPECT_EQ(t.DataSize(), 0);
    EXPECT_EQ(t.ArgumentCount(), 0);
    EXPECT_EQ(t.ValueBufferSize(), 1024);
    EXPECT_TRUE(AllZero(t, 0, 1024));
}

// The buffer always holds at least 1024 bytes and never shrinks, so a
// reader can rely on it at any size, a size of 0 included, and evaluation
// refills it without allocating.
TEST(ExpToken, ValueBufferKeepsItsMinimumAndNeverShrinks) {
    TExpToken t;
    t.SetDataSize(2000);
    EXPECT_EQ(t.ValueBufferSize(), 2000);
    EXPECT_TRUE(AllZero(t, 0, 2000));
    std::memset(t.Value(), 'x', 2000);
    // Taken once the buffer has reached 2000 bytes; finding the same address after the sizes 10, 0
    // and -5 shows that none of them reallocated it.
    const uint8_t* before = t.Value();
    t.SetDataSize(10);
    EXPECT_EQ(t.ValueBufferSize(), 2000);
    t.SetDataSize(0);
    EXPECT_EQ(t.DataSize(), 0);
    EXPECT_EQ(t.ValueBufferSize(), 2000);
    // A negative size must leave the buffer as it is, just as 0 does.
    t.SetDataSize(-5);
    EXPECT_EQ(t.ValueBufferSize(), 2000);
    EXPECT_EQ(t.Value(), before);
    // Growing keeps the old bytes and zero-fills the tail.
    t.SetDataSize(3000);
    EXPECT_EQ(t.Value()[1999], 'x');
    EXPECT_TRUE(AllZero(t, 2000, 3000));
}

TEST(ExpToken, CopySharesChildrenAndCopiesTheValue) {
    TExpToken a, b, c, upper;
    TExpToken source;
    source.TokenLiteral = "f";
    source.TokenType = etFUNC;
    source.TokenOperator = eoCOALESCE;
    source.FieldName = "x";
    source.SourceAlias = "t";
    source.DataType = dtString;
    source.SetDataSize(1500);
    // Filled past the 1024-byte minimum, so that byte 1499 of the copy proves the whole value was
    // taken and not just the smallest buffer.
    std::memset(source.Value(), 'v', 1500);
    source.Line = 3;
    source.Column = 4;
    source.UpperExpToken = &upper;
    source.ParamExpToken = &upper;
    source.ArgumentExpTokens = {&a, &b, &c};
    source.LeftPackOffset = 9;

    TExpToken copy;
    copy.Copy(source);
    EXPECT_EQ(copy.TokenLiteral, "f");
    EXPECT_EQ(copy.TokenOperator, eoCOALESCE);
    EXPECT_EQ(copy.DataSize(), 1500);
    EXPECT_EQ(copy.ValueBufferSize(), 1500);
    EXPECT_EQ(copy.Value()[1499], 'v');
    // The value bytes are a deep copy while the argument list holds the same pointers: writing to
    // one node's value leaves the other alone, but a change to a child is seen from both.
    EXPECT_NE(copy.Value(), source.Value());
    EXPECT_EQ(copy.ArgumentExpTokens, source.ArgumentExpTokens);
    EXPECT_EQ(copy.UpperExpToken, &upper);
    // Not copied: the planner's partner, the position, the pack offsets.
    EXPECT_EQ(copy.ParamExpToken, nullptr);
    EXPECT_EQ(copy.Line, 0);
    EXPECT_EQ(copy.LeftPackOffset, 0);
    // Compare holds although Line, LeftPackOffset and ParamExpToken now differ, so none of these
    // counts towards equality.
    EXPECT_TRUE(copy.Compare(source));

    TExpToken value;
    value.TokenLiteral = "keep";
    // CopyValue takes the type, the size and the bytes and leaves the literal and the arguments of
    // the target as they were.
    value.CopyValue(source);
    EXPECT_EQ(value.TokenLiteral, "keep");
    EXPECT_EQ(value.DataType, dtString);
    EXPECT_EQ(value.DataSize(), 1500);
    EXPECT_EQ(value.Value()[0], 'v');
    EXPECT_EQ(value.ArgumentCount(), 0);

    // Freeing a copy leaves the shared arguments alone.
    TExpToken* owned = new TExpToken;
    owned->Copy(source);
    // The list is emptied before the free because a, b and c live on the stack: a free that
    // followed these pointers would delete objects that new never made.
    owned->ArgumentExpTokens.clear();
    FreeExpression(owned);
    EXPECT_EQ(a.TokenType, etNULL);
}

TEST(ExpToken, Compare) {
    // Each call returns a fresh owning pointer, so the temporaries compared below are released at
    // the end of their statement.
    auto constant = [](int32_t v) {
        auto* t = new TExpToken;
        t->TokenType = etCONST;
        t->DataType = dtInteger;
        t->SetDataSize(4);
        std::memcpy(t->Value(), &v, 4);
        return TExpTokenPtr(t);
    };
    EXPECT_TRUE(constant(5)->Compare(*constant(5)));
    EXPECT_FALSE(constant(5)->Compare(*constant(6)));

    // NULL constants compare their bytes too, so stale values differ.
    TExpTokenPtr n1 = constant(1), n2 = constant(2);
    // The flag alone does not make two constants equal: 1 and 2 still differ while both are NULL,
    // and match once the bytes are made the same.
    n1->IsNull = n2->IsNull = true;
    EXPECT_FALSE(n1->Compare(*n2));
    std::memcpy(n2->Value(), n1->Value(), 4);
    EXPECT_TRUE(n1->Compare(*n2));

    TExpToken f1, f2;
    f1.TokenType = f2.TokenType = etFIELD;
    f1.FieldName = "Name";
    f2.FieldName = "NAME";
    f1.SourceAlias = "Cust";
    f2.SourceAlias = "cust";
    // Field names and source aliases are compared without regard to case, while a PartialLength of
    // 3 against 0 is enough to tell two nodes apart.
    EXPECT_TRUE(f1.Compare(f2));
    f2.PartialLength = 3;
    EXPECT_FALSE(f1.Compare(f2));
    f2.PartialLength = 0;
    // Only constants compare values.
    f1.Value()[0] = 1;
    EXPECT_TRUE(f1.Compare(f2));
    f2.FieldName = "Names";
    EXPECT_FALSE(f1.Compare(f2));
}

TEST(ExpToken, Arguments) {
    TExpToken t, a, b;
    t.SetArgumentExpToken(0, &a);
    t.SetArgumentExpToken(1, &b);
    EXPECT_EQ(t.GetArgumentExpToken(1), &b);
    EXPECT_EQ(t.GetArgumentExpToken(5), nullptr);
    EXPECT_EQ(t.GetArgumentExpToken(-1), nullptr);
    // Setting index 5 on a list of two grows it to six and fills slots 2 to 4 with null. Reading
    // outside the list gives null instead of failing, so a gap and a missing argument look the
    // same to a reader.
    t.SetArgumentExpToken(5, &a);
    EXPECT_EQ(t.ArgumentCount(), 6);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(t.GetArgumentExpToken(i), nullptr);
    EXPECT_EQ(t.GetArgumentExpToken(5), &a);
}

TEST(ExpToken, PackedForm) {
    TExpToken t;
    t.TokenLiteral = "'abc'";
    t.TokenType = etCONST;
    t.DataType = dtString;
    t.SetDataSize(4);
    std::memcpy(t.Value(), "abc", 4);
    t.FieldNumber = 0x0102;
    t.LeftPackOffset = 7;

    const int32_t size = t.GetTotalPackSize();
    // 19 items with a 4-byte count each, 5 bytes of literal, 0 of field name, 4 of value, and 35
    // for the 16 items of fixed width: 76 + 5 + 0 + 4 + 35 = 120.
    EXPECT_EQ(size, 4 * 19 + 5 + 0 + 4 + 35);
    std::vector<uint8_t> buffer(3, 0xEE); // packing at an offset keeps what is before it
    EXPECT_EQ(t.CopyToBuffer(buffer, 3), 3 + size);
    ASSERT_EQ(buffer.size(), static_cast<size_t>(3 + size));
    EXPECT_EQ(buffer[0], 0xEE);
    const uint8_t* p = buffer.data() + 3;
    EXPECT_EQ(p[0], 5); // literal count
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 4), 5), "'abc'");
    // item 8, the value: after the literal, three bytes, the field name,
    // the field number and the size
    const uint8_t* value = p + 9 + 3 * 5 + 4 + 6 + 8;
    EXPECT_EQ(value[0], 4);
    EXPECT_EQ(std::memcmp(value + 4, "abc", 4), 0);

    TExpToken u;
    // The reader starts at the offset the writer was given and must end where the writer ended,
    // which lets records be read one after another.
    EXPECT_EQ(u.CopyFromBuffer(buffer.data(), buffer.size(), 3), 3 + size);
    EXPECT_TRUE(u.Compare(t));
    EXPECT_EQ(u.TokenLiteral, "'abc'");
    EXPECT_EQ(u.FieldNumber, 0x0102);
    EXPECT_EQ(u.LeftPackOffset, 7);
    EXPECT_EQ(u.ArgumentCount(), 0);

    // A 2000-byte value travels whole and sizes the reader's buffer.
    TExpToken big;
    big.SetDataSize(2000);
    std::memset(big.Value(), 'z', 2000);
    big.ArgumentExpTokens.resize(2);
    std::vector<uint8_t> b2;
    int32_t end = big.CopyToBuffer(b2, 0);
    // The smallest node takes 4 * 19 + 35 = 111 bytes, so two arguments need at least 222 more.
    // Without them the reader would refuse the argument count, although it does not read the
    // arguments itself.
    b2.resize(b2.size() + 2 * (4 * 19 + 35), 0); // room the two arguments would take
    TExpToken back;
    EXPECT_EQ(back.CopyFromBuffer(b2.data(), b2.size(), 0), end);
    EXPECT_EQ(back.DataSize(), 2000);
    EXPECT_EQ(back.Value()[1999], 'z');
    EXPECT_EQ(back.ArgumentCount(), 2);
    // Unpacking a node only sizes its argument list; the slots stay null until someone fills them.
    EXPECT_EQ(back.GetArgumentExpToken(1), nullptr);
}

// The packed node as a peer reads it: 19 items, each an int32 count and
// that many bytes, in this order and with these widths.
TEST(ExpToken, PackedItemsInOrder) {
    TExpToken t;
    t.TokenLiteral = "Qty";
    t.TokenType = etFUNC;
    t.TokenOperator = eoCUSTOMFUNC;
    t.OptimizeLevel = olFull;
    t.FieldName = "QTY";
    t.FieldNumber = 0x0A0B;
    t.SetDataSize(3);
    std::memcpy(t.Value(), "\x01\x02\x03", 3);
    t.IsNull = true;
    t.PartialLength = 0x01020304;
    t.CaseInsensitive = true;
    t.Descending = true;
    t.DataType = dtBCD;
    t.SubType = fsMoney;
    t.DataDecimals = 4;
    t.LeftPackOffset = 0x11;
    t.RightPackOffset = 0x22;
    t.ArgumentsPackOffset = 0x33;
    // Five empty slots are enough here, since just the number of arguments and their offset go
    // into the record, not the nodes.
    t.ArgumentExpTokens.resize(5);
    // Not carried: these must not change a single byte.
    t.OptimizeCount = 99;
    t.OptimizeCost = 99;
    t.Level = 9;
    t.SourceAlias = "T";
    t.Line = t.Column = 7;
    t.InvalidValue = true;
    t.ExtraPackOffset = 0x44;

    // Numbers go low byte first, so 0x0A0B becomes 0B 0A and 0x01020304 becomes 04 03 02 01. Texts
    // carry no terminator: "Qty" takes three bytes.
    const std::vector<std::vector<uint8_t>> items = {
        {'Q', 't', 'y'},
        {etFUNC},
        {eoCUSTOMFUNC},
        {olFull},
        {'Q', 'T', 'Y'},
        {0x0B, 0x0A},
        {3, 0, 0, 0},
        {1, 2, 3},
        {1},
        {4, 3, 2, 1},
        {1},
        {1},
        {dtBCD},
        {fsMoney},
        {4},
        {0x11, 0, 0, 0},
        {0x22, 0, 0, 0},
        {5, 0, 0, 0},
        {0x33, 0, 0, 0},
    };
    std::vector<uint8_t> expected;
    for (const auto& item : items) {
        // One byte can hold the length because each item above is far shorter than 256 bytes; the
        // other three bytes of the count are then zero.
        const auto n = static_cast<uint8_t>(item.size());
        expected.insert(expected.end(), {n, 0, 0, 0});
        expected.insert(expected.end(), item.begin(), item.end());
    }
    std::vector<uint8_t> buffer;
    EXPECT_EQ(t.CopyToBuffer(buffer, 0), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(t.GetTotalPackSize(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(buffer, expected);

    TExpToken back;
    ASSERT_EQ(back.CopyFromBuffer(expected.data(), expected.size() + 5 * (4 * 19 + 35), 0),
              static_cast<int32_t>(expected.size()));
    EXPECT_EQ(back.SourceAlias, "");
    // The alias does not travel, so it is cleared in the original before the two nodes are
    // compared.
    t.SourceAlias.clear();
    EXPECT_TRUE(back.Compare(t));
    EXPECT_EQ(back.TokenLiteral, "Qty");
    EXPECT_EQ(back.OptimizeLevel, olFull);
    EXPECT_EQ(back.FieldNumber, 0x0A0B);
    EXPECT_TRUE(back.IsNull);
    EXPECT_EQ(back.LeftPackOffset, 0x11);
    EXPECT_EQ(back.RightPackOffset, 0x22);
    EXPECT_EQ(back.ArgumentsPackOffset, 0x33);
    EXPECT_EQ(back.ArgumentCount(), 5);
    EXPECT_EQ(back.ExtraPackOffset, 0);
}

TEST(ExpToken, MalformedPackedNodesAreRefused) {
    TExpToken t;
    t.TokenLiteral = "x";
    t.SetDataSize(4);
    std::vector<uint8_t> good;
    t.CopyToBuffer(good, 0);
    TExpToken r;
    // Every cut short of the whole record fails.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(r.CopyFromBuffer(good.data(), n, 0), -1) << n;
    // Starting one byte late reads 00 00 00 78 as the first count, the 78 being the literal "x",
    // which gives a length far beyond the buffer.
    EXPECT_EQ(r.CopyFromBuffer(good.data(), good.size(), 1), -1);
    EXPECT_EQ(r.CopyFromBuffer(good.data(), good.size(), -1), -1);

    // Overwrites four bytes in a fresh copy of the good record, so each case below has exactly one
    // thing wrong with it.
    auto corrupt = [&](size_t at, int32_t count) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &count, 4);
        return r.CopyFromBuffer(b.data(), b.size(), 0);
    };
    EXPECT_EQ(corrupt(0, -1), -1);      // a negative length
    EXPECT_EQ(corrupt(0, 1 << 30), -1); // a length past the end
    // The literal item takes 4 + 1 bytes, so the count of the second item, the one-byte token
    // type, is at offset 5.
    EXPECT_EQ(corrupt(5, 2), -1);       // a one-byte field with two bytes
    // A value count that disagrees with the DataSize before it.
    const size_t dataSizeItem = 5 + 3 * 5 + 4 + 6;
    EXPECT_EQ(corrupt(dataSizeItem + 4, 3), -1);
    // An argument count the rest of the buffer could not hold.
    const size_t argumentCount = good.size() - 16;
    EXPECT_EQ(corrupt(argumentCount, 1), -1);
    EXPECT_EQ(corrupt(argumentCount, -1), -1);
}

TEST(ExpToken, CustomParameterView) {
    TExpToken s;
    s.DataType = dtString;
    s.SubType = fsFixedChar;
    // 513 is the last size that goes inline: 512 characters and the closing zero. One byte more
    // and the parameter is presented as a memo BLOB of 8 bytes, the length and index pair of
    // TCustomFunctionCall.
    s.SetDataSize(513);
    EXPECT_EQ(s.CustomParamDataType(), dtString);
    EXPECT_EQ(s.CustomParamSubType(), fsFixedChar);
    EXPECT_EQ(s.CustomParamDataSize(), 513);
    s.SetDataSize(514);
    EXPECT_EQ(s.CustomParamDataType(), dtBlob);
    EXPECT_EQ(s.CustomParamSubType(), fsMemo);
    EXPECT_EQ(s.CustomParamDataSize(), 8);
    TExpToken b;
    b.DataType = dtBlob;
    b.SubType = fsGraphic;
    b.SetDataSize(100);
    EXPECT_EQ(b.CustomParamDataType(), dtBlob);
    EXPECT_EQ(b.CustomParamSubType(), fsGraphic);
    // A BLOB takes the 8-byte form even when it is small, and keeps its own subtype.
    EXPECT_EQ(b.CustomParamDataSize(), 8);
}

TEST(ExpToken, Predicates) {
    TExpToken field, upper, search;
    field.TokenType = etFIELD;
    upper.TokenType = etFUNC;
    upper.TokenOperator = eoUPPER;
    EXPECT_TRUE(IsCaseFunctionToken(&upper));
    // A case function counts as one over a field only with exactly one argument that is a field;
    // no argument and two fields are both turned down.
    EXPECT_FALSE(IsCaseFunctionOfField(&upper));
    upper.ArgumentExpTokens = {&field};
    EXPECT_TRUE(IsCaseFunctionOfField(&upper));
    upper.ArgumentExpTokens = {&field, &field};
    EXPECT_FALSE(IsCaseFunctionOfField(&upper));
    upper.TokenOperator = eoLOWER;
    EXPECT_TRUE(IsCaseFunctionToken(&upper));
    search.TokenType = etFUNC;
    search.TokenOperator = eoTEXTSEARCH;
    EXPECT_TRUE(IsTextSearchToken(&search));
    EXPECT_FALSE(IsTextSearchToken(&upper));
    EXPECT_FALSE(IsCaseFunctionToken(nullptr));
}

} // namespace
} // namespace velqor
