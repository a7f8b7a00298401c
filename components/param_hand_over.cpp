/*
 * Turns a parameter collection into the definitions and record buffer a statement takes, and fills
 * a collection from such a record again. Building takes two passes: the first settles each
 * parameter's engine type, size and offset and raises the errors, the second writes the values
 * into a zeroed buffer at those offsets. BLOB bytes stay outside the record, which holds just
 * their length and index. LoadFromDefinitions reads the same layout and checks each slot against
 * the buffer before touching it.
 */
#include "components/param_hand_over.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "components/param_types.h"
#include "components/velqor_params.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"
#include "platform/data/database_errors.h"

namespace velqor {
namespace {

constexpr std::string_view SNoParamType = "No parameter type for parameter '%s'";
constexpr std::string_view STooManyParams = "Too many parameters (%s): at most %s are allowed";
constexpr std::string_view SParamsTooLarge = "The parameter values need %s bytes: at most %s are allowed";
constexpr std::string_view SParamOutsideBuffer = "Parameter '%s' lies outside the parameter buffer";
constexpr std::string_view SParamInvalidSize = "Parameter '%s' has the invalid size %s";

constexpr uint16_t kBlobSlotSize = 8; // int32 length, int32 index into the BLOB values
constexpr uint16_t kVarBytesLengthSize = 2;
constexpr size_t kMaxOffset = std::numeric_limits<uint16_t>::max();

} // namespace

// Empty definition and record vectors are handed over as null pointers. The others lead into this
// object's own storage, so building into it again can leave them dangling.
TStatementParameters TParamHandOver::Parameters() const {
    TStatementParameters p;
    p.ParamCount = static_cast<uint32_t>(DefinitionPointers.size());
    p.ParamDefinitions = DefinitionPointers.empty() ? nullptr : DefinitionPointers.data();
    p.RecordBuffer = RecordBuffer.empty() ? nullptr : RecordBuffer.data();
    p.RecordBufferSize = RecordBuffer.size();
    p.BlobValues = BlobViews;
    return p;
}

uint16_t BuildParamHandOver(const TVELQORParams& Params, TParamHandOver& HandOver) {
    const int32_t count = Params.Count();
    // BLOB values are appended in the second pass, so leftovers from an earlier run would shift
    // the indexes written into the slots.
    HandOver.Blobs.clear();
    HandOver.BlobViews.clear();
    if (static_cast<uint32_t>(count) > TStatementParameters::MaxParamCount)
        DatabaseErrorFmt(STooManyParams,
                         {std::to_string(count), std::to_string(TStatementParameters::MaxParamCount)},
                         Params.Owner());
    // Sized before the loop, because DefinitionPointers takes the addresses of these elements and
    // later growth could move them.
    HandOver.Definitions.resize(static_cast<size_t>(count));
    HandOver.DefinitionPointers.resize(static_cast<size_t>(count));
    HandOver.Texts.resize(static_cast<size_t>(count));
    HandOver.ValueSizes.resize(static_cast<size_t>(count));

    // Types, sizes and offsets first, so that nothing is written for a
    // hand-over that cannot be described.
    size_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TVELQORParam* param = Params.Items(i);
        const TFieldType type = param->DataType();
        TEngineFieldType engine = EngineTypeOfParam(type);
        std::string& text = HandOver.Texts[static_cast<size_t>(i)];
        text.clear();
        // A text's size is its length and terminating zero.
        const bool isText = IsStringFieldType(type);
        if (isText) text = param->AsString();
        // A text of 512 bytes still goes as a string with data size 513; one of 513 bytes becomes
        // a memo BLOB with an 8-byte slot.
        if (isText && text.size() > MaxParamStringLength) {
            // Goes as a BLOB, read again then: no copy kept meanwhile.
            engine = {dtBlob, fsMemo};
            std::string().swap(text);
        }
        int32_t valueSize = 0;
        size_t size = 0;
        if (engine.DataType == dtBlob) {
            size = kBlobSlotSize;
        } else if (engine.DataType == dtVarBytes) {
            // The engine's form: a 2-byte length, then the bytes.
            valueSize = param->GetDataSize();
            size = kVarBytesLengthSize + static_cast<size_t>(valueSize);
        } else if (engine.DataType != 0) {
            // A NULL of a byte type still takes a byte, which the engine reads as nothing.
            valueSize = isText ? static_cast<int32_t>(text.size()) + 1 : param->GetDataSize();
            size = std::max<size_t>(static_cast<size_t>(valueSize), 1);
        } else {
            DatabaseErrorFmt(SNoParamType, {param->Name()}, Params.Owner());
        }
        HandOver.ValueSizes[static_cast<size_t>(i)] = valueSize;
        // Tested before the casts to 16 bits below, which would otherwise wrap silently. The size
        // in the message counts the parameters up to this one, not the whole collection.
        if (offset > kMaxOffset || size > kMaxOffset)
            DatabaseErrorFmt(SParamsTooLarge,
                             {std::to_string(offset + size + 1), std::to_string(kMaxOffset + 1)},
                             Params.Owner());
        // Only these members are ever written here, so a definition kept
        // from the last run needs no reset: a prepared statement run again
        // and again rebuilds nothing else.
        TFieldDefinition& d = HandOver.Definitions[static_cast<size_t>(i)];
        d.FieldNum = static_cast<uint16_t>(i + 1);
        const std::string_view name = std::string_view(param->Name()).substr(0, 60);
        if (d.FieldName != name) d.FieldName = name;
        d.DataType = engine.DataType;
        d.SubType = engine.SubType;
        d.DataSize = static_cast<uint16_t>(size);
        d.DataDecimals = engine.DataType == dtBCD ? 4 : 0;
        d.Offset = static_cast<uint16_t>(offset);
        HandOver.DefinitionPointers[static_cast<size_t>(i)] = &d;
        // The extra byte is the presence byte: a text "abc" at offset 0 has size 4 with its
        // terminator, so the next slot starts at 5.
        offset += size + 1;
    }
    // The loop tests where a slot starts and how big it is, not where it ends, so the last one can
    // still run over: offset 65530 with size 10 passes there but ends at 65541.
    if (offset > kMaxOffset + 1)
        DatabaseErrorFmt(SParamsTooLarge, {std::to_string(offset), std::to_string(kMaxOffset + 1)},
                         Params.Owner());

    // The zero fill does part of the work: a skipped parameter keeps presence 0, and a text gets
    // its terminator without one being written.
    HandOver.RecordBuffer.assign(offset, 0);
    for (int32_t i = 0; i < count; ++i) {
        const TVELQORParam* param = Params.Items(i);
        const TFieldDefinition& d = HandOver.Definitions[static_cast<size_t>(i)];
        uint8_t* presence = HandOver.RecordBuffer.data() + d.Offset;
        uint8_t* value = presence + 1;
        if (param->IsNull()) continue;
        if (d.DataType == dtBlob) {
            // NULL BLOBs take no index: with three BLOB parameters and the second one NULL, the
            // third gets index 1.
            HandOver.Blobs.push_back(param->AsBlob());
            PutLE<int32_t>(value, static_cast<int32_t>(HandOver.Blobs.back().size()));
            PutLE<int32_t>(value + 4, static_cast<int32_t>(HandOver.Blobs.size() - 1));
            *presence = 1;
        } else if (d.DataType == dtString) {
            std::string_view text = HandOver.Texts[static_cast<size_t>(i)];
            // Trailing spaces are dropped except for fixed-length texts, so an ordinary text of
            // spaces alone turns into NULL. The slot keeps its first-pass size: "ab" and two
            // spaces have data size 5, of which two bytes are written and three stay zero.
            if (d.SubType != fsFixedChar)
                while (!text.empty() && text.back() == ' ')
                    text.remove_suffix(1);
            // An empty text reaches the engine as NULL.
            std::memcpy(value, text.data(), text.size());
            *presence = text.empty() ? 0 : 1;
        } else if (d.DataType == dtVarBytes) {
            // The length is the data size less its own two bytes, 10 for a data size of 12. An
            // empty value is still marked present, with length 0, unlike an empty text.
            PutLE<uint16_t>(value, static_cast<uint16_t>(d.DataSize - kVarBytesLengthSize));
            if (HandOver.ValueSizes[static_cast<size_t>(i)] > 0) param->GetData(value + kVarBytesLengthSize);
            *presence = 1;
        } else if (HandOver.ValueSizes[static_cast<size_t>(i)] > 0) {
            // A byte type whose value is no byte array has nothing to hand over.
            param->GetData(value);
            *presence = 1;
        }
    }
    // The views are taken once the strings no longer move.
    for (const std::string& blob : HandOver.Blobs)
        HandOver.BlobViews.emplace_back(blob);
    return static_cast<uint16_t>(count);
}

uint16_t TVELQORParams::BuildDefinitions(TParamHandOver& HandOver) const {
    return BuildParamHandOver(*this, HandOver);
}

// The count is checked before Clear, so too many definitions leave the present parameters
// untouched; the errors inside the loop come after it.
void TVELQORParams::LoadFromDefinitions(const TStatementParameters& HandOver) {
    const uint32_t count = HandOver.ParamCount;
    if (count > TStatementParameters::MaxParamCount)
        DatabaseErrorFmt(STooManyParams,
                         {std::to_string(count), std::to_string(TStatementParameters::MaxParamCount)},
                         Owner());
    Updating([&] {
        Clear();
        for (uint32_t i = 0; i < count; ++i) {
            const TFieldDefinition* d = HandOver.ParamDefinitions ? HandOver.ParamDefinitions[i] : nullptr;
            if (d == nullptr) DatabaseErrorFmt(SParamOutsideBuffer, {std::to_string(i + 1)}, Owner());
            TVELQORParam* param = AddParam();
            param->SetName(d->FieldName);
            param->TParam::SetDataType(ParamTypeOfEngine(d->DataType, d->SubType));
            // Checked for NULL values too, since even the presence byte must lie inside the
            // buffer. The sum is made in size_t and cannot wrap at 16 bits: offset 10 with data
            // size 4 needs at least 15 bytes.
            if (HandOver.RecordBuffer == nullptr ||
                size_t(d->Offset) + 1 + d->DataSize > HandOver.RecordBufferSize)
                DatabaseErrorFmt(SParamOutsideBuffer, {d->FieldName}, Owner());
            // A value is read at its type's own size, which the definition must give.
            const int32_t fixedSize =
                d->DataType == dtString || d->DataType == dtBytes || d->DataType == dtVarBytes ? 0
                : d->DataType == dtBlob                                                        ? kBlobSlotSize
                                        : GetDataTypeSize(d->DataType, d->SubType);
            // A size larger than the type needs is accepted. For a BLOB slot this keeps both int32
            // reads below inside the buffer.
            if (d->DataSize < fixedSize)
                DatabaseErrorFmt(SParamInvalidSize, {d->FieldName, std::to_string(d->DataSize)}, Owner());
            const uint8_t* presence = HandOver.RecordBuffer + d->Offset;
            if (*presence == 0 || param->TParam::DataType() == ftUnknown) continue;
            const uint8_t* value = presence + 1;
            if (d->DataType == dtVarBytes) {
                // The slot caps the stored length: 20 in a slot of data size 12 gives 10. A slot
                // under 2 bytes counts as empty and its length is not read.
                const int32_t length =
                    d->DataSize < kVarBytesLengthSize
                        ? 0
                        : std::min<int32_t>(GetLE<uint16_t>(value), d->DataSize - kVarBytesLengthSize);
                param->SetData(value + kVarBytesLengthSize, length);
                continue;
            }
            if (d->DataType != dtBlob) {
                param->SetData(value, d->DataSize);
                continue;
            }
            // Negative numbers are ruled out before the casts to size_t, which would make them
            // huge. A length below the BLOB's own size is accepted, and just that many bytes are
            // taken.
            const int32_t length = GetLE<int32_t>(value);
            const int32_t index = GetLE<int32_t>(value + 4);
            // A BLOB whose bytes did not come along reads as NULL.
            if (index < 0 || size_t(index) >= HandOver.BlobValues.size() || length < 0 ||
                size_t(length) > HandOver.BlobValues[size_t(index)].size())
                continue;
            const std::string_view bytes = HandOver.BlobValues[size_t(index)];
            param->SetBlobData(reinterpret_cast<const uint8_t*>(bytes.data()), length);
        }
    });
}

} // namespace velqor
