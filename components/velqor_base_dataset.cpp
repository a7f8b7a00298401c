/*
 * Gives the datasets over an engine cursor their common field creation, record header access and
 * value conversion. The header readers are static and depend only on the buffer passed in, which
 * must hold a full engine record header.
 */
#include "components/velqor_base_dataset.h"

#include <cstring>

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "platform/data/field_defs.h"

namespace velqor {

namespace {

// The engine record header: status, slot number, record ID, record hash.
constexpr int32_t HeaderRecordIDOffset = 5;
// The record ID fills bytes 5 to 8, so the hash starts at 9 and ends at 24.
constexpr int32_t HeaderHashOffset = 9;
constexpr int32_t HashSize = 16;

} // namespace

TFieldClass TVELQORBaseDataSet::FieldClassOf(TFieldType DataType) const {
    return DataType == ftUnknown ? nullptr : GetFieldClass(DataType);
}

void TVELQORBaseDataSet::AddFieldDefinition(const TFieldDefinitionValues& Values) {
    if (Values.DataType == ftUnknown) return;
    TFieldDefs& defs = FieldDefs();
    defs.Updating([&] {
        TFieldDef* def = defs.AddFieldDef();
        def->SetName(Values.Name);
        def->SetDataType(Values.DataType);
        def->SetSize(Values.Size);
        // An auto-increment field may be blank in a new row until it gets its number, so a
        // required check would refuse the row.
        def->SetRequired(Values.Required && Values.DataType != ftAutoInc);
        def->SetFieldNo(Values.FieldNo);
    });
}

int32_t TVELQORBaseDataSet::RecordIDOf(const uint8_t* Record) {
    return GetLE<int32_t>(Record + HeaderRecordIDOffset);
}

std::string TVELQORBaseDataSet::RecordHashOf(const uint8_t* Record) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const uint8_t* hash = Record + HeaderHashOffset;
    std::string text(HashSize * 2, '0');
    for (int32_t i = 0; i < HashSize; ++i) {
        // The high half of the byte comes first: 0x3A at i = 0 gives '3' at 0 and 'A' at 1.
        text[static_cast<size_t>(2 * i)] = Digits[hash[i] >> 4];
        text[static_cast<size_t>(2 * i + 1)] = Digits[hash[i] & 15];
    }
    return text;
}

void TVELQORBaseDataSet::DataConvert(const TField* Field, const void* Source, void* Dest, bool ToNative) {
    // Clearing has to precede the base conversion, or it would erase the result. Dest needs room
    // for TBcdSize bytes.
    if (ToNative && Field->DataType() == ftBCD) std::memset(Dest, 0, TBcdSize);
    TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

} // namespace velqor
