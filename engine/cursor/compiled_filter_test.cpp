// Compiled filters against the expression tree they come from: a table of
// conditions over a column of every kind the compile reads in place (and a
// few it leaves to the tree), with NULLs, texts that differ only in case or
// accent, and the filter options, under the byte order and a collation;
// then random conditions (VELQOR_COMPILED_FILTER_CASES, small by default).
// Each record's answer must be the tree's, and the cursor's count through
// the filter must be the number of records the tree passes.

#include "engine/cursor/compiled_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/filter_planning.h"
#include "engine/cursor/test_filter_world.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

using testing::EnvCount;
using testing::Field;
using testing::TableWorld;
using testing::TempFolder;

// Fills a table with seeded random records, turns condition texts into filters and compares three
// answers: the expression tree's, the compiled tests' and the filtered cursor's count. KindsTable
// lays out the columns, RandomRecord fills them from overlapping ranges, and SetUp joins the two
// before each test. Agrees then takes one condition through the whole comparison and reports
// whether the evaluator had no part in it. The fixed table checks that report condition by
// condition, the random run only as a share of its cases.
constexpr const char* TableName = "T_TIPOS";
constexpr int64_t kMsPerDay = 86400000;
constexpr int32_t kFirstDay = 738000; // late June 2021

// The values are the field numbers given to KindsTable and the numbers RandomRecord passes to
// PutField. The definitions there stand in the same order, so a new column needs its place in
// both.
enum TKindField : uint16_t {
    kTexto = 1,
    kOutro,
    kPequeno,
    kInteiro,
    kPalavra,
    kGrande,
    kReal,
    kValor,
    kDia,
    kHora,
    kMomento,
    kFlag,
    kBytes
};

TCursorCreateParams KindsTable(int32_t LocaleID) {
    TCursorCreateParams params;
    params.Table.LocaleID = LocaleID;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    TFieldDefinition valor = Field(kValor, "Valor", dtBCD, 10);
    valor.DataDecimals = 2;
    params.Table.FieldDefinitions = {Field(kTexto, "Texto", dtString, 7),
                                     Field(kOutro, "Outro", dtString, 7),
                                     Field(kPequeno, "Pequeno", dtSmallInt, 0),
                                     Field(kInteiro, "Inteiro", dtInteger, 0),
                                     Field(kPalavra, "Palavra", dtWord, 0),
                                     Field(kGrande, "Grande", dtLargeInt, 0),
                                     Field(kReal, "Real", dtFloat, 0),
                                     valor,
                                     Field(kDia, "Dia", dtDate, 0),
                                     Field(kHora, "Hora", dtTime, 0),
                                     Field(kMomento, "Momento", dtTimeStamp, 0),
                                     Field(kFlag, "Flag", dtBoolean, 0),
                                     Field(kBytes, "Bytes", dtBytes, 2)};
    return params;
}

// Small domains, so that values repeat, columns meet each other and
// constants meet the values; about one value in six is NULL.
std::vector<uint8_t> RandomRecord(TDataCursor& Cursor, std::mt19937& Random) {
    // Gives 0 to N - 1, so N must be above zero. The remainder yields the same numbers with every
    // standard library, which a std distribution does not promise.
    auto pick = [&](int32_t N) { return int32_t(Random() % uint32_t(N)); };
    TRecordLayout& layout = Cursor.Layout();
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    layout.InitRecord(record.data());
    uint8_t value[TBcdSize] = {};
    // Draws the NULL after the caller has drawn the value, so a NULL does not change how many
    // numbers a column takes. Clearing the shared buffer first keeps bytes of a longer earlier
    // value from following a shorter one.
    auto put = [&](uint16_t Number, const void* Bytes, size_t Size) {
        if (pick(6) == 0) return layout.PutField(Number, record.data(), nullptr);
        std::memset(value, 0, sizeof value);
        std::memcpy(value, Bytes, Size);
        layout.PutField(Number, record.data(), value);
    };
    // The two bytes above 0x7F come after all ASCII letters in byte order, while a collation may
    // place them among the letters. The count passed to pick below must follow the size of this
    // list.
    static const char* const texts[] = {"a",    "ab",   "abc", "B",  "Ab",     "AB",
                                        "\xE1", "\xC1", "b",   "ba", "abcdefg"};
    for (uint16_t number : {kTexto, kOutro}) {
        const char* text = texts[pick(11)];
        put(number, text, std::strlen(text) + 1);
    }
    // From -3 to 3, the range of Inteiro too, so that columns of different widths often hold equal
    // values.
    const int16_t small = int16_t(pick(7) - 3);
    put(kPequeno, &small, 2);
    const int32_t integer = pick(7) - 3;
    put(kInteiro, &integer, 4);
    // Never negative, so a negative Pequeno tests that the signed and the unsigned column are
    // compared by value and not by their 16 bits.
    const uint16_t word = uint16_t(pick(6));
    put(kPalavra, &word, 2);
    // One draw in eight lies beyond 32 bits. Cut to 32 bits, 5000000000 would read as 705032704,
    // so a comparison that narrows the column can give a different answer.
    const int64_t large = pick(8) == 0 ? 5000000000LL : pick(7) - 3;
    put(kGrande, &large, 8);
    // Halves from -2 to 2, which a double holds exactly, so equality with integers and with Valor
    // does not depend on rounding.
    const double real = double(pick(9) - 4) * 0.5;
    put(kReal, &real, 8);
    TBcd bcd{};
    // The amount is in ten-thousandths: a draw of 5 gives (125 - 100) * 100 = 2500, which is 0.25.
    // The nine draws run from -1.00 to 1.00 in quarters and meet Real at the halves.
    CurrencyToBCDValue(2, bcd, int64_t(pick(9) * 25 - 100) * 100);
    uint8_t bcdBytes[TBcdSize] = {};
    WriteBcd(bcd, bcdBytes);
    put(kValor, bcdBytes, TBcdSize);
    const int32_t day = kFirstDay + pick(4);
    put(kDia, &day, 4);
    // Midnight, one o'clock or two o'clock in milliseconds; the constant '01:00' meets the second
    // and '00:30' falls between the first two.
    const int32_t time = pick(3) * 3600000;
    put(kHora, &time, 4);
    // Milliseconds on the day count of Dia, plus nothing, half a day or a whole day. Day 738000 at
    // noon is 63763243200000, between the Dia values 738000 and 738001 times 86400000; at midnight
    // a Momento can equal a Dia. The sums are whole numbers below 2 to the 53rd, so the double
    // holds them exactly.
    const double moment = double(int64_t(kFirstDay + pick(4)) * kMsPerDay + pick(3) * 43200000);
    put(kMomento, &moment, 8);
    // Two bytes wide, because the compiled test reads a boolean as a 16-bit word.
    const uint16_t flag = uint16_t(pick(2));
    put(kFlag, &flag, 2);
    const uint8_t bytes[2] = {uint8_t(pick(2)), 7};
    put(kBytes, bytes, 2);
    return record;
}

// The order of the members matters: the cases fill them by position, so {false, true} turns
// partial matching off and {true, false} ignores case.
struct TOptions {
    bool CaseInsensitive = false;
    bool NoPartialMatch = false;
};

class CompiledFilterTest : public ::testing::TestWithParam<int32_t> {
  protected:
    void SetUp() override {
        // A system without the collation skips the test instead of failing it; the byte order,
        // locale 0, needs no such support.
        if (GetParam() != 0 && !IsValidLocaleID(GetParam())) GTEST_SKIP();
        world = std::make_unique<TableWorld>(folder.Path());
        testing::CreateTable(*world->directory, TableName, KindsTable(GetParam()));
        cursor = testing::NewCursor(*world->directory, TableName, true);
        cursor->OpenCursor();
        // A fixed seed for each locale gives the same records on every run, so a reported slot can
        // be found again.
        std::mt19937 random(7 + uint32_t(GetParam()));
        for (int32_t i = 0; i < 120; ++i) {
            std::vector<uint8_t> record = RandomRecord(*cursor, random);
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
    }

    // Compiles Text's filter tree and checks it against the tree on every
    // record, then the cursor's count through the activated filter. True
    // when the compile left nothing to the tree.
    bool Agrees(const std::string& Text, TOptions Options = {}) {
        SCOPED_TRACE(Text);
        int32_t handle = 0;
        // The two options go in with the text, so the tree already carries them and both
        // evaluations below start from the same nodes.
        cursor->AddFilter(nullptr, Text.c_str(), nullptr, true, nullptr, false, false,
                          Options.CaseInsensitive, Options.NoPartialMatch, handle);
        TExpToken* tree = cursor->FindFilter(handle).FilterTokens();
        TCompiledFilter compiled(tree, cursor->Layout(), cursor->Context().ExpressionEngine());
        TExpressionEvaluator evaluator(tree, cursor->Context().ExpressionEngine());
        const int32_t locale = cursor->Context().LocaleID;
        int32_t passing = 0;
        // Slots count from 1, and the last one in use is included.
        for (int32_t slot = 1; slot <= cursor->PhysicalRecordsUsed(); ++slot) {
            TRecord* record = nullptr;
            // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
            // function that returns bool.
            EXPECT_TRUE(cursor->GetDataRecord(slot, false, false, record));
            // Both calls get the same buffer, layout, callback and locale, which leaves the
            // compile as the only source of a difference. They must come before PutDataRecord,
            // while the record is still held.
            const bool expected = evaluator.IsTrue(record->Buffer(), &cursor->Layout(),
                                                   &TFilterPlanning::FilterFieldValue, locale);
            const bool actual = compiled.Passes(record->Buffer(), &cursor->Layout(),
                                                &TFilterPlanning::FilterFieldValue, locale);
            cursor->PutDataRecord(record);
            EXPECT_EQ(actual, expected) << Text << " on record " << slot;
            // Counts the tree's answers, not the compiled ones, so the cursor's count below is
            // checked against an independent number.
            passing += expected ? 1 : 0;
        }
        cursor->ActivateFilter(handle);
        EXPECT_EQ(cursor->RecordCount(), passing) << Text;
        cursor->DropFilter(handle);
        return compiled.Complete();
    }

    // Members are destroyed in reverse order: the cursor goes before the world whose directory it
    // was made from, and the folder goes last.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
    std::unique_ptr<TDataCursor> cursor;
};

struct TConditionCase {
    const char* Text;
    // Compared in both directions: a condition that falls back to the tree where true stands here
    // fails the test even if all its answers are right.
    bool Compiled; // nothing left to the tree
    TOptions Options = {};
};

TEST_P(CompiledFilterTest, ConditionsOverEveryKindAgreeWithTheTree) {
    // Compile itself knows only NOT, AND, OR and comparisons, so true for a bare Flag, IS NULL or
    // LIKE also expects the tree to hold them as comparisons. One tree operand is enough for
    // false: in Inteiro > 0 OR Inteiro IN (-3, -2), the value -3 fails the compiled half and only
    // then reaches the evaluator.
    const TConditionCase cases[] = {
        // Texts: NULL rules for = and <> only, the locale's order, prefixes
        // and case options.
        {"Texto = 'ab'", true},
        {"Texto <> 'ab'", true},
        {"Texto < 'b'", true},
        {"Texto >= 'Ab'", true},
        {"Texto > 'a'", true},
        {"Texto = '\xE1'", true},
        {"Texto IS NULL", true},
        {"Texto IS NOT NULL", true},
        {"Texto = Outro", true},
        {"Texto <> Outro", true},
        {"Texto < Outro", true},
        {"Outro >= Texto", true},
        {"Texto LIKE 'ab%'", true},
        {"Texto NOT LIKE 'a%'", true},
        {"Texto LIKE '%'", true},
        {"Texto = 'ab*'", true},
        {"Texto <> 'A*'", true},
        {"Texto = 'ab*'", true, {false, true}},
        {"Texto = 'AB'", true, {true, false}},
        {"Texto <> 'a*'", true, {true, false}},
        {"Texto < 'B'", true, {true, false}},
        {"Texto LIKE '%b'", false},
        {"Texto LIKE 'a_'", false},
        {"UPPER(Texto) = 'AB'", false},
        // Integers of every width, against each other and other numbers.
        {"Pequeno < 1", true},
        {"Pequeno = Inteiro", true},
        {"Inteiro >= Pequeno", true},
        {"Palavra > 2", true},
        {"Palavra <> Pequeno", true},
        {"Grande > 3", true},
        {"Grande = Inteiro", true},
        {"Inteiro < 2.5", true},
        {"Inteiro IS NULL", true},
        {"Real > 0", true},
        {"Real = Inteiro", true},
        {"Real <= Valor", true},
        {"Valor >= 0.25", true},
        {"Valor < Inteiro", true},
        {"Valor = Real", true},
        {"Grande >= Valor", true},
        // Dates, times and timestamps.
        {"Dia = '2021-06-27'", true},
        {"Dia >= '2021-06-27'", true},
        {"Hora > '00:30'", true},
        {"Hora = Hora", true},
        {"Momento > Dia", true},
        {"Dia <= Momento", true},
        {"Momento < '2021-06-27 12:00'", true},
        {"Momento IS NOT NULL", true},
        // Booleans: = and <> only.
        {"Flag = TRUE", true},
        {"Flag <> FALSE", true},
        {"Flag", true},
        {"NOT Flag", true},
        // What stays with the tree, alone and inside compiled operators.
        {"Bytes IS NULL", false},
        {"Inteiro IN (1, 2)", false},
        {"Inteiro BETWEEN 0 AND 2", false},
        {"Inteiro + 1 > Pequeno", false},
        {"Flag AND Inteiro > 0", true},
        {"Inteiro > 0 OR Inteiro IN (-3, -2)", false},
        {"NOT (Texto LIKE '%b' AND Real > 0)", false},
        // Operators over compiled comparisons.
        {"Inteiro > 0 AND Texto = 'ab'", true},
        {"Inteiro > 0 OR Texto IS NULL", true},
        {"NOT (Inteiro > 0 AND Real < 1)", true},
        {"NOT (Texto = Outro) OR (Dia > '2021-06-27' AND Valor <> 0)", true},
        {"(Pequeno > 0 OR Palavra < 2) AND (Grande <> 0 OR Flag = TRUE) AND NOT Hora IS NULL", true},
    };
    for (const TConditionCase& c : cases)
        EXPECT_EQ(Agrees(c.Text, c.Options), c.Compiled) << c.Text;
}

// Random conditions over the same table: comparisons of columns with
// constants and with each other, IS NULL, LIKE prefixes and partial
// matches, under NOT, AND and OR, with the filter options drawn too.
std::string RandomCondition(std::mt19937& Random, int32_t Depth) {
    auto pick = [&](int32_t N) { return int32_t(Random() % uint32_t(N)); };
    // Depth falls by one at each operator, so the recursion ends at 0 at the latest. A start of 3
    // allows three levels of operators and at most eight comparisons.
    if (Depth > 0 && pick(3) == 0) {
        const std::string left = RandomCondition(Random, Depth - 1);
        switch (pick(3)) {
        case 0:
            return "NOT (" + left + ")";
        case 1:
            return "(" + left + ") AND (" + RandomCondition(Random, Depth - 1) + ")";
        default:
            return "(" + left + ") OR (" + RandomCondition(Random, Depth - 1) + ")";
        }
    }
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    // 'c' equals no stored text, and NULL tests the untyped operand. Ordering reads a NULL column
    // as empty, so a NULL Texto passes Texto < 'a' but takes the NULL rule under = and <>. Each
    // list's length is repeated in its pick call: too small a number leaves entries undrawn, too
    // large a one reads past the end.
    static const char* const texts[] = {"'a'", "'ab'", "'B'", "'abc'", "'Ab'", "'\xE1'", "'c'", "''", "NULL"};
    static const char* const numbers[] = {"Pequeno", "Inteiro", "Palavra", "Grande", "Real", "Valor"};
    static const char* const numberConstants[] = {"0",    "1",    "-2",         "2.5",
                                                  "0.25", "-1.5", "5000000000", "NULL"};
    static const char* const moments[] = {"Dia", "Momento"};
    static const char* const momentConstants[] = {"'2021-06-26'", "'2021-06-27'", "'2021-06-27 12:00'",
                                                  "NULL"};
    const std::string op = ops[pick(6)];
    const std::string text = pick(2) ? "Texto" : "Outro";
    switch (pick(10)) {
    case 0:
        return text + " " + op + " " + texts[pick(9)];
    case 1:
        return "Texto " + op + " Outro";
    case 2:
        // Only prefix patterns: a leading % or an underscore stays with the tree and would lower
        // the share of complete compiles.
        return text + (pick(2) ? " LIKE " : " NOT LIKE ") + (pick(2) ? "'a%'" : "'Ab%'");
    case 3:
        return text + (pick(2) ? " = " : " <> ") + (pick(2) ? "'ab*'" : "'A*'");
    case 4:
        return std::string(numbers[pick(6)]) + " " + op + " " + numberConstants[pick(8)];
    case 5:
        // The pair decides the arithmetic: Real makes it floating point, Valor without Real makes
        // it currency, and the rest compare as 64-bit integers. A column may also meet itself.
        return std::string(numbers[pick(6)]) + " " + op + " " + numbers[pick(6)];
    case 6: {
        // A date column takes only dates; a timestamp takes either.
        const int32_t column = pick(2);
        const char* constant = momentConstants[pick(4)];
        // Only the noon constant holds a colon, so Dia gets the first date in its place.
        if (column == 0 && std::strchr(constant, ':') != nullptr) constant = momentConstants[0];
        return std::string(moments[column]) + " " + op + " " + (pick(2) ? constant : moments[pick(2)]);
    }
    case 7:
        // The compile admits no ordering of booleans, so the drawn operator is not used here.
        return std::string("Flag ") + (pick(2) ? "= " : "<> ") + (pick(2) ? "TRUE" : "FALSE");
    case 8: {
        // Bytes is left out because even its IS NULL stays with the tree.
        static const char* const columns[] = {"Texto", "Inteiro", "Real", "Valor", "Dia", "Hora", "Flag"};
        return std::string(columns[pick(7)]) + (pick(2) ? " IS NULL" : " IS NOT NULL");
    }
    default:
        return std::string("Hora ") + op + (pick(2) ? " '01:00'" : " Hora");
    }
}

TEST_P(CompiledFilterTest, RandomConditionsAgreeWithTheTree) {
    const int32_t cases = EnvCount("VELQOR_COMPILED_FILTER_CASES", 150);
    std::mt19937 random(91 + uint32_t(GetParam()));
    // With the default 150 cases the bound is 135, so at least 136 must compile completely. The
    // comparison is strict, so a count of 0 cases fails.
    int32_t complete = 0;
    for (int32_t i = 0; i < cases; ++i) {
        const std::string text = RandomCondition(random, 3);
        // Case is ignored in about one condition of three and partial matching is off in one of
        // four, independently of each other.
        const TOptions options{random() % 3 == 0, random() % 4 == 0};
        complete += Agrees(text, options) ? 1 : 0;
        // Stops at the first failing condition, including failures recorded inside Agrees, and
        // names it, so that it can be added to the fixed table.
        if (::testing::Test::HasFailure()) FAIL() << "first disagreement: " << text;
    }
    // The compile must serve nearly all of them itself.
    EXPECT_GT(complete, cases * 9 / 10);
}

// 0 is the byte order and 1046 the Windows locale number for Brazilian Portuguese. A third locale
// needs its own name here, since test names must not repeat.
INSTANTIATE_TEST_SUITE_P(Locales, CompiledFilterTest, ::testing::Values(0, 1046),
                         [](const auto& Info) { return Info.param == 0 ? "Bytes" : "Brazil"; });

} // namespace
} // namespace velqor
