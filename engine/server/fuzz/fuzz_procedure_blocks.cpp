// Fuzz target: the readers of a server procedure's call (1251), the server's
// of the request (the procedure's name, then the input block) and the
// client's of the reply (the output block), followed by what a host does
// with a block that was taken: every value read at its offset, every BLOB's
// bytes by its slot's length and index. The first input byte chooses the
// reader (bit 0: the reply); the rest is the body.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor::fuzz {

namespace {

constexpr size_t kMaxName = 4096;

// Walks a landed block as the host would; a value past its buffer is a
// fault of the reader's, not of the input.
void UseAsHost(const TParameterBlock& Block) {
    std::vector<uint8_t> value;
    for (const TFieldDefinition& definition : Block.Definitions) {
        const size_t end = size_t(definition.Offset) + 1 + definition.DataSize;
        if (end > Block.RecordBuffer.size()) throw std::logic_error("a value outside its buffer");
        const uint8_t* slot = Block.RecordBuffer.data() + definition.Offset;
        value.assign(slot, slot + end - definition.Offset);
        if (definition.DataType == dtString && value[0] == 1 &&
            std::find(value.begin() + 1, value.end(), 0) == value.end())
            throw std::logic_error("a text without its terminator");
        if (definition.DataType != dtBlob || slot[0] != 1) continue;
        const int32_t length = GetLE<int32_t>(slot + 1);
        const std::string& bytes = Block.BlobValues.at(size_t(GetLE<int32_t>(slot + 5)));
        if (length < 0 || size_t(length) > bytes.size()) throw std::logic_error("a BLOB past its bytes");
    }
}

void Read(bool Reply, TWireItemReader& R) {
    if (!Reply) R.UnpackString(kMaxName);
    UseAsHost(UnpackParameters(R));
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // An integer, a text, a BLOB and a NULL BLOB.
    TFieldDefinition number, text, blob, none;
    number.DataType = dtInteger;
    number.DataSize = 4;
    text.DataType = dtString;
    text.DataSize = 3;
    text.Offset = 5;
    blob.DataType = dtBlob;
    blob.DataSize = 8;
    blob.Offset = 9;
    none = blob;
    none.Offset = 18;
    const TFieldDefinition* definitions[] = {&number, &text, &blob, &none};
    std::vector<uint8_t> buffer(27, 0);
    const uint8_t values[] = {1, 7, 0, 0, 0, 1, 'a', 'b', 0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(buffer.data(), values, sizeof values);
    const std::string_view bytes[] = {"xy"};
    TStatementParameters params;
    params.ParamCount = 4;
    params.ParamDefinitions = definitions;
    params.RecordBuffer = buffer.data();
    params.RecordBufferSize = buffer.size();
    params.BlobValues = bytes;
    for (uint8_t reply = 0; reply < 2; ++reply) {
        for (const uint32_t count : {0u, 4u}) {
            std::vector<uint8_t>& seed = seeds.emplace_back(1, reply);
            TWireItemWriter w(seed);
            if (reply == 0) w.PackString("Somar");
            params.ParamCount = count;
            PackParameters(w, params);
        }
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1) return 0;
    TWireItemReader reader(std::span<const uint8_t>(Data + 1, Size - 1));
    fuzz::Refused([&] { fuzz::Read((Data[0] & 1) != 0, reader); });
    return 0;
}
