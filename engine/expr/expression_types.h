#pragma once
// The enumerations of expression trees: node kinds, operators, and the parse
// options and node-kind sets. Their ordinals travel in packed trees, so the
// order never changes.

#include "engine/support/shared_enums.h"

#include <cstdint>
#include <initializer_list>

namespace velqor {

enum TExpTokenType : uint8_t {
    etNULL,
    etUNARY,
    etBINARY,
    etCOMPARE,
    etEXTBINARY,
    etFIELD,
    etCONST,
    etTUPLE,
    etFUNC,
};

enum TExpOperator : uint8_t {
    eoNOTDEFINED,
    eoISBLANK,
    eoNOTBLANK,
    eoEQ,
    eoNE,
    eoGT,
    eoLT,
    eoGE,
    eoLE,
    eoNOT,
    eoAND,
    eoOR,
    eoTUPLE,
    eoFIELD,
    eoCONST,
    eoMINUS,
    eoPLUS,
    eoADD,
    eoSUB,
    eoMUL,
    eoDIV,
    eoSUM,
    eoRUNSUM,
    eoCOUNT,
    eoMIN,
    eoMAX,
    eoAVG,
    eoSTDDEV,
    eoLIKE,
    eoIN,
    eoSUBIN,
    eoUPPER,
    eoLOWER,
    eoBETWEEN,
    eoNOTBETWEEN,
    eoNOTLIKE,
    eoNOTIN,
    eoNOTSUBIN,
    eoSUBSTRING,
    eoREPLACE,
    eoPOS,
    eoOCCURS,
    eoTRIMLEADING,
    eoTRIMTRAILING,
    eoTRIMBOTH,
    eoLENGTH,
    eoLEFT,
    eoRIGHT,
    eoREPEAT,
    eoCONCAT,
    eoCAST,
    eoEXTRACTYEAR,
    eoEXTRACTMONTH,
    eoEXTRACTWEEK,
    eoEXTRACTDAY,
    eoEXTRACTDAYOFWEEK,
    eoEXTRACTDAYOFYEAR,
    eoEXTRACTHOUR,
    eoEXTRACTMINUTE,
    eoEXTRACTSECOND,
    eoEXTRACTMSECOND,
    eoMSECSYEARS,
    eoMSECSDAYS,
    eoMSECSHOURS,
    eoMSECSMINS,
    eoMSECSSECS,
    eoMSECSMSECS,
    eoIF,
    eoCOALESCE,
    eoIFNULL,
    eoABS,
    eoROUND,
    eoMOD,
    eoACOS,
    eoASIN,
    eoATAN,
    eoATAN2,
    eoCEILING,
    eoCOS,
    eoCOT,
    eoDEGREES,
    eoEXP,
    eoFLOOR,
    eoLOG,
    eoLOG10,
    eoPI,
    eoPOWER,
    eoRADIANS,
    eoRAND,
    eoSIGN,
    eoSIN,
    eoSQRT,
    eoTAN,
    eoTRUNCATE,
    eoTEXTSEARCH,
    eoTEXTOCCURS,
    eoLASTAUTOINC,
    eoIDENTCURRENT,
    eoCUSTOMFUNC,
    eoCURDATE,
    eoCURTIME,
    eoCURTIMESTAMP,
    eoCURGUID,
    eoSUBEXISTS,
    eoNOTSUBEXISTS,
    eoNULLIF,
    eoCASE,
    eoCASEOPTION,
    eoCASERESULT,
    eoLIST,
};

// The wire form depends on these ordinals.
static_assert(eoEQ == 3 && eoNOT == 9 && eoADD == 17 && eoSUM == 21 && eoLIKE == 28 && eoCAST == 50);
static_assert(eoIF == 67 && eoMOD == 72 && eoTEXTSEARCH == 94 && eoCUSTOMFUNC == 98 && eoNULLIF == 105);
static_assert(eoLIST == 109);

// What a caller lets the expression parser accept.
enum TParseModifiers : uint8_t {
    pmAllowAggregates,     // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST
    pmAllowAllFields,      // the "*" column
    pmAllowExtPredicates,  // LIKE, BETWEEN, IN, IS NULL and their NOT forms
    pmAllowParameters,     // "?"
    pmAllowSubSelects,     // IN (SELECT ...)
    pmAllowTableQualifier, // table.column
};

// A set of parse modifiers in one byte: bit value 1 aggregates, 2 "*",
// 4 extended predicates, 8 parameters, 16 sub-selects, 32 table qualifiers.
class TParseOptions {
  public:
    constexpr TParseOptions() = default;
    constexpr explicit TParseOptions(uint8_t bits) : FBits(bits) {}
    constexpr TParseOptions(std::initializer_list<TParseModifiers> modifiers) {
        for (TParseModifiers m : modifiers)
            FBits |= Bit(m);
    }

    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool Contains(TParseModifiers m) const { return (FBits & Bit(m)) != 0; }
    constexpr TParseOptions operator+(TParseModifiers m) const { return TParseOptions(FBits | Bit(m)); }
    constexpr TParseOptions operator-(TParseModifiers m) const {
        return TParseOptions(static_cast<uint8_t>(FBits & ~Bit(m)));
    }
    constexpr bool operator==(const TParseOptions&) const = default;

  private:
    static constexpr uint8_t Bit(TParseModifiers m) { return static_cast<uint8_t>(1u << m); }
    uint8_t FBits = 0;
};

// A set of token types: bit n for ordinal n.
class TExpTokenTypeSet {
  public:
    constexpr TExpTokenTypeSet() = default;
    constexpr TExpTokenTypeSet(std::initializer_list<TExpTokenType> types) {
        for (TExpTokenType t : types)
            FBits |= static_cast<uint16_t>(1u << t);
    }
    constexpr bool Contains(TExpTokenType t) const { return (FBits >> t) & 1u; }
    constexpr uint16_t Bits() const { return FBits; }

  private:
    uint16_t FBits = 0;
};

// The longest text an expression may give (REPEAT, REPLACE, joined texts
// ...): the evaluator makes a longer result NULL, and the verifier refuses a
// size beyond it (with the terminator, one more), rather than allocate what
// the input chose.
inline constexpr int32_t MaxTextResultLength = 16 * 1024 * 1024;

} // namespace velqor
