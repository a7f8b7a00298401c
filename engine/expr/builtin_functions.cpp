/*
 * Keeps a compile-time table of function rows and answers two lookups on it, by operator and by
 * upper-case name. Both go through one index, which is built on the first lookup, is only read
 * from then on, and stores pointers to the rows instead of copies. Parsing data, type rule and
 * routine therefore come from the same row whichever way it was found. The order and uniqueness of
 * the operators are checked during compilation; clashes between names are not.
 */
#include "engine/expr/builtin_functions.h"

#include "engine/expr/expression_verifier.h"
#include "engine/support/field_types.h"

#include <unordered_map>
#include <utility>

namespace velqor {
namespace {

using F = TFunctionForm;
using V = TExpressionVerifier;
using namespace evaluation;

// A row has room for two names, and unused entries stay empty. A nullptr rule, as for
// CURRENT_DATE, leaves the parsed dtDate and 4 in place. Many rows share a rule or routine, so a
// change to RunMath reaches SIN, SQRT and each other row that names it. A new row goes at its
// operator's place in the order, and a new name raises the total the test expects.
constexpr TBuiltinFunction kFunctions[] = {
    // Operator, names (name, form, separator), parsed type and size, type rule, routine[, preparation]
    {eoSUM, {}, dtUnknown, 0, &V::TypeSum, &RunAggregate},
    {eoRUNSUM, {}, dtUnknown, 0, &V::TypeSum, &RunAggregate},
    {eoCOUNT, {}, dtUnknown, 0, &V::TypeCount, &RunAggregate},
    {eoMIN, {}, dtUnknown, 0, &V::TypeMinMax, &RunAggregate},
    {eoMAX, {}, dtUnknown, 0, &V::TypeMinMax, &RunAggregate},
    {eoAVG, {}, dtUnknown, 0, &V::TypeAverage, &RunAggregate},
    {eoSTDDEV, {}, dtUnknown, 0, &V::TypeStdDev, &RunAggregate},
    {eoUPPER, {{{"UPPER"}, {"UCASE"}}}, dtString, 0, &V::TypeCaseMapping, &RunCaseMapping},
    {eoLOWER, {{{"LOWER"}, {"LCASE"}}}, dtString, 0, &V::TypeCaseMapping, &RunCaseMapping},
    {eoSUBSTRING, {{{"SUBSTRING", F::Substring}}}, dtString, 0, &V::TypeSubstring, &RunSubstring},
    {eoREPLACE, {{{"REPLACE", F::Replace}}}, dtString, 0, &V::TypeReplace, &RunReplace},
    {eoPOS,
     {{{"POS", F::Two, "IN"}, {"POSITION", F::Two, "IN"}}},
     dtInteger,
     4,
     &V::TypePosOccurs,
     &RunPosOccurs},
    {eoOCCURS, {{{"OCCURS", F::Two, "IN"}}}, dtInteger, 4, &V::TypePosOccurs, &RunPosOccurs},
    {eoTRIMLEADING, {{{"LTRIM", F::BlankTrim}}}, dtString, 0, &V::TypeTrim, &RunTrim},
    {eoTRIMTRAILING, {{{"RTRIM", F::BlankTrim}}}, dtString, 0, &V::TypeTrim, &RunTrim},
    {eoTRIMBOTH, {{{"TRIM", F::Trim}, {"ALLTRIM", F::BlankTrim}}}, dtString, 0, &V::TypeTrim, &RunTrim},
    {eoLENGTH, {{{"LENGTH"}}}, dtInteger, 4, &V::TypeLength, &RunLength},
    {eoLEFT, {{{"LEFT", F::Two, "FOR"}}}, dtString, 0, &V::TypeLeftRight, &RunLeftRight},
    {eoRIGHT, {{{"RIGHT", F::Two, "FOR"}}}, dtString, 0, &V::TypeLeftRight, &RunLeftRight},
    {eoREPEAT, {{{"REPEAT", F::Two, "FOR"}}}, dtString, 0, &V::TypeRepeat, &RunRepeat},
    {eoCONCAT, {{{"CONCAT", F::Two, "WITH"}}}, dtString, 0, &V::TypeConcat, &RunConcat},
    {eoCAST, {{{"CAST", F::Cast}}}, dtUnknown, 0, &V::TypeCast, &RunCast},
    // EXTRACT is parsed as its first part, then given the part it names.
    {eoEXTRACTYEAR, {{{"EXTRACT", F::Extract}}}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTMONTH, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTWEEK, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTDAY, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTDAYOFWEEK, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTDAYOFYEAR, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTHOUR, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTMINUTE, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTSECOND, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoEXTRACTMSECOND, {}, dtInteger, 4, &V::VerifyExtract, &RunExtract},
    {eoMSECSYEARS, {{{"YEARSFROMMSECS"}}}, dtInteger, 4, &V::TypeMSecs, &RunMSecs},
    {eoMSECSDAYS, {{{"DAYSFROMMSECS"}}}, dtInteger, 4, &V::TypeMSecs, &RunMSecs},
    {eoMSECSHOURS, {{{"HOURSFROMMSECS"}}}, dtInteger, 4, &V::TypeMSecs, &RunMSecs},
    {eoMSECSMINS, {{{"MINSFROMMSECS"}}}, dtInteger, 4, &V::TypeMSecs, &RunMSecs},
    {eoMSECSSECS, {{{"SECSFROMMSECS"}}}, dtInteger, 4, &V::TypeMSecs, &RunMSecs},
    {eoMSECSMSECS, {{{"MSECSFROMMSECS"}}}, dtInteger, 4, &V::TypeMSecs, &RunMSecs},
    {eoIF, {{{"IF", F::If}}}, dtUnknown, 0, &V::TypeIf, &RunIf},
    {eoCOALESCE, {{{"COALESCE", F::Coalesce}}}, dtUnknown, 0, &V::TypeCoalesce, &RunCoalesce},
    {eoIFNULL, {{{"IFNULL", F::If}}}, dtUnknown, 0, &V::TypeIfNull, &RunIfNull},
    {eoABS, {{{"ABS"}}}, dtUnknown, 0, &V::TypeAbs, &RunAbs},
    {eoROUND, {{{"ROUND", F::OptionalTo}}}, dtUnknown, 0, &V::TypeRound, &RunRound},
    {eoMOD, {{{"MOD", F::Comma}}}, dtUnknown, 0, &V::TypeMod, &RunMod, &PrepareMod},
    {eoACOS, {{{"ACOS"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoASIN, {{{"ASIN"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoATAN, {{{"ATAN"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoATAN2, {{{"ATAN2", F::Comma}}}, dtFloat, 8, &V::TypeFloatOfTwo, &RunMath},
    {eoCEILING, {{{"CEILING"}, {"CEIL"}}}, dtLargeInt, 8, &V::TypeCeilingFloor, &RunCeilingFloor},
    {eoCOS, {{{"COS"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoCOT, {{{"COT"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoDEGREES, {{{"DEGREES"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoEXP, {{{"EXP"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoFLOOR, {{{"FLOOR"}}}, dtLargeInt, 8, &V::TypeCeilingFloor, &RunCeilingFloor},
    {eoLOG, {{{"LOG"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoLOG10, {{{"LOG10"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoPI, {{{"PI", F::NoArgs}}}, dtFloat, 8, &V::TypePi, &RunPi},
    {eoPOWER, {{{"POWER", F::Two, "TO"}}}, dtFloat, 8, &V::TypeFloatOfTwo, &RunMath},
    {eoRADIANS, {{{"RADIANS"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoRAND, {{{"RAND", F::Rand}}}, dtFloat, 8, &V::TypeRand, &RunRand},
    {eoSIGN, {{{"SIGN"}}}, dtInteger, 4, &V::TypeSign, &RunSign},
    {eoSIN, {{{"SIN"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoSQRT, {{{"SQRT"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoTAN, {{{"TAN"}}}, dtFloat, 8, &V::TypeFloatOfOne, &RunMath},
    {eoTRUNCATE,
     {{{"TRUNCATE", F::OptionalTo}, {"TRUNC", F::OptionalTo}}},
     dtUnknown,
     0,
     &V::TypeRound,
     &RunRound},
    {eoTEXTSEARCH,
     {{{"TEXTSEARCH", F::TwoP, "IN"}}},
     dtBoolean,
     0,
     &V::TypeTextSearch,
     &RunTextSearch,
     &PrepareTextSearch},
    // The count is a 32-bit integer, as the verifier types it.
    {eoTEXTOCCURS,
     {{{"TEXTOCCURS", F::TwoP, "IN"}}},
     dtInteger,
     4,
     &V::TypeTextSearch,
     &RunTextSearch,
     &PrepareTextSearch},
    {eoLASTAUTOINC,
     {{{"LASTAUTOINC", F::OneP}}},
     dtInteger,
     4,
     &V::TypeLastAutoInc,
     &RunLastAutoInc,
     &PrepareLastAutoInc},
    {eoIDENTCURRENT,
     {{{"IDENT_CURRENT", F::OneP}}},
     dtInteger,
     4,
     &V::TypeLastAutoInc,
     &RunLastAutoInc,
     &PrepareLastAutoInc},
    // Parsed when the name is a registered custom function.
    {eoCUSTOMFUNC, {}, dtUnknown, 0, &V::VerifyCustomFunction, &RunCustom, &PrepareCustom},
    {eoCURDATE, {{{"CURRENT_DATE", F::NoArgs}}}, dtDate, 4, nullptr, &RunCurrentMoment},
    {eoCURTIME, {{{"CURRENT_TIME", F::NoArgs}}}, dtTime, 4, nullptr, &RunCurrentMoment},
    {eoCURTIMESTAMP, {{{"CURRENT_TIMESTAMP", F::NoArgs}}}, dtTimeStamp, 8, nullptr, &RunCurrentMoment},
    {eoCURGUID, {{{"CURRENT_GUID", F::NoArgs}}}, dtString, 39, nullptr, &RunCurrentGuid},
    {eoNULLIF, {{{"NULLIF", F::NullIf}}}, dtUnknown, 0, &V::TypeNullIf, &RunNullIf},
    {eoCASE, {{{"CASE", F::Case}}}, dtUnknown, 0, &V::TypeCase, &RunCase},
    // The WHEN conditions and the THEN/ELSE results of a CASE.
    {eoCASEOPTION, {}, dtUnknown, 0, &V::TypeCaseOption, &RunEveryArgument},
    {eoCASERESULT, {}, dtUnknown, 0, &V::TypeCaseResult, &RunEveryArgument},
    {eoLIST, {}, dtUnknown, 0, &V::TypeList, &RunAggregate},
};

// Rows in operator order, so that a row can be found by its operator alone.
constexpr bool InOperatorOrder() {
    // Compares each row with the one before it, from the second on. The >= also rejects equal
    // operators, because the later of two such rows would replace the first in ByOperator.
    for (size_t i = 1; i < std::size(kFunctions); ++i)
        if (kFunctions[i - 1].Operator >= kFunctions[i].Operator) return false;
    return true;
}
static_assert(InOperatorOrder());

struct TFunctionIndex {
    // One slot for each operator number from 0 to 255. The braces make them null, and a slot
    // without a row stays null, which is how an operator such as eoADD is reported as no function.
    std::array<const TBuiltinFunction*, 256> ByOperator{};
    // The value points to the row and also to the name entry that matched, since TRIM and ALLTRIM
    // lead to the same row but read their arguments in different forms.
    std::unordered_map<std::string, std::pair<const TBuiltinFunction*, const TFunctionName*>> ByName;

    TFunctionIndex() {
        // Both loops must take references: the stored addresses are those of elements of
        // kFunctions, which last as long as the program. Loops over copies would leave dangling
        // pointers in the index.
        for (const TBuiltinFunction& f : kFunctions) {
            ByOperator[f.Operator] = &f;
            // Rows without names, such as eoSUM, add nothing here. emplace keeps the first entry
            // for a key, so a name repeated in a later row would still lead to the earlier row,
            // without any error.
            for (const TFunctionName& n : f.Names)
                if (!n.Name.empty()) ByName.emplace(std::string(n.Name), std::make_pair(&f, &n));
        }
    }
};

const TFunctionIndex& Index() {
    // C++ initialises this once even when several threads make the first call. Building it on
    // first use also avoids depending on the order in which global objects are constructed.
    static const TFunctionIndex index;
    return index;
}

} // namespace

// The operator is used as an array index without a range check, so its number must be below 256.
const TBuiltinFunction* BuiltinFunctionOf(TExpOperator Operator) {
    return Index().ByOperator[Operator];
}

// Name is set only on a hit and keeps its old value on a miss, so the result has to be checked
// first. The match is exact: "LCASE" gives the LOWER row with Name at its second entry, while
// "lower" finds nothing.
const TBuiltinFunction* BuiltinFunctionNamed(const std::string& UpperName, const TFunctionName*& Name) {
    const auto& byName = Index().ByName;
    auto it = byName.find(UpperName);
    if (it == byName.end()) return nullptr;
    Name = it->second.second;
    return it->second.first;
}

} // namespace velqor
