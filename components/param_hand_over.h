#pragma once
// The values of a parameter collection as a statement takes them: one field
// definition per parameter and one record buffer holding, at each
// definition's offset, a presence byte and the value in the engine's form.
// Built by one function that the query, the session's remote call and the
// callback bridges share.
//
// The hand-over is counted and sized before anything is built: more than
// TStatementParameters::MaxParamCount parameters, or a record whose offsets
// or sizes pass the 16 bits of TFieldDefinition::Offset and DataSize, is
// refused with a database error raised for the collection's owner.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/statement_parameters.h"
#include "engine/storage/field_definition.h"

namespace velqor {

class TVELQORParams;

// Texts longer than this travel as memo BLOBs.
inline constexpr size_t MaxParamStringLength = 512;

struct TParamHandOver {
    std::vector<TFieldDefinition> Definitions;
    std::vector<const TFieldDefinition*> DefinitionPointers;
    std::vector<uint8_t> RecordBuffer;
    // The bytes of the BLOB values; a BLOB slot names its index here.
    std::vector<std::string> Blobs;
    std::vector<std::string_view> BlobViews;
    // Per parameter while the hand-over is built: its text (text types) and
    // its value's size, each taken once.
    std::vector<std::string> Texts;
    std::vector<int32_t> ValueSizes;

    // A view for the statement; valid while this hand-over lives unchanged.
    TStatementParameters Parameters() const;
};

// Fills HandOver (reusing its storage) from the parameters in collection
// order, each through Items (its reference parameter); answers the count.
// A parameter without a type raises "No parameter type for parameter '%s'".
uint16_t BuildParamHandOver(const TVELQORParams& Params, TParamHandOver& HandOver);

} // namespace velqor
