// The query parameters: the shared value of a repeated name, the statement
// scanner over a script with comments, and the hand-over of every type to
// the engine's form, bounded and read back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "components/param_hand_over.h"
#include "components/velqor_params.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/field_types.h"
#include "platform/data/component.h"
#include "platform/data/database_errors.h"
#include "platform/data/field.h"
#include "platform/data/test_memory_table.h"

namespace velqor {
namespace {

// Gives the message of the database error Call raises, or an empty string when it raises none, so
// comparing with a message also proves that something was raised. Other exception types pass
// through and fail the test.
std::string ErrorOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return "";
}

// An invalid date fails the running test but does not stop it, because the check is an EXPECT
// inside a function that returns a value.
TDateTime Date(int32_t Year, int32_t Month, int32_t Day) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDate(Year, Month, Day, value));
    return value;
}

// Works on three items named k, s and K, where the first and third are one parameter to the
// lookup. `Own` reads an item's own state and the index operator its reference, and the difference
// between the two is what most of these checks rest on.
TEST(VELQORParams, EveryOccurrenceOfANameSharesTheFirstOnesValueAndType) {
    TVELQORParams params;
    params.CreateParam(ftUnknown, "k");
    params.CreateParam(ftUnknown, "s");
    params.CreateParam(ftUnknown, "K");

    // The search ignores case and stops at item 0, "k", so the 7 is stored there and not on the
    // item spelled "K".
    params.ParamByName("K")->SetAsInteger(7);
    EXPECT_EQ(params[0]->AsInteger(), 7);
    EXPECT_EQ(params[2]->AsInteger(), 7); // Items answers the reference parameter
    EXPECT_EQ(params[2]->DataType(), ftInteger);
    EXPECT_TRUE(params.Own(2)->IsNull()); // its own value was never set

    // A new type at run time clears the value; a value sets the type only
    // of a parameter without one.
    params[0]->SetDataType(ftString);
    // Item 2 still answers item 0, whose value of 7 went when its type changed to text.
    EXPECT_TRUE(params[2]->IsNull());
    // "s" has no type yet, so the 16-bit variant decides it; storing the value also binds the
    // parameter.
    params.ParamByName("s")->SetValue(Variant(int16_t{3}));
    EXPECT_EQ(params[1]->DataType(), ftSmallint);
    EXPECT_TRUE(params[1]->Bound());

    // Renaming the first occurrence makes the third its own reference.
    params.Own(0)->SetName("x");
    // The rename made the kept reference stale. The new search finds no earlier "K", so the text
    // lands on item 2 itself, and item 0, now "x", stays null.
    params.Own(2)->SetAsString("abc");
    EXPECT_EQ(params[2]->AsString(), "abc");
    EXPECT_TRUE(params[0]->IsNull());

    params.ParamByName("s")->SetAsBoolean(true);
    EXPECT_EQ(params.ParamByName("s")->AsString(), "True");
    EXPECT_EQ(ErrorOf([&] { params.ParamByName("nenhum"); }), "Parameter 'nenhum' not found");
    // "s" exists, so the error names "y", the member of the list that is missing.
    EXPECT_EQ(ErrorOf([&] { params.GetParamValue("s;y"); }), "Parameter 'y' not found");
    // List values pair with names by position: "s" gets false and "x" gets "zz". Reading them back
    // in the opposite order shows that the result follows the order asked for, not that of the
    // collection.
    params.SetParamValue("s;x", VarArrayOf({false, "zz"}));
    EXPECT_EQ(params.GetParamValue("x;s"), VarArrayOf({"zz", false}));
}

// Takes one set and one null parameter through a full copy, then through an assignment by name, so
// that both the stored and the cleared path of `Assign` run.
TEST(VELQORParams, AssignmentsKeepTypeValueBindingAndName) {
    TVELQORParams a;
    a.CreateParam(ftInteger, "n")->SetAsInteger(4);
    a.CreateParam(ftString, "t");
    TVELQORParams b;
    b.Assign(a);
    EXPECT_TRUE(b.IsEqual(a));
    EXPECT_TRUE(b.ParamByName("t")->IsNull());
    // Only the copy changes, so the collections must differ afterwards; if they shared values,
    // they would still be equal.
    b.ParamByName("n")->SetAsInteger(5);
    EXPECT_FALSE(b.IsEqual(a));
    a.AssignValues(b);
    EXPECT_EQ(a.ParamByName("n")->AsInteger(), 5);

    // A byte array assigned becomes text; streams load and save the value.
    TParams plain;
    plain.CreateParam(ftBlob, "b")->SetValue(Variant::FromBytes({'o', 'i'}));
    // The added parameter has no name yet and is its own reference. `Assign` stores type and value
    // on it first and names it "b" last, which is why the next line can find it by name.
    a.AddParam()->Assign(*plain.Items(0));
    EXPECT_EQ(a.ParamByName("b")->Value(), Variant("oi"));
    std::stringstream stream("conteudo");
    // Loading replaces the `ftBlob` type along with the value, so the type is checked as well as
    // the text.
    a.ParamByName("b")->LoadFromStream(stream, ftMemo);
    EXPECT_EQ(a.ParamByName("b")->DataType(), ftMemo);
    std::stringstream out;
    a.ParamByName("b")->SaveToStream(out);
    EXPECT_EQ(out.str(), "conteudo");
}

// One scan: the text and the place where it starts, then the statement, names and place expected
// at its end. Positions, lines and columns count from 1, and a position one past the last byte
// means that the text is used up.
struct TScanCase {
    const char* Name;
    std::string SQL;
    int32_t Position; // where the scan starts
    int32_t Line, Column;
    std::string Text;
    std::vector<std::string> Params;
    int32_t EndPosition, EndLine, EndColumn;
};

class ScanStatement : public ::testing::TestWithParam<TScanCase> {};

// Runs one scan per case with parameter creation on, and compares the cut text, the names found
// and all the counters.
TEST_P(ScanStatement, CutsTheStatementAndCountsLinesAndColumnsInBytes) {
    const TScanCase& c = GetParam();
    TVELQORParams params;
    // This parameter must be gone after the scan, which shows that the collection is emptied
    // before the new names are added.
    params.CreateParam(ftInteger, "left over");
    // The two -1 values cannot be a valid start, so the final checks fail if the scanner leaves
    // either of them unwritten.
    int32_t position = c.Position, line = c.Line, column = c.Column, lastLine = -1, lastColumn = -1;
    std::string text;
    // The counters are passed column before line, in both pairs. All are `int32_t` references, so
    // the compiler would not notice a swap.
    params.ScanStatement(c.SQL, position, text, true, lastColumn, lastLine, column, line);
    EXPECT_EQ(text, c.Text);
    std::vector<std::string> names;
    // `Own` gives each item's own spelling. For ":a, :A" the index operator would answer the first
    // item twice and give "a", "a" in place of "a", "A".
    for (int32_t i = 0; i < params.Count(); ++i)
        names.push_back(params.Own(i)->Name());
    EXPECT_EQ(names, c.Params);
    EXPECT_EQ(position, c.EndPosition);
    EXPECT_EQ(line, c.EndLine);
    EXPECT_EQ(column, c.EndColumn);
    EXPECT_EQ(lastLine, c.Line);
    EXPECT_EQ(lastColumn, c.Column);
}

// Line 1 is 38 bytes and its break byte 39; line 2 ("/* second") runs from
// 40 to 48, its break at 49; line 3 from 50, its statement from 62 to 82,
// its break at 83; line 4 from 84 to 109.
const std::string kScript = "select * from a where k = :k; -- first\n"
                            "/* second\n"
                            "   spans */ select :\"x y\" from b;\n"
                            "select [c:d], 'e:f' from c";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanStatement,
    ::testing::Values(
        // The script, statement by statement: the blanks and comments after
        // a ";" belong to the statement it ends.
        TScanCase{"ScriptFirst",
                  kScript,
                  1,
                  1,
                  1,
                  "select * from a where k = ? -- first\n/* second\n   spans */ ",
                  {"k"},
                  62,
                  3,
                  13},
        TScanCase{"ScriptSecond", kScript, 62, 3, 13, "select ? from b\n", {"x y"}, 84, 4, 1},
        TScanCase{"ScriptThird", kScript, 84, 4, 1, "select [c:d], 'e:f' from c", {}, 110, 4, 27},
        TScanCase{"RepeatedName", "select :a, :A, :b", 1, 1, 1, "select ?, ?, ?", {"a", "A", "b"}, 18, 1, 18},
        TScanCase{"QuotedAndBracketedNames",
                  "select :\"a\"\"b\", :[c d]",
                  1,
                  1,
                  1,
                  "select ?, ?",
                  {"a\"b", "c d"},
                  23,
                  1,
                  23},
        TScanCase{"ColonsInStringsAndNames",
                  "select ':x', 'it''s :y', [y:z]",
                  1,
                  1,
                  1,
                  "select ':x', 'it''s :y', [y:z]",
                  {},
                  31,
                  1,
                  31},
        TScanCase{"ColonWithoutName",
                  "select : from t where k = :",
                  1,
                  1,
                  1,
                  "select ? from t where k = ?",
                  {},
                  28,
                  1,
                  28},
        TScanCase{"CommentBeforeSemicolon",
                  "select 1 -- :x\n; select 2",
                  1,
                  1,
                  1,
                  "select 1 -- :x\n ",
                  {},
                  18,
                  2,
                  3},
        TScanCase{"NameBytes", "a:x1_!$@\xE9\xFF:b", 1, 1, 1, "a?\xFF?", {"x1_!$@\xE9", "b"}, 13, 1, 13},
        TScanCase{"LastSemicolon", "select 1;", 1, 1, 1, "select 1", {}, 10, 1, 10},
        TScanCase{"CarriageReturnLineFeedIsOneBreak", "a\r\n\r\nb", 1, 1, 1, "a\r\n\r\nb", {}, 7, 3, 2},
        TScanCase{"BreaksInStringsAreNotCounted", "'a\nb' x", 1, 1, 5, "'a\nb' x", {}, 8, 1, 12},
        TScanCase{"BreakInBlockComment", "a /* :p\n */ :q", 1, 2, 3, "a /* :p\n */ ?", {"q"}, 15, 3, 7},
        TScanCase{"UnclosedCommentRunsToTheEnd", "a /* :p", 1, 1, 1, "a /* :p", {}, 8, 1, 8},
        TScanCase{"Empty", "", 1, 1, 1, "", {}, 1, 1, 1}),
    [](const ::testing::TestParamInfo<TScanCase>& info) { return info.param.Name; });

// --- The hand-over ---

struct THandOverCase {
    // Also used as the parameter's name, so the names must differ even when case is ignored;
    // otherwise two cases would share one reference parameter.
    const char* Name;
    // Receives a parameter without a type and gives it both type and value, or a type alone for
    // the null cases.
    std::function<void(TVELQORParam&)> Set;
    uint8_t DataType, SubType;
    // Size of the value bytes alone. The presence byte before them is not counted, so a slot takes
    // one byte more.
    uint16_t DataSize;
    // First byte of the slot: 1 when a value follows, 0 for null and also for text that is empty
    // or all blanks.
    uint8_t Presence;
    std::vector<uint8_t> Value; // the value bytes (checked when present)
};

// The rest of the vector is zero, which supplies the closing zero byte of text and the padding
// after it. Size must be at least the length of Text, since the copy does not check it.
std::vector<uint8_t> Bytes(std::string_view Text, size_t Size) {
    std::vector<uint8_t> bytes(Size, 0);
    std::copy(Text.begin(), Text.end(), bytes.begin());
    return bytes;
}

// Doubles have a writer of their own, so the branch is chosen at compile time and the integer
// writer is not instantiated for them.
template <typename T> std::vector<uint8_t> LE(T Value) {
    std::vector<uint8_t> bytes(sizeof(T));
    if constexpr (std::is_same_v<T, double>)
        PutDoubleLE(bytes.data(), Value);
    else
        PutLE<T>(bytes.data(), Value);
    return bytes;
}

// Takes ten-thousandths, as currency values are held: -1234567 stands for -123.4567.
std::vector<uint8_t> Bcd(int64_t Currency) {
    TBcd bcd;
    CurrencyToBCDValue(4, bcd, Currency);
    std::vector<uint8_t> bytes(TBcdSize);
    WriteBcd(bcd, bytes.data());
    return bytes;
}

std::vector<THandOverCase> HandOverCases() {
    // The two lengths lie on either side of the limit for text: 512 characters still go as a
    // string of 513 bytes with the zero, while 513 characters go as a memo.
    const std::string s512(512, 'x');
    const std::string s513(513, 'y');
    // Builds a setter for types that have no typed one in the table. The type is set first because
    // setting it would clear a value already stored. The inner lambda copies both arguments, as it
    // runs after this function has returned.
    auto setType = [](TFieldType Type, Variant Value) {
        return [=](TVELQORParam& p) {
            p.SetDataType(Type);
            p.SetValue(Value);
        };
    };
    // Trailing blanks show how size and content differ: "ab  " keeps size 5, but its bytes are
    // "ab" and zeros, whereas the fixed-length type keeps the blanks. Dates are day numbers with
    // 0001-01-01 as 1, and times are milliseconds, so 0.5 of a day is 43,200,000. BLOB cases leave
    // the bytes empty because their slot holds a length and an index, which the test checks
    // separately.
    return {
        {"String", [](TVELQORParam& p) { p.SetAsString("abc"); }, dtString, fsNone, 4, 1, Bytes("abc", 4)},
        {"EmptyString", [](TVELQORParam& p) { p.SetAsString(""); }, dtString, fsNone, 1, 0, {}},
        {"BlankString", [](TVELQORParam& p) { p.SetAsString("   "); }, dtString, fsNone, 4, 0, {}},
        {"TrailingBlanks", [](TVELQORParam& p) { p.SetAsString("ab  "); }, dtString, fsNone, 5, 1,
         Bytes("ab", 5)},
        {"FixedCharKeepsBlanks", setType(ftFixedChar, "ab  "), dtString, fsFixedChar, 5, 1, Bytes("ab  ", 5)},
        {"Guid", setType(ftGuid, "{g}"), dtString, fsGUID, 4, 1, Bytes("{g}", 4)},
        {"WideString", setType(ftWideString, "w"), dtString, fsNone, 2, 1, Bytes("w", 2)},
        {"String512", [=](TVELQORParam& p) { p.SetAsString(s512); }, dtString, fsNone, 513, 1,
         Bytes(s512, 513)},
        {"String513IsAMemo", [=](TVELQORParam& p) { p.SetAsString(s513); }, dtBlob, fsMemo, 8, 1, {}},
        {"SmallInt", [](TVELQORParam& p) { p.SetAsSmallInt(-2); }, dtSmallInt, fsNone, 2, 1, LE<int16_t>(-2)},
        {"Integer", [](TVELQORParam& p) { p.SetAsInteger(-70000); }, dtInteger, fsNone, 4, 1,
         LE<int32_t>(-70000)},
        {"AutoInc", setType(ftAutoInc, 9), dtInteger, fsAutoInc, 4, 1, LE<int32_t>(9)},
        {"Word", [](TVELQORParam& p) { p.SetAsWord(65535); }, dtWord, fsNone, 2, 1, LE<uint16_t>(65535)},
        {"Boolean", [](TVELQORParam& p) { p.SetAsBoolean(true); }, dtBoolean, fsNone, 2, 1, LE<int16_t>(1)},
        {"Float", [](TVELQORParam& p) { p.SetAsFloat(1.5); }, dtFloat, fsNone, 8, 1, LE<double>(1.5)},
        {"Currency", [](TVELQORParam& p) { p.SetAsCurrency(12345); }, dtFloat, fsMoney, 8, 1,
         LE<double>(1.2345)},
        {"BCD", [](TVELQORParam& p) { p.SetAsBCD(-1234567); }, dtBCD, fsNone, 34, 1, Bcd(-1234567)},
        {"Date", [](TVELQORParam& p) { p.SetAsDate(Date(2023, 1, 25)); }, dtDate, fsNone, 4, 1,
         LE<int32_t>(738545)},
        {"Time", [](TVELQORParam& p) { p.SetAsTime(0.5); }, dtTime, fsNone, 4, 1, LE<int32_t>(43200000)},
        {"DateTime", [](TVELQORParam& p) { p.SetAsDateTime(Date(2023, 1, 25) + 0.25); }, dtTimeStamp, fsNone,
         8, 1, LE<double>(738545.0 * 86400000 + 21600000)},
        {"LargeInt", [](TVELQORParam& p) { p.SetAsLargeInt(-(int64_t{1} << 40)); }, dtLargeInt, fsNone, 8, 1,
         LE<int64_t>(-(int64_t{1} << 40))},
        {"Bytes", setType(ftBytes, Variant::FromBytes({1, 2, 3})), dtBytes, fsNone, 3, 1, {1, 2, 3}},
        // The engine's variable bytes carry their length before them.
        {"VarBytes", setType(ftVarBytes, Variant::FromBytes({4})), dtVarBytes, fsNone, 3, 1, {1, 0, 4}},
        {"NullVarBytes", [](TVELQORParam& p) { p.SetDataType(ftVarBytes); }, dtVarBytes, fsNone, 2, 0, {}},
        {"NullBytesTakeOneByte", [](TVELQORParam& p) { p.SetDataType(ftBytes); }, dtBytes, fsNone, 1, 0, {}},
        {"Memo", [](TVELQORParam& p) { p.SetAsMemo("m"); }, dtBlob, fsMemo, 8, 1, {}},
        {"Blob", [](TVELQORParam& p) { p.SetAsBlob(std::string("\0b", 2)); }, dtBlob, fsNone, 8, 1, {}},
        {"Graphic", setType(ftGraphic, "g"), dtBlob, fsGraphic, 8, 1, {}},
        {"NullInteger", [](TVELQORParam& p) { p.SetDataType(ftInteger); }, dtInteger, fsNone, 4, 0, {}},
    };
}

// Puts all cases into one collection, so the slots are checked for their place in the buffer as
// well as their content, and then loads the result into a second collection.
TEST(ParamHandOver, EachTypeInTheEngineFormAndBackUnchanged) {
    const std::vector<THandOverCase> cases = HandOverCases();
    TVELQORParams params;
    for (const THandOverCase& c : cases)
        c.Set(*params.CreateParam(ftUnknown, c.Name));
    TParamHandOver handOver;
    // A wrong count must stop the test here, because the loops below index definitions and cases
    // side by side.
    ASSERT_EQ(params.BuildDefinitions(handOver), cases.size());
    const TStatementParameters built = handOver.Parameters();
    EXPECT_EQ(CheckStatementParameters(built), "");

    size_t offset = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const THandOverCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        const TFieldDefinition& d = *built.ParamDefinitions[i];
        EXPECT_EQ(d.FieldNum, i + 1);
        EXPECT_EQ(d.FieldName, c.Name);
        EXPECT_EQ(d.DataType, c.DataType);
        EXPECT_EQ(d.SubType, c.SubType);
        EXPECT_EQ(d.DataSize, c.DataSize);
        EXPECT_EQ(d.DataDecimals, c.DataType == dtBCD ? 4 : 0);
        // Slots follow one another without gaps, each taking its value size and the presence byte.
        // A string of size 4 at offset 0 puts the next slot at 5.
        EXPECT_EQ(d.Offset, offset);
        offset += d.DataSize + 1u;
        const uint8_t* slot = built.RecordBuffer + d.Offset;
        EXPECT_EQ(slot[0], c.Presence);
        // Bytes after a presence of 0 are not compared, nor are those of cases that list none.
        if (c.Presence == 1 && !c.Value.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(slot + 1, slot + 1 + c.Value.size()), c.Value);
        }
        if (c.DataType == dtBlob) {
            // A BLOB slot holds two 32-bit numbers after the presence byte: the length at 1 and,
            // at 5, the index of the content in `BlobValues`. The index is checked before it is
            // used.
            const int32_t index = GetLE<int32_t>(slot + 5);
            ASSERT_LT(size_t(index), built.BlobValues.size());
            EXPECT_EQ(std::string(built.BlobValues[index]), params[int32_t(i)]->AsBlob());
            EXPECT_EQ(GetLE<int32_t>(slot + 1), int32_t(params[int32_t(i)]->AsBlob().size()));
        }
    }
    // After the last slot the running offset must equal the buffer size, so no bytes are left over
    // at the end.
    EXPECT_EQ(built.RecordBufferSize, offset);

    // Read back: the same names, values and the types the engine types
    // stand for.
    TVELQORParams loaded;
    loaded.LoadFromDefinitions(built);
    ASSERT_EQ(loaded.Count(), params.Count());
    for (int32_t i = 0; i < params.Count(); ++i) {
        const TVELQORParam* from = params[i];
        const TVELQORParam* to = loaded[i];
        SCOPED_TRACE(from->Name());
        EXPECT_EQ(to->Name(), from->Name());
        // Empty and blank text is not null in the source but goes over with presence 0, so it
        // comes back as null.
        const bool blankText = IsStringFieldType(from->DataType()) && cases[size_t(i)].Presence == 0;
        EXPECT_EQ(to->IsNull(), from->IsNull() || blankText);
        // Null parameters end here; their type is not compared.
        if (to->IsNull()) continue;
        TFieldType expected = from->DataType();
        // Two types do not come back as they went: text over the length limit returns as a memo,
        // and wide text as plain text, because its slot is marked just like a plain string's.
        if (expected == ftString && from->AsString().size() > MaxParamStringLength) expected = ftMemo;
        if (expected == ftWideString) expected = ftString;
        EXPECT_EQ(to->DataType(), expected);
        if (from->DataType() == ftString) {
            // Plain text loses its trailing blanks on the way: in "ab  " the last other character
            // is at 1, so 2 characters are expected. Fixed-length text takes the other branch and
            // must come back with its blanks.
            EXPECT_EQ(to->AsString(), from->AsString().substr(0, from->AsString().find_last_not_of(' ') + 1));
        } else {
            EXPECT_EQ(to->Value(), from->Value());
        }
    }
}

// A query run again hands its parameters over through the hand-over of the
// last run: whatever each parameter held before (a long text, a blank one,
// another type, NULL), the reused hand-over must equal a fresh one.
TEST(ParamHandOver, AReusedHandOverEqualsAFreshOneWhateverTheValuesBefore) {
    const std::vector<THandOverCase> cases = HandOverCases();
    const size_t n = cases.size();
    TVELQORParams params;
    for (size_t i = 0; i < n; ++i)
        params.CreateParam(ftUnknown, "P" + std::to_string(i));
    TParamHandOver reused;
    // Over n rounds each parameter goes through all n cases, since the case index is (i + round) %
    // n. Parameter 0 takes case 0, then 1, then 2, so its slot in the reused hand-over changes
    // size and kind between rounds.
    for (size_t round = 0; round < n; ++round) {
        SCOPED_TRACE(round);
        // Each parameter takes the next case's type and value at each round.
        for (size_t i = 0; i < n; ++i) {
            TVELQORParam& p = *params[int32_t(i)];
            p.Clear();
            // A value sets the type only of a parameter without one, so the type left by the round
            // before has to go; otherwise a case that relies on its setter could keep the old
            // type.
            p.SetDataType(ftUnknown);
            cases[(i + round) % n].Set(p);
        }
        TParamHandOver fresh;
        ASSERT_EQ(params.BuildDefinitions(fresh), n);
        ASSERT_EQ(params.BuildDefinitions(reused), n);
        const TStatementParameters a = fresh.Parameters();
        const TStatementParameters b = reused.Parameters();
        // The sizes must agree before the buffers are compared, and a difference ends the test at
        // that round.
        ASSERT_EQ(b.RecordBufferSize, a.RecordBufferSize);
        EXPECT_EQ(std::vector<uint8_t>(b.RecordBuffer, b.RecordBuffer + b.RecordBufferSize),
                  std::vector<uint8_t>(a.RecordBuffer, a.RecordBuffer + a.RecordBufferSize));
        for (size_t i = 0; i < n; ++i) {
            const TFieldDefinition& x = *a.ParamDefinitions[i];
            const TFieldDefinition& y = *b.ParamDefinitions[i];
            EXPECT_EQ(std::tie(y.FieldNum, y.FieldName, y.DataType, y.SubType, y.DataSize, y.Offset),
                      std::tie(x.FieldNum, x.FieldName, x.DataType, x.SubType, x.DataSize, x.Offset))
                << i;
        }
        // Comparing as string views compares the characters, so the two hand-overs may keep their
        // BLOB contents at different addresses.
        EXPECT_EQ(std::vector<std::string_view>(b.BlobValues.begin(), b.BlobValues.end()),
                  std::vector<std::string_view>(a.BlobValues.begin(), a.BlobValues.end()));
    }
}

// Covers the smallest input, an empty collection, and then the two ways a parameter can lack an
// engine type.
TEST(ParamHandOver, NoParametersAndAParameterWithoutType) {
    TVELQORParams params;
    TParamHandOver handOver;
    EXPECT_EQ(params.BuildDefinitions(handOver), 0);
    EXPECT_EQ(handOver.Parameters().ParamCount, 0u);
    // With no parameters there is no record at all, so code that reads the buffer must look at the
    // count first.
    EXPECT_EQ(handOver.Parameters().RecordBuffer, nullptr);
    params.CreateParam(ftInteger, "a")->SetAsInteger(1);
    params.CreateParam(ftUnknown, "semtipo");
    EXPECT_EQ(ErrorOf([&] { params.BuildDefinitions(handOver); }),
              "No parameter type for parameter 'semtipo'");
    // A cursor has a type but no form in the engine, and it gives the same message as a missing
    // type. The integer set on item 1 on the next line gives that one a type, so the error moves
    // on to this parameter.
    params.CreateParam(ftCursor, "c")->SetName("semtipo2");
    params.Own(1)->SetAsInteger(2);
    EXPECT_EQ(ErrorOf([&] { params.BuildDefinitions(handOver); }),
              "No parameter type for parameter 'semtipo2'");
}

// The hand-over is bounded before it is built: the count, and offsets and
// sizes within the 16 bits of a field definition.
TEST(ParamHandOver, IsRefusedBeyondTheCountAndTheSixteenBitOffsets) {
    TComponent query;
    // The collections below belong to this component, which is why their messages start with
    // "Query1: ".
    query.SetName("Query1");
    TParamHandOver handOver;

    TVELQORParams many(&query);
    // Integers keep this part about the count alone: 1024 slots of 5 bytes take 5,120 bytes, far
    // below the size limit. One more parameter is then refused for the number alone.
    for (uint32_t i = 0; i < TStatementParameters::MaxParamCount; ++i)
        many.CreateParam(ftInteger, "p" + std::to_string(i))->SetAsInteger(int32_t(i));
    EXPECT_EQ(many.BuildDefinitions(handOver), TStatementParameters::MaxParamCount);
    EXPECT_EQ(CheckStatementParameters(handOver.Parameters()), "");
    many.CreateParam(ftInteger, "extra")->SetAsInteger(0);
    EXPECT_EQ(ErrorOf([&] { many.BuildDefinitions(handOver); }),
              "Query1: Too many parameters (1025): at most 1024 are allowed");

    // 127 texts of 512 characters end at byte 65,278; a 128th would end past 65,536.
    TVELQORParams wide(&query);
    for (int32_t i = 0; i < 127; ++i)
        wide.CreateParam(ftString, "t" + std::to_string(i))->SetAsString(std::string(512, 'a' + i % 26));
    EXPECT_EQ(wide.BuildDefinitions(handOver), 127);
    EXPECT_EQ(CheckStatementParameters(handOver.Parameters()), "");
    // Each text takes 512 characters, a zero byte and a presence byte, 514 in all, so the last of
    // the 127 starts at 64,764. A 128th raises the total to 128 x 514 = 65,792, the figure in the
    // message.
    EXPECT_EQ(handOver.Parameters().ParamDefinitions[126]->Offset, 126 * 514);
    wide.CreateParam(ftString, "last")->SetAsString(std::string(512, 'z'));
    EXPECT_EQ(ErrorOf([&] { wide.BuildDefinitions(handOver); }),
              "Query1: The parameter values need 65792 bytes: at most 65536 are allowed");

    TVELQORParams bytes(&query);
    // One value alone can exceed the limit: 70,000 bytes and the presence byte make 70,001.
    bytes.CreateParam(ftBytes, "b")->SetValue(Variant::FromBytes(std::vector<uint8_t>(70000, 1)));
    EXPECT_EQ(ErrorOf([&] { bytes.BuildDefinitions(handOver); }),
              "Query1: The parameter values need 70001 bytes: at most 65536 are allowed");
}

// Alters a valid hand-over after it is built, first by taking away the BLOB contents and then by
// shortening the buffer.
TEST(ParamHandOver, LoadingRefusesValuesOutsideTheBufferOrShortOfTheirTypeAndReadsMissingBlobsAsNull) {
    TVELQORParams params;
    params.CreateParam(ftInteger, "i")->SetAsInteger(3);
    params.CreateParam(ftMemo, "m")->SetAsMemo("texto");
    TParamHandOver handOver;
    params.BuildDefinitions(handOver);
    TStatementParameters built = handOver.Parameters();

    TVELQORParams loaded;
    // The memo's slot still says that a value is present, but its index now points to nothing, so
    // it loads as null while the integer is unaffected.
    built.BlobValues = {};
    loaded.LoadFromDefinitions(built);
    EXPECT_EQ(loaded.ParamByName("i")->AsInteger(), 3);
    EXPECT_TRUE(loaded.ParamByName("m")->IsNull());

    // The integer takes bytes 0 to 4 and the memo 5 to 13. A size of 8 cuts through the memo, so
    // the error names "m" and not "i".
    built.RecordBufferSize = 8;
    EXPECT_EQ(ErrorOf([&] { loaded.LoadFromDefinitions(built); }),
              "Parameter 'm' lies outside the parameter buffer");
}

// Uses one parameter throughout and changes its type between steps; each change also drops the
// value before it, so no result can come from an earlier step.
TEST(VELQORParam, NativeLayoutsAndTheirTwoErrors) {
    TComponent query;
    query.SetName("Query1");
    TVELQORParams params(&query);
    TVELQORParam* p = params.CreateParam(ftUnknown, "p");
    EXPECT_EQ(ErrorOf([&] { p->GetDataSize(); }), "Query1: Field 'p' is of an unknown type");
    p->SetDataType(ftCursor);
    EXPECT_EQ(ErrorOf([&] { p->GetDataSize(); }), "Query1: Field 'p' is of an unsupported type");
    // A time stamp type is refused as well, although `ftDateTime` has a layout.
    p->SetDataType(ftTimeStamp);
    EXPECT_EQ(ErrorOf([&] { p->GetDataSize(); }), "Query1: Field 'p' is of an unsupported type");

    p->SetDataType(ftCurrency);
    uint8_t buffer[8];
    // Times 10000 this is 20000.5, half way between two currency units, so truncation would give
    // 20000.
    PutDoubleLE(buffer, 2.00005);
    p->SetData(buffer, 8);
    EXPECT_EQ(p->AsCurrency(), 20001); // times 10000, rounded
    p->SetDataType(ftBCD);
    std::vector<uint8_t> bad = Bcd(5);
    // The digits no longer form a number, and `SetData` stores 0 in place of raising an error.
    bad[2] = 0xAB; // a digit above 9
    p->SetData(bad.data(), TBcdSize);
    EXPECT_EQ(p->AsCurrency(), 0);
    p->SetDataType(ftString);
    // The size covers all five bytes, so it is the zero byte that ends the text and "cd" is
    // dropped.
    p->SetData(reinterpret_cast<const uint8_t*>("ab\0cd"), 5);
    EXPECT_EQ(p->AsString(), "ab");
}

// NOTE and SHORT are both memos and differ in declared size, 600 and 10, on either side of the 512
// at which a memo field becomes `ftString`. NOTE is never filled, so it also supplies the null
// case.
TEST(VELQORParam, TakesTypeValueAndNameFromFieldsAndGivesValuesBack) {
    TMemoryDataSet table;
    table.FieldDefs().Add("ID", ftInteger, 0, false);
    table.FieldDefs().Add("CODE", ftFixedChar, 4, false);
    table.FieldDefs().Add("NOTE", ftMemo, 600, false);
    table.FieldDefs().Add("SHORT", ftMemo, 10, false);
    table.FieldDefs().Add("NAME", ftString, 20, false);
    table.Open();
    table.Append();
    table.FieldByName("ID")->SetAsInteger(5);
    table.FieldByName("CODE")->SetAsString("ab");
    table.FieldByName("SHORT")->SetAsString("curto");
    table.Post();

    TVELQORParams params;
    struct TCase {
        const char* Field;
        TFieldType Type;
        bool Null;
    };
    for (const TCase& c : {TCase{"ID", ftInteger, false}, TCase{"CODE", ftFixedChar, false},
                           TCase{"NOTE", ftString, true}, TCase{"SHORT", ftMemo, false}}) {
        SCOPED_TRACE(c.Field);
        TVELQORParam* p = params.AddParam();
        // The new parameter has no name while it takes type and value, so both are stored on
        // itself; the field's name comes last.
        p->AssignField(*table.FieldByName(c.Field));
        EXPECT_EQ(p->Name(), c.Field);
        EXPECT_EQ(p->DataType(), c.Type);
        EXPECT_EQ(p->IsNull(), c.Null);
        // Checked for the null field too, since taking a field's value binds the parameter even
        // when there is none.
        EXPECT_TRUE(p->Bound());
        if (!c.Null) {
            EXPECT_EQ(p->Value(), table.FieldByName(c.Field)->Value());
        }
    }

    table.Edit();
    // The lower-case name finds the parameter named "SHORT". The target is a field, so only the
    // value is passed on, from a memo into a string field; the record must be in edit mode for
    // that.
    params.ParamByName("short")->AssignTo(*table.FieldByName("NAME"));
    table.Post();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "curto");
    TParams plain;
    // A framework parameter takes the other overload, which passes name, type and binding along
    // with the value, so the unnamed new parameter ends up as "ID".
    params.ParamByName("id")->AssignTo(*plain.AddParam());
    EXPECT_EQ(plain.Items(0)->Name(), "ID");
    EXPECT_EQ(plain.Items(0)->AsInteger(), 5);
    EXPECT_EQ(plain.Items(0)->DataType(), ftInteger);
}

} // namespace
} // namespace velqor
