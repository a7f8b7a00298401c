#include "engine/sql/row_hash.h"

#include <cstring>
#include <vector>

#include "engine/cursor/record_buffer.h"
#include "engine/cursor/record_layout.h"
#include "engine/storage/record_header.h"
#include "engine/support/field_types.h"

namespace velqor {

TMD5Digest CanonicalRowHash(const TRecordLayout& Layout, const uint8_t* Row) {
    std::vector<uint8_t> image;
    return CanonicalRowHash(Layout, Row, image);
}

TMD5Digest CanonicalRowHash(const TRecordLayout& Layout, const uint8_t* Row, std::vector<uint8_t>& Image) {
    const size_t size = Layout.PhysicalRecordSize();
    Image.assign(size, 0);
    for (uint16_t pos = 1; pos <= Layout.PhysicalFieldCount(); ++pos) {
        const TFieldDefinition& field = Layout.GetPhysicalFieldDefinition(pos);
        const size_t offset = field.Offset;
        if (field.Hidden || field.DataType == dtBlob || offset + 1 + field.DataSize > size) continue;
        if (Row[offset] == 0) continue;
        Image[offset] = 1;
        const uint8_t* value = Row + offset + 1;
        size_t count = field.DataSize;
        if (field.DataType == dtString) count = strnlen(reinterpret_cast<const char*>(value), count);
        std::memcpy(Image.data() + offset + 1, value, count);
    }
    TMD5Digest digest;
    const size_t header = RecordHeaderSize;
    MD5DigestOfBuffer(Image.data() + header, size > header ? size - header : 0, digest);
    return digest;
}

void SetCanonicalRowHash(const TRecordLayout& Layout, uint8_t* Row) {
    PutRecordHash(CanonicalRowHash(Layout, Row), Row);
}

} // namespace velqor
