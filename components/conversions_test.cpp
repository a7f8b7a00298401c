// The conversions the components share: statement types by meaning, rights
// sets and their bits, field sizes and engine field definitions.
#include <gtest/gtest.h>

#include <string>

#include "components/field_definition_values.h"
#include "components/param_types.h"
#include "components/rights_conversions.h"
#include "components/sql_statement_type.h"
#include "components/test_components.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;

// The position in the table is the engine code, so the order of the entries is what the test
// checks: stSelect stands at 1 and stRestore at 22. Moving an entry changes the expected meaning
// of a code.
TEST(ConvertStatementTypeTest, MapsEveryEngineCodeByMeaning) {
    const TSQLStatementType expected[] = {
        stUnknown,           stSelect,      stInsert,      stUpdate,           stDelete,
        stCreateTable,       stAlterTable,  stEmptyTable,  stOptimizeTable,    stExportTable,
        stImportTable,       stVerifyTable, stRepairTable, stUpgradeTable,     stDropTable,
        stRenameTable,       stCreateIndex, stDropIndex,   stStartTransaction, stRollbackTransaction,
        stCommitTransaction, stBackup,      stRestore,
    };
    for (uint8_t code = 0; code < std::size(expected); ++code)
        EXPECT_EQ(ConvertStatementType(code), expected[code]) << "code " << int(code);
    // The table covers codes 0 to 22, so 23 is the first code past it and 255 the largest a
    // uint8_t holds. They must answer stUnknown instead of reading beyond the known types.
    for (int code : {23, 24, 100, 255})
        EXPECT_EQ(ConvertStatementType(static_cast<uint8_t>(code)), stUnknown);
}

// The ordinal of a right is its bit number in the engine's integer, and both directions must agree
// on it.
TEST(RightsConversionTest, EachBitIsItsRightAndOtherBitsAreIgnored) {
    // The bound is inclusive because drRestore is itself a right. It is bit 10, the highest one in
    // the mask 0x7FF below.
    for (int bit = 0; bit <= drRestore; ++bit) {
        const TDatabaseRights rights = EngineRightsToDatabaseRights(1 << bit);
        EXPECT_TRUE(rights.Contains(static_cast<TDatabaseRight>(bit)));
        EXPECT_EQ(DatabaseRightsToEngineRights(rights), 1 << bit);
    }
    // Bits above drRestore and the sign bit are neither read nor produced.
    const TDatabaseRights all = EngineRightsToDatabaseRights(-1);
    // 0x7FF is bits 0 to 10 set, eleven rights in all, although the input of -1 had all bits set.
    EXPECT_EQ(DatabaseRightsToEngineRights(all), 0x7FF);
    // Bit 11 is the first one above drRestore, so alone it yields an empty set.
    EXPECT_TRUE(EngineRightsToDatabaseRights(1 << 11).Empty());
    // drRead is bit 0 and drBackup is bit 9, so the sum is 0x001 + 0x200 = 0x201.
    EXPECT_EQ(DatabaseRightsToEngineRights({drRead, drBackup}), 0x201);

    EXPECT_TRUE(EngineRightsToProcedureRights(1).Contains(prExecute));
    // ~1 sets all bits but bit 0, the one bit that stands for prExecute, so nothing may come out
    // of it.
    EXPECT_TRUE(EngineRightsToProcedureRights(~1).Empty());
    EXPECT_EQ(ProcedureRightsToEngineRights({prExecute}), 1);
    EXPECT_EQ(ProcedureRightsToEngineRights({}), 0);
}

// The cases sit on the edges of the ranges: texts take 1 to 512, BCD takes 0 to 32, and types
// without a size of their own take 0 alone.
TEST(CheckFieldSizeTest, AllowsOnlyTheSizesOfEachType) {
    struct Case {
        TFieldType type;
        int32_t size;
        bool allowed;
    };
    // The size is passed as 32 bits on purpose: cut to 16 bits, 65537 would become 1, a valid text
    // size, and 65536 would become 0, valid for ftBCD and ftInteger.
    const Case cases[] = {
        {ftString, 0, false},
        {ftString, 1, true},
        {ftString, 512, true},
        {ftString, 513, false},
        {ftFixedChar, 512, true},
        {ftGuid, 0, false},
        {ftBytes, 1, true},
        {ftVarBytes, 513, false},
        {ftBCD, 0, true},
        {ftBCD, 32, true},
        {ftBCD, 33, false},
        {ftInteger, 0, true},
        {ftInteger, 4, false},
        {ftMemo, 1, false},
        {ftMemo, 0, true},
        {ftUnknown, 1, false},
        // Sizes beyond 16 bits are not cut down to a size that passes.
        {ftString, 65537, false},
        {ftBCD, 65536, false},
        {ftInteger, 65536, false},
        {ftBCD, -1, false},
    };
    for (const Case& c : cases) {
        // An allowed size raises nothing, which DatabaseErrorOf reports as an empty string, so one
        // comparison serves both outcomes.
        const std::string error = DatabaseErrorOf([&] { CheckFieldSize(c.type, c.size); });
        EXPECT_EQ(error, c.allowed ? "" : "Invalid field size") << FieldTypeName(c.type) << " " << c.size;
    }
}

// Length is 40 and Decimals is 2 so that a converted size shows which of the two it was taken
// from. The other fields hold values that the copying test looks for.
TFieldDefinition Definition(uint8_t DataType, uint8_t SubType = 0) {
    TFieldDefinition definition;
    definition.FieldNum = 3;
    definition.FieldName = "T07_Valor";
    definition.Description = "Valor";
    definition.DataType = DataType;
    definition.SubType = SubType;
    definition.Length = 40;
    definition.Decimals = 2;
    definition.Required = true;
    definition.CharCase = 2;
    definition.Minimum = "0";
    definition.Maximum = "9999";
    definition.Default = "1";
    definition.Compression = 6;
    return definition;
}

// Texts and byte types take their size from Length (40), ftBCD takes it from Decimals (2), and the
// remaining types have size 0 even though the definition carries both numbers.
TEST(ConvertFieldDefinitionTest, TypesAndSizes) {
    struct Case {
        uint8_t dataType;
        uint8_t subType;
        TFieldType type;
        uint16_t size;
    };
    // A fixed-char or GUID subtype decides the type even on dtBytes and dtVarBytes. For BLOBs,
    // subtypes 24 and 33 count as memos, while 30 and 40 fall back to a plain ftBlob.
    const Case cases[] = {
        {dtString, 0, ftString, 40},
        {dtString, fsFixedChar, ftFixedChar, 40},
        {dtString, fsGUID, ftGuid, 40},
        {dtBytes, 0, ftBytes, 40},
        {dtVarBytes, 0, ftVarBytes, 40},
        {dtBytes, fsFixedChar, ftFixedChar, 40},
        {dtVarBytes, fsGUID, ftGuid, 40},
        {dtDate, 0, ftDate, 0},
        {dtTime, 0, ftTime, 0},
        {dtTimeStamp, 0, ftDateTime, 0},
        {dtBoolean, 0, ftBoolean, 0},
        {dtSmallInt, 0, ftSmallint, 0},
        {dtWord, 0, ftWord, 0},
        {dtInteger, 0, ftInteger, 0},
        {dtInteger, fsAutoInc, ftAutoInc, 0},
        {dtLargeInt, 0, ftLargeint, 0},
        {dtFloat, 0, ftFloat, 0},
        {dtFloat, fsMoney, ftCurrency, 0},
        {dtBCD, 0, ftBCD, 2},
        {dtBlob, 0, ftBlob, 0},
        {dtBlob, fsMemo, ftMemo, 0},
        {dtBlob, 24, ftMemo, 0},
        {dtBlob, 33, ftMemo, 0},
        {dtBlob, fsGraphic, ftGraphic, 0},
        {dtBlob, 30, ftBlob, 0},
        {dtBlob, 40, ftBlob, 0},
        // Engine codes without a component type.
        {0, 0, ftUnknown, 0},
        {13, 0, ftUnknown, 0},
        {14, 0, ftUnknown, 0},
        {16, 0, ftUnknown, 0},
        {17, 0, ftUnknown, 0},
        {19, 0, ftUnknown, 0},
        {23, 0, ftUnknown, 0},
        {24, 0, ftUnknown, 0},
    };
    for (const Case& c : cases) {
        const TFieldDefinitionValues values = ConvertFieldDefinition(Definition(c.dataType, c.subType));
        EXPECT_EQ(values.DataType, c.type) << int(c.dataType) << "/" << int(c.subType);
        EXPECT_EQ(values.Size, c.size) << int(c.dataType) << "/" << int(c.subType);
    }
}

// The limits and the default stay texts, as in the engine definition, and the engine's character
// case 2 becomes fcUpperCase.
TEST(ConvertFieldDefinitionTest, CopiesTheDescriptiveValues) {
    const TFieldDefinitionValues values = ConvertFieldDefinition(Definition(dtInteger));
    EXPECT_EQ(values.FieldNo, 3);
    EXPECT_EQ(values.Name, "T07_Valor");
    EXPECT_EQ(values.Description, "Valor");
    EXPECT_TRUE(values.Required);
    EXPECT_EQ(values.CharCase, fcUpperCase);
    EXPECT_EQ(values.MinValue, "0");
    EXPECT_EQ(values.MaxValue, "9999");
    EXPECT_EQ(values.DefaultValue, "1");
    EXPECT_EQ(values.Compression, 6);
}

// Parameters read back from engine definitions take the subtypes of texts,
// BLOBs, integers and floats; byte types stay plain whatever their subtype.
TEST(ParamTypeOfEngineTest, SubtypesRefineOnlyTextsBlobsIntegersAndFloats) {
    struct Case {
        uint8_t dataType;
        uint8_t subType;
        TFieldType type;
    };
    // The byte rows differ from ConvertFieldDefinition: dtBytes with fsFixedChar is ftBytes here
    // but ftFixedChar there, so the two mappings can't be merged without changing one of them.
    const Case cases[] = {
        {dtString, 0, ftString},
        {dtString, fsFixedChar, ftFixedChar},
        {dtString, fsGUID, ftGuid},
        {dtBytes, fsFixedChar, ftBytes},
        {dtVarBytes, fsGUID, ftVarBytes},
        {dtBlob, fsMemo, ftMemo},
        {dtBlob, 33, ftMemo},
        {dtBlob, fsGraphic, ftGraphic},
        {dtBlob, 40, ftBlob},
        {dtInteger, fsAutoInc, ftAutoInc},
        {dtFloat, fsMoney, ftCurrency},
        {dtTimeStamp, 0, ftDateTime},
        {dtLargeInt, 0, ftLargeint},
        {13, 0, ftUnknown},
        {0, 0, ftUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParamTypeOfEngine(c.dataType, c.subType), c.type)
            << int(c.dataType) << "/" << int(c.subType);
}

} // namespace
} // namespace velqor
