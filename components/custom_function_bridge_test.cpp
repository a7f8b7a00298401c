// Parameters and custom functions against the real engine in a temporary
// folder: values of every type inserted through a hand-over and stored
// unchanged, and SQL calling functions of the engine instance.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/custom_function_bridge.h"
#include "components/param_hand_over.h"
#include "components/test_components.h"
#include "components/velqor_params.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bcd.h"
#include "engine/support/calendar.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;

// A date that does not encode fails the running test but does not stop it; the value is then
// whatever TryEncodeDate left, starting from 0.
TDateTime Date(int32_t Year, int32_t Month, int32_t Day) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDate(Year, Month, Day, value));
    return value;
}

// Gives the tests a database in the fixture's temporary folder and a way to run SQL on it.
// Functions have to be declared before Connect, since the instance refuses changes to them once
// the engine is active.
class EngineFunctionsTest : public testing::ComponentsTest {
  protected:
    // Each test calls this itself, at the point where its functions are in place, because opening
    // the database makes the engine active.
    void Connect() {
        database = std::make_unique<TVELQORDatabase>();
        database->SetDatabaseName("Frota");
        database->SetDirectory(folder.Path());
        database->Open();
    }

    // Runs one statement; a SELECT's rows as their raw field values (an
    // empty vector for NULL).
    std::vector<std::vector<std::vector<uint8_t>>> Run(const std::string& SQL,
                                                       const TVELQORParams* Params = nullptr) {
        TQueryStatement statement(*database->Handle());
        statement.PrepareStatement(SQL, 1, 1);
        // The hand-over owns the definitions and the record that the statement reads, so it is
        // declared outside the if and lives until the rows are read. Without Params it is passed
        // on empty.
        TParamHandOver handOver;
        if (Params != nullptr) Params->BuildDefinitions(handOver);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, handOver.Parameters(), false, plan, false, false, false);
        std::vector<std::vector<std::vector<uint8_t>>> rows;
        // A statement without a result set answers no rows, so indexing the answer with [0][0] is
        // valid just for a SELECT that found a row.
        if (result == nullptr) return rows;
        std::vector<uint8_t> record(result->RecordSize());
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            rows.emplace_back();
            // The engine counts fields from 1 and the row vector from 0, so row[0] holds field 1.
            for (uint16_t i = 1; i <= result->FieldCount(); ++i) {
                const TFieldDefinition& field = result->Layout().GetFieldDefinitionByPos(i);
                // GetField gets 8 bytes more than the field's DataSize. They are cut off again
                // below, so that comparisons see the value's bytes alone.
                std::vector<uint8_t> value(field.DataSize + 8u, 0);
                bool blank = false;
                result->Layout().GetField(i, record.data(), value.data(), blank);
                // An empty vector marks NULL. An empty text is still told apart from it, as it
                // keeps the DataSize bytes of its field.
                if (blank)
                    value.clear();
                else
                    value.resize(field.DataSize);
                rows.back().push_back(value);
            }
        }
        return rows;
    }

    // The length is bounded by the vector's size, so a value that fills its field without a zero
    // byte is not read past its end.
    std::string Text(const std::vector<uint8_t>& Value) {
        return std::string(reinterpret_cast<const char*>(Value.data()),
                           strnlen(reinterpret_cast<const char*>(Value.data()), Value.size()));
    }

    std::unique_ptr<TVELQORDatabase> database;
};

// Sends one value per column type through the hand-over, then checks it in two ways: by the raw
// bytes of the stored row and by comparisons made in the engine.
TEST_F(EngineFunctionsTest, ParametersOfEveryStoredTypeReachTheTableUnchanged) {
    Connect();
    Run("create table t (s varchar(20), f char(4), i int, si smallint, w word, b boolean, d float, m money, "
        "n decimal(10, 4), dt date, tm time, ts timestamp, li largeint, by bytes(3), vb varbytes(3), mo "
        "memo)");
    // The question marks are filled by position, so the sixteen parameters are created in the
    // order of the table's columns. Their names serve the lookup by ParamByName further down.
    TVELQORParams params;
    // The two trailing blanks are expected to be gone from the varchar column, while the char(4)
    // value "ab  " below must keep its own. The escape \xD3 ends before the l, which is no hex
    // digit.
    params.CreateParam(ftUnknown, "s")->SetAsString("Troca de \xD3leo  ");
    params.CreateParam(ftFixedChar, "f")->SetValue("ab  ");
    params.CreateParam(ftUnknown, "i")->SetAsInteger(-123456);
    params.CreateParam(ftUnknown, "si")->SetAsSmallInt(-7);
    params.CreateParam(ftUnknown, "w")->SetAsWord(65000);
    params.CreateParam(ftUnknown, "b")->SetAsBoolean(true);
    params.CreateParam(ftUnknown, "d")->SetAsFloat(-2.5e10);
    params.CreateParam(ftUnknown, "m")->SetAsCurrency(1234567);
    params.CreateParam(ftUnknown, "n")->SetAsBCD(-98765);
    params.CreateParam(ftUnknown, "dt")->SetAsDate(Date(2023, 1, 25));
    // A time is the fraction of a day, so 0.75 is 18:00.
    params.CreateParam(ftUnknown, "tm")->SetAsTime(0.75);
    params.CreateParam(ftUnknown, "ts")->SetAsDateTime(Date(2023, 1, 25) + 0.5);
    // 2 to the power of 50 does not fit in 32 bits, so a value cut down on the way would show.
    params.CreateParam(ftUnknown, "li")->SetAsLargeInt(int64_t{1} << 50);
    params.CreateParam(ftBytes, "by")->SetValue(Variant::FromBytes({1, 0, 3}));
    // One byte for a column of up to three covers a value shorter than its field.
    params.CreateParam(ftVarBytes, "vb")->SetValue(Variant::FromBytes({9}));
    params.CreateParam(ftUnknown, "mo")->SetAsMemo(std::string(700, 'm'));
    Run("insert into t values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", &params);

    const auto rows = Run("select * from t");
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(Text(row[0]), "Troca de \xD3leo");
    EXPECT_EQ(Text(row[1]), "ab  ");
    // The fixed-size values are the bytes the hand-over carried.
    TParamHandOver handOver;
    params.BuildDefinitions(handOver);
    // Positions 2 to 12 run from i to li. The texts before them and the byte and memo columns
    // after them are checked separately.
    for (size_t i = 2; i <= 12; ++i) {
        const TFieldDefinition& d = handOver.Definitions[i];
        SCOPED_TRACE(d.FieldName);
        // The value follows one byte after the field's Offset, the same layout
        // CustomFunctionBridge counts on when it works out the record size.
        const uint8_t* value = handOver.RecordBuffer.data() + d.Offset + 1;
        EXPECT_EQ(row[i], std::vector<uint8_t>(value, value + d.DataSize));
    }
    // Counting from day 1 = 0001-01-01, 2023-01-25 is day 738545.
    EXPECT_EQ(GetLE<int32_t>(row[9].data()), 738545);
    // The zero in the middle shows that the bytes are stored by length and not cut off like a
    // text.
    EXPECT_EQ(std::vector<uint8_t>(row[13].begin(), row[13].begin() + 3), (std::vector<uint8_t>{1, 0, 3}));
    // Each value also finds its row when compared in the engine, and a
    // changed one does not.
    const std::string match =
        "select count(*) from t where s = ? and f = ? and i = ? and si = ? and w = ? and "
        "b = ? and d = ? and m = ? and n = ? and dt = ? and tm = ? and ts = ? and li = ?";
    // The table has one row, so this is the raw form of the count 1, and matches are compared with
    // it without decoding the type of count(*).
    const auto one = Run("select count(*) from t")[0][0];
    // The condition uses the first thirteen of the sixteen parameters. The byte and memo ones at
    // the end have no question mark here.
    EXPECT_EQ(Run(match, &params)[0][0], one);
    // Moves the timestamp from 12:00 to 06:00 of the same day and leaves the other values alone,
    // so a lost match is due to the time part.
    params.ParamByName("ts")->SetAsDateTime(Date(2023, 1, 25) + 0.25);
    EXPECT_NE(Run(match, &params)[0][0], one);
    // Checks that the memo arrived as a value, not what its 700 characters are.
    EXPECT_EQ(Run("select count(*) from t where mo is not null")[0][0], Run("select count(*) from t")[0][0]);
}

// --- Custom functions ---

// TEXT600(): a text of 600 characters; TWELVE() (a text function): the
// integer 12; NOTHING(k): null; DAY2023(): the date 2023-01-25; LONGINT(): a
// 700-character text from an integer function; TWICE(k): 2k.
void DeclareFunctions(TVELQOREngineInstance& Instance) {
    // Declares the functions and installs one handler for all of them. It has to run before the
    // engine becomes active.
    TVELQORFunctions& functions = Instance.Functions();
    functions.CreateFunction(ftString, "TEXT600");
    functions.CreateFunction(ftString, "TWELVE");
    functions.CreateFunction(ftInteger, "NOTHING")->Params().CreateFunctionParam(ftInteger);
    functions.CreateFunction(ftDate, "DAY2023");
    functions.CreateFunction(ftInteger, "LONGINT");
    functions.CreateFunction(ftInteger, "TWICE")->Params().CreateFunctionParam(ftInteger);
    // The handler picks the function by its name in capitals, as declared, although the SQL in the
    // tests writes the calls in small letters. A name that matches none of the lines leaves Result
    // unassigned, which gives NULL.
    Instance.SetOnCustomFunction(
        [](TVELQOREngineInstance*, const std::string& Name, TVELQORParams& Params, Variant& Result) {
            if (Name == "TEXT600") Result = std::string(600, 't');
            // The integer answers a function declared as ftString, so the bridge has to convert it
            // to the text "12".
            if (Name == "TWELVE") Result = int32_t{12};
            if (Name == "NOTHING") Result = Variant::Null();
            if (Name == "DAY2023") Result = Variant::FromDateTime(Date(2023, 1, 25));
            if (Name == "LONGINT") Result = std::string(700, '9');
            if (Name == "TWICE")
                Result = Params[0]->IsNull() ? Variant::Null() : Variant(2 * Params[0]->AsInteger());
        });
}

// Follows results from the handler through the bridge into SQL rows, then calls the hook directly
// to see the exact size and bytes.
TEST_F(EngineFunctionsTest, FunctionsAnswerInSqlWithResultsSizedToTheirValues) {
    DeclareFunctions(Instance());
    Connect();
    Run("create table t (k int, d date)");
    TVELQORParams params;
    params.CreateParam(ftUnknown, "k")->SetAsInteger(21);
    params.CreateParam(ftUnknown, "d")->SetAsDate(Date(2023, 1, 25));
    Run("insert into t values (?, ?)", &params);

    // The stored k is 21, and the integer result comes back as four little-endian bytes holding
    // 42.
    EXPECT_EQ(GetLE<int32_t>(Run("select twice(k) from t")[0][0].data()), 42);
    EXPECT_EQ(Text(Run("select twelve() from t")[0][0]), "12");
    EXPECT_TRUE(Run("select nothing(k) from t")[0][0].empty());
    // The date is the engine's own day number: the stored date matches it.
    EXPECT_EQ(Run("select k from t where d = day2023()").size(), 1u);
    // Comparing the raw bytes shows that the function's date and the stored date have the same
    // form, not just that they compare as equal.
    EXPECT_EQ(Run("select day2023() from t")[0][0], Run("select d from t")[0][0]);
    // A text that does not convert to the integer result gives NULL.
    EXPECT_TRUE(Run("select longint() from t")[0][0].empty());
    // Just the start of the text is checked in the row; its full length is checked through the
    // hook below.
    EXPECT_EQ(Text(Run("select text600() from t")[0][0]).substr(0, 3), "ttt");

    // The engine's hook now leads to the bridge: the whole text with its zero byte.
    int32_t size = 0;
    std::vector<uint8_t> result;
    // With a parameter count of 0 the bridge does not touch the definitions, so null pointers will
    // do for them and for the record.
    Instance().Handle().Hooks().CustomFunction("TEXT600", 0, nullptr, nullptr, dtString, fsNone, size,
                                               result);
    // 600 characters and the zero byte make 601.
    EXPECT_EQ(size, 601);
    ASSERT_EQ(result.size(), 601u);
    EXPECT_EQ(result[599], 't');
    EXPECT_EQ(result[600], 0);

    // Functions change only while the engine is inactive.
    EXPECT_EQ(DatabaseErrorOf([&] { Instance().Functions().CreateFunction(ftInteger, "MORE"); }),
              "Cannot perform this operation when the engine is active");
    // The lookup ignores case: "twice" finds the function declared as TWICE.
    TVELQORFunction* twice = Instance().Functions().FindFunction("twice");
    ASSERT_NE(twice, nullptr);
    twice->SetName("TWICE"); // its own name: nothing changes, nothing is asked
    EXPECT_EQ(DatabaseErrorOf([&] { twice->SetName("THRICE"); }),
              "Cannot perform this operation when the engine is active");
}

// The functions stay declared, so the SQL still finds twice, but with no handler the column is
// NULL and not an error.
TEST_F(EngineFunctionsTest, WithoutAHandlerTheEngineCallsNoFunction) {
    DeclareFunctions(Instance());
    Instance().SetOnCustomFunction(nullptr);
    Connect();
    Run("create table t (k int)");
    Run("insert into t values (1)");
    EXPECT_TRUE(Run("select twice(k) from t")[0][0].empty());
}

// One result to write and the bytes it should become. Empty Expected bytes also mean that the
// reported size must be 0.
struct TResultCase {
    const char* Name;
    Variant Result;
    uint8_t DataType, SubType;
    std::vector<uint8_t> Expected; // empty: no value
};

// A string_view carries its length, so zero bytes inside the text are copied as well, which the
// BLOB case with "\1\0\2" relies on.
std::vector<uint8_t> Of(std::string_view Text, bool Zero) {
    std::vector<uint8_t> bytes(Text.begin(), Text.end());
    if (Zero) bytes.push_back(0);
    return bytes;
}

// The width comes from T, so the callers name the type: LE<int16_t>(1) is the bytes 1, 0, while
// LE<int32_t>(1) would be four bytes. Doubles need their own writer.
template <typename T> std::vector<uint8_t> LE(T Value) {
    std::vector<uint8_t> bytes(sizeof(T));
    if constexpr (std::is_same_v<T, double>)
        PutDoubleLE(bytes.data(), Value);
    else
        PutLE<T>(bytes.data(), Value);
    return bytes;
}

// Calls WriteCustomFunctionResult without an engine, with values that keep their type, values that
// convert and values that give nothing.
TEST(CustomFunctionResult, IsWrittenInTheResultTypeSizedToTheValue) {
    TBcd bcd;
    // Builds the expected BCD bytes with the same four decimals the bridge uses for a currency
    // value.
    CurrencyToBCDValue(4, bcd, 15000);
    std::vector<uint8_t> bcdBytes(TBcdSize);
    WriteBcd(bcd, bcdBytes.data());
    // The factor 738545.0 makes the timestamp a floating-point product; as 32-bit integers, 738545
    // x 86400000 would overflow. The memo and the plain BLOB differ in the zero byte: 1000
    // characters become 1001 bytes as a memo, while the three BLOB bytes stay three.
    const std::vector<TResultCase> cases = {
        {"Text600", std::string(600, 'a'), dtString, fsNone, Of(std::string(600, 'a'), true)},
        {"IntegerAsText", int32_t{12}, dtString, fsNone, Of("12", true)},
        {"Null", Variant::Null(), dtInteger, fsNone, {}},
        {"Unassigned", Variant(), dtString, fsNone, {}},
        {"Integer", int32_t{-5}, dtInteger, fsNone, LE<int32_t>(-5)},
        {"TextToInteger", "77", dtInteger, fsNone, LE<int32_t>(77)},
        {"LongTextToInteger", std::string(700, 'x'), dtInteger, fsNone, {}},
        {"DateAsDate", Variant::FromDateTime(Date(2023, 1, 25)), dtDate, fsNone, LE<int32_t>(738545)},
        {"DateAsTimeStamp", Variant::FromDateTime(Date(2023, 1, 25) + 0.5), dtTimeStamp, fsNone,
         LE<double>(738545.0 * 86400000 + 43200000)},
        {"CurrencyAsBCD", Variant::FromCurrency(15000), dtBCD, fsNone, bcdBytes},
        {"BooleanAsBoolean", true, dtBoolean, fsNone, LE<int16_t>(1)},
        {"DoubleAsFloat", 2.5, dtFloat, fsNone, LE<double>(2.5)},
        {"LargeIntAsLargeInt", int64_t{1} << 40, dtLargeInt, fsNone, LE<int64_t>(int64_t{1} << 40)},
        {"MemoIsWholeWithItsZero", std::string(1000, 'm'), dtBlob, fsMemo, Of(std::string(1000, 'm'), true)},
        {"BlobIsWhole", std::string("\1\0\2", 3), dtBlob, fsNone, Of(std::string("\1\0\2", 3), false)},
        {"BlobOfANumberGivesNothing", int32_t{1}, dtBlob, fsNone, {}},
        {"ArrayGivesNothing", VarArrayOf({1, 2}), dtInteger, fsNone, {}},
    };
    for (const TResultCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int32_t size = -1;
        // The size of -1 and the three 0xEE bytes are leftovers that must be gone afterwards, also
        // in the cases that give no value.
        std::vector<uint8_t> buffer(3, 0xEE);
        WriteCustomFunctionResult(c.Result, c.DataType, c.SubType, size, buffer);
        EXPECT_EQ(buffer, c.Expected);
        EXPECT_EQ(size, int32_t(c.Expected.size()));
    }
}

// Checks how the function list is turned into engine definitions: the mapping of types, names
// shared by two functions, the limits on names and parameters, and the errors for types the engine
// lacks.
TEST(VELQORFunctions, DefinitionsCarryTheEngineTypesAndAreBounded) {
    TVELQORFunctions functions;
    TVELQORFunction* memo = functions.CreateFunction(ftMemo, "Notas");
    memo->Params().CreateFunctionParam(ftString);
    memo->Params().CreateFunctionParam(ftCurrency);
    // The name of 130 characters is longer than a definition holds, and slots[1] below expects it
    // cut to MaxNameLength.
    functions.CreateFunction(ftDateTime, std::string(130, 'N'));
    // A second function of a name shows and writes the first one's name
    // and type.
    TVELQORFunction* again = functions.CreateFunction(ftMemo, "NOTAS");
    // The third item answers the first function, because both have the same name when case is
    // ignored.
    EXPECT_EQ(functions.Items(2), memo);
    EXPECT_EQ(again->Name(), "Notas");
    // Set through the second function, the type changes on the first one.
    again->SetResultType(ftBlob);
    EXPECT_EQ(memo->ResultType(), ftBlob);
    // Back to ftMemo, as the definitions checked below expect dtBlob with the subtype fsMemo.
    again->SetResultType(ftMemo);

    TFunctionDefinitionSlots slots(kMaxFunctionDefinitions);
    // The count is 3 and not 2: a function that shares a name still takes a slot of its own,
    // filled with the first one's name.
    ASSERT_EQ(functions.BuildFunctionDefinitions(slots), 3);
    EXPECT_EQ(slots[0]->FunctionName, "Notas");
    EXPECT_EQ(slots[0]->ResultType, dtBlob);
    EXPECT_EQ(slots[0]->ResultSubType, fsMemo);
    EXPECT_EQ(slots[0]->ParamCount, 2);
    // Parameters count from 0, so 1 is the ftCurrency one, which the engine knows as a float with
    // the money subtype.
    EXPECT_EQ(slots[0]->ParamDataType(1), dtFloat);
    EXPECT_EQ(slots[0]->ParamSubType(1), fsMoney);
    EXPECT_EQ(slots[1]->FunctionName.size(), TFunctionDefinition::MaxNameLength);
    EXPECT_EQ(slots[1]->ResultType, dtTimeStamp);
    EXPECT_EQ(slots[2]->FunctionName, "Notas");

    TVELQORFunctions copy;
    copy.Assign(functions);
    EXPECT_TRUE(copy.IsEqual(functions));
    // The copy is searched without regard to case and has its parameters too.
    EXPECT_EQ(copy.FunctionByName("notas")->Params().Count(), 2);
    // FunctionByName raises an error for an unknown name, where FindFunction is the one to use for
    // a plain lookup.
    EXPECT_EQ(DatabaseErrorOf([&] { copy.FunctionByName("outra"); }), "Function 'outra' not found");

    TVELQORFunctions bad;
    bad.CreateFunction(ftUnknown, "SEMTIPO");
    EXPECT_EQ(DatabaseErrorOf([&] { bad.BuildFunctionDefinitions(slots); }),
              "No function result type for function 'SEMTIPO'");
    // With the result type mended, the next build gets as far as the parameters and stops at
    // ftVariant, which has no engine type.
    bad.Items(0)->SetResultType(ftInteger);
    bad.Items(0)->Params().CreateFunctionParam(ftVariant);
    EXPECT_EQ(DatabaseErrorOf([&] { bad.BuildFunctionDefinitions(slots); }),
              "Function parameter data type missing for function 'SEMTIPO'");

    // The definition has room for the types of 64 parameters.
    TVELQORFunctions wide;
    TVELQORFunction* many = wide.CreateFunction(ftInteger, "MUITOS");
    // Fills the definition to its limit of 64, so the last parameter has index 63.
    for (size_t i = 0; i < TFunctionDefinition::MaxParams; ++i)
        many->Params().CreateFunctionParam(ftInteger);
    EXPECT_EQ(wide.BuildFunctionDefinitions(slots), 1);
    EXPECT_EQ(slots[0]->ParamDataType(63), dtInteger);
    // The list itself takes a 65th parameter without complaint; the limit is enforced when the
    // definitions are built.
    many->Params().CreateFunctionParam(ftInteger);
    EXPECT_EQ(DatabaseErrorOf([&] { wide.BuildFunctionDefinitions(slots); }),
              "Function 'MUITOS' has 65 parameters: at most 64 are allowed");
}

} // namespace
} // namespace velqor
