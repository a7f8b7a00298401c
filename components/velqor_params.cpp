/*
 * Resolves query parameters that share a name to the first of them and stores types and values
 * there, so one assignment serves the repeated occurrences. The answer of that lookup is kept in
 * each parameter with the collection's generation number; renaming, adding or removing bumps the
 * number, which makes kept answers stale at once. Values also travel to and from native byte
 * buffers, fields, streams and other collections. Code that writes through `ParamRef()` reaches
 * the shared parameter, while qualified `TParam::` calls on an item reach that item alone, and the
 * two must not be mixed up.
 */
#include "components/velqor_params.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"
#include "platform/data/field.h"

namespace velqor {
namespace {

constexpr std::string_view SUnknownFieldType = "Field '%s' is of an unknown type";
constexpr std::string_view SUnsupportedFieldType = "Field '%s' is of an unsupported type";
constexpr std::string_view SInvalidDateValue = "Parameter '%s' holds no valid date or time";
constexpr std::string_view SCannotOpenFile = "Cannot open file \"%s\"";

// Names compare ignoring case under the user's locale.
bool SameParamName(std::string_view a, std::string_view b) {
    // Case is ignored, so "k" and "K" are occurrences of one parameter.
    return CompareTextCI(a, b) == 0;
}

// A byte-array variant becomes the string of its bytes.
Variant StringOfBytes(const Variant& Value) {
    // Other variant types pass through unchanged, null and empty ones included.
    if (Value.Type() != varBytes) return Value;
    return Variant(Value.AsString());
}

} // namespace

// --- Parameter ---

TVELQORParam::TVELQORParam(TVELQORParams* Owner) : TParam(Owner) {}

// Slow path of `ParamRef()`, run when the kept answer is missing or stale. The loop stops at this
// item at the latest, so with names k, s, K the third parameter gets the first, and the second
// gets itself.
TVELQORParam* TVELQORParam::FindParamRef() const {
    auto* params = static_cast<TVELQORParams*>(Collection());
    auto* self = const_cast<TVELQORParam*>(this);
    // Unnamed parameters must not share a value with each other, so an empty name stands for
    // itself. Nothing is kept here, as there is nothing to look up.
    if (params == nullptr || Name().empty()) return self;
    if (FParamRef != nullptr && FParamRefGeneration == params->FGeneration) return FParamRef;
    FParamRef = self;
    for (int32_t i = 0; i < params->Count(); ++i) {
        TVELQORParam* item = params->Own(i);
        if (item == this || SameParamName(item->Name(), Name())) {
            FParamRef = item;
            break;
        }
    }
    // The generation is stored with the pointer because the pointer may be followed only while
    // both match; after a removal it could name a deleted parameter.
    FParamRefGeneration = params->FGeneration;
    return FParamRef;
}

// Goes to the reference parameter, so changing the type through any occurrence changes it for all
// of that name.
void TVELQORParam::SetDataType(TFieldType Value) {
    // At run time a new type clears the value.
    ParamRef()->TParam::SetDataType(Value);
}

void TVELQORParam::SetValue(const Variant& Value) {
    ParamRef()->TParam::SetValue(Value);
}

void TVELQORParam::SetName(const std::string& Value) {
    // This comparison is case-sensitive, unlike the lookup, so a new spelling such as "K" for "k"
    // is still stored.
    if (Value == Name()) return;
    // A rename can change the reference of other parameters too, so the whole collection's kept
    // answers are dropped, not just this one's.
    if (auto* params = static_cast<TVELQORParams*>(Collection())) ++params->FGeneration;
    TParam::SetName(Value);
}

// Passing the collection's owner puts its name before the message, as in "Query1: Field 'p' is of
// an unknown type". A parameter outside a collection has no owner to pass.
void TVELQORParam::TypeError(bool Unknown) const {
    DatabaseErrorFmt(Unknown ? SUnknownFieldType : SUnsupportedFieldType, {Name()},
                     Collection() ? static_cast<TVELQORParams*>(Collection())->Owner() : nullptr);
}

int32_t TVELQORParam::GetDataSize() const {
    switch (DataType()) {
    case ftUnknown:
        // No break is needed, since `TypeError` does not return.
        TypeError(true);
    case ftBytes:
    case ftVarBytes:
        // The type comes from the reference parameter but the bytes from this one. A value that is
        // not a byte array counts as 0 bytes.
        return TParam::Value().Type() == varBytes ? static_cast<int32_t>(TParam::Value().AsString().size())
                                                  : 0;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
        // The extra byte is the closing zero that `GetData` writes: "abc" takes 4.
        return static_cast<int32_t>(AsString().size()) + 1;
    default:
        break;
    }
    if (IsBlobFieldType(DataType()) && DataType() <= ftTypedBinary)
        return static_cast<int32_t>(AsBlob().size());
    // The remaining types have the fixed native size a field of them has.
    if (const int32_t Fixed = NativeDataSize(DataType(), 0); Fixed > 0) return Fixed;
    TypeError(false);
}

// The caller provides at least `GetDataSize()` bytes; the buffer's length is not passed and so
// cannot be checked here.
void TVELQORParam::GetData(uint8_t* Buffer) const {
    const TFieldType type = DataType();
    auto stamp = [&] {
        TTimeStamp s;
        if (!TryDateTimeToTimeStamp(AsDateTime(), s)) DatabaseErrorFmt(SInvalidDateValue, {Name()});
        return s;
    };
    switch (type) {
    case ftSmallint:
    case ftWord:
        // A word above 32767 keeps its bit pattern through the signed cast: 65535 is written as FF
        // FF, which `SetData` reads back unsigned.
        PutLE<int16_t>(Buffer, static_cast<int16_t>(AsInteger()));
        return;
    case ftBoolean:
        PutLE<int16_t>(Buffer, AsBoolean() ? 1 : 0);
        return;
    case ftInteger:
    case ftAutoInc:
        PutLE<int32_t>(Buffer, AsInteger());
        return;
    case ftDate:
        PutLE<int32_t>(Buffer, stamp().Date);
        return;
    case ftTime:
        PutLE<int32_t>(Buffer, stamp().Time);
        return;
    case ftFloat:
    case ftCurrency:
        PutDoubleLE(Buffer, AsFloat());
        return;
    case ftDateTime:
        PutDoubleLE(Buffer, TimeStampToMSecs(stamp()));
        return;
    case ftLargeint:
        PutLE<int64_t>(Buffer, AsLargeInt());
        return;
    case ftBCD: {
        TBcd bcd;
        // Currency counts ten-thousandths, hence the 4 decimals: 12345 stands for 1.2345.
        CurrencyToBCDValue(4, bcd, AsCurrency());
        WriteBcd(bcd, Buffer);
        return;
    }
    default:
        break;
    }
    const int32_t size = GetDataSize(); // raises for the types without a layout
    if (IsStringFieldType(type)) {
        const std::string text = AsString();
        std::memcpy(Buffer, text.data(), text.size());
        Buffer[text.size()] = 0;
        return;
    }
    // An empty value has nothing to copy, and the test keeps `memcpy` away from a pointer that may
    // be null.
    if (size > 0) std::memcpy(Buffer, AsBlob().data(), static_cast<size_t>(size));
}

// Size matters only for byte, text and BLOB types. The fixed types read their full native width
// whatever Size says, so the buffer must hold it. Dates and BCDs that cannot be converted become 0
// instead of raising.
void TVELQORParam::SetData(const uint8_t* Buffer, int32_t Size) {
    const TFieldType type = DataType();
    TVELQORParam* ref = ParamRef();
    auto setStamp = [&](int32_t Date, int32_t Time) {
        TDateTime value = 0;
        if (!TryTimeStampToDateTime({Date, Time}, value)) value = 0;
        ref->TParam::SetValue(Variant::FromDateTime(value));
    };
    switch (type) {
    case ftUnknown:
        TypeError(true);
    case ftSmallint:
        return ref->TParam::SetValue(GetLE<int16_t>(Buffer));
    case ftWord:
        return ref->TParam::SetValue(GetLE<uint16_t>(Buffer));
    case ftBoolean:
        return ref->TParam::SetValue(GetLE<int16_t>(Buffer) != 0);
    case ftInteger:
    case ftAutoInc:
        return ref->TParam::SetValue(GetLE<int32_t>(Buffer));
    case ftDate:
        return setStamp(GetLE<int32_t>(Buffer), 0);
    case ftTime:
        // A stamp needs a day as well as a time, and `DateDelta` supplies it.
        return setStamp(DateDelta, GetLE<int32_t>(Buffer));
    case ftFloat:
        return ref->TParam::SetValue(GetDoubleLE(Buffer));
    case ftCurrency:
        // Rounding, not truncation, gives the ten-thousandths: 2.00005 becomes 20001.
        return ref->TParam::SetValue(Variant::FromCurrency(std::llround(GetDoubleLE(Buffer) * 10000.0)));
    case ftDateTime: {
        TTimeStamp stamp;
        if (!TryMSecsToTimeStamp(GetDoubleLE(Buffer), stamp)) stamp = {DateDelta, 0};
        return setStamp(stamp.Date, stamp.Time);
    }
    case ftLargeint:
        return ref->TParam::SetValue(GetLE<int64_t>(Buffer));
    case ftBCD: {
        TBcd bcd;
        ReadBcd(Buffer, bcd);
        int64_t c = 0;
        if (!TryBCDToCurrency(bcd, c)) c = 0;
        return ref->TParam::SetValue(Variant::FromCurrency(c));
    }
    case ftBytes:
    case ftVarBytes:
        return ref->TParam::SetValue(Variant::FromBytes(Buffer, static_cast<size_t>(std::max(Size, 0))));
    default:
        break;
    }
    if (IsStringFieldType(type)) {
        const size_t limit = static_cast<size_t>(std::max(Size, 0));
        // The search stays within Size bytes, so text without a zero byte is taken whole and
        // nothing beyond is read. "ab", zero, "cd" with Size 5 gives "ab".
        const void* zero = std::memchr(Buffer, 0, limit);
        const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - Buffer) : limit;
        return ref->TParam::SetValue(std::string(reinterpret_cast<const char*>(Buffer), length));
    }
    if (IsBlobFieldType(type) && type <= ftTypedBinary) return SetBlobData(Buffer, Size);
    TypeError(false);
}

// A negative Size counts as 0 and stores an empty string, not null.
void TVELQORParam::SetBlobData(const uint8_t* Buffer, int32_t Size) {
    ParamRef()->TParam::SetValue(
        std::string(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(std::max(Size, 0))));
}

void TVELQORParam::Assign(const TParam& Source) {
    if (&Source == this) return;
    TVELQORParam* ref = ParamRef();
    // The type goes first because setting it clears the value.
    ref->TParam::SetDataType(Source.DataType());
    if (Source.IsNull())
        ref->TParam::Clear();
    else
        ref->TParam::SetValue(StringOfBytes(Source.Value()));
    // Binding follows the value because storing a value can itself mark the parameter bound.
    ref->SetBound(Source.Bound());
    SetName(Source.Name());
}

void TVELQORParam::AssignField(const TField& Field) {
    AssignFieldValue(Field, Field.Value());
    SetName(Field.FieldName());
}

void TVELQORParam::AssignFieldValue(const TField& Field, const Variant& Value) {
    TFieldType type = Field.DataType();
    // With this limit a memo field of size 600 gives `ftString`, and one of size 10 stays
    // `ftMemo`.
    if (type == ftMemo && Field.Size() > static_cast<int32_t>(512)) type = ftString;
    TVELQORParam* ref = ParamRef();
    ref->TParam::SetDataType(type);
    if (Value.IsEmptyOrNull())
        ref->TParam::Clear();
    else
        ref->TParam::SetValue(StringOfBytes(Value));
    // Null counts as a supplied value here, so the parameter is bound either way.
    ref->SetBound(true);
}

void TVELQORParam::AssignTo(TField& Dest) const {
    Dest.SetValue(Value());
}

void TVELQORParam::AssignTo(TParam& Dest) const {
    auto assign = [&] {
        Dest.SetDataType(DataType());
        if (IsNull())
            Dest.Clear();
        else
            Dest.SetValue(Value());
        Dest.SetBound(Bound());
        Dest.SetName(Name());
    };
    if (auto* collection = Dest.Collection())
        collection->Updating(assign);
    else
        assign();
}

void TVELQORParam::LoadFromStream(std::istream& Stream, TFieldType BlobType) {
    SetDataType(BlobType);
    // A stream already read to its end may carry a failure flag that would make the seek fail, so
    // the flags are reset first.
    Stream.clear();
    Stream.seekg(0);
    std::string bytes{std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
    SetValue(std::move(bytes));
}

void TVELQORParam::LoadFromFile(const std::string& FileName, TFieldType BlobType) {
    std::ifstream file(FileName, std::ios::binary);
    if (!file) DatabaseErrorFmt(SCannotOpenFile, {FileName});
    LoadFromStream(file, BlobType);
}

void TVELQORParam::SaveToStream(std::ostream& Stream) const {
    const std::string text = AsString();
    Stream.seekp(0);
    Stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void TVELQORParam::SaveToFile(const std::string& FileName) const {
    std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
    if (!file) DatabaseErrorFmt(SCannotOpenFile, {FileName});
    SaveToStream(file);
    // Buffered bytes may fail only when written out. Flushing before the second check reports a
    // full disk, which the destructor would swallow.
    file.flush();
    if (!file) DatabaseErrorFmt(SCannotOpenFile, {FileName});
}

// --- Collection ---

TVELQORParam* TVELQORParams::Items(int32_t Index) const {
    return Own(Index)->ParamRef();
}

TVELQORParam* TVELQORParams::CreateParam(TFieldType FldType, std::string_view ParamName) {
    TVELQORParam* param = AddParam();
    // The name precedes the type on purpose: `SetDataType` acts on the reference parameter, so a
    // name already present passes the type to its first occurrence. The new item itself is
    // returned.
    param->SetName(std::string(ParamName));
    param->SetDataType(FldType);
    return param;
}

// The first match is the one `ParamRef()` would choose, so callers get the reference parameter
// directly.
TVELQORParam* TVELQORParams::FindParam(std::string_view Value) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (SameParamName(Own(i)->Name(), Value)) return Own(i);
    return nullptr;
}

TVELQORParam* TVELQORParams::ParamByName(std::string_view Value) const {
    TVELQORParam* param = FindParam(Value);
    if (!param) DatabaseErrorFmt("Parameter '%s' not found", {Value}, Owner());
    return param;
}

void TVELQORParams::SetParamValue(std::string_view ParamName, const Variant& Value) {
    if (ParamName.find(';') == std::string_view::npos) {
        ParamByName(ParamName)->SetValue(Value);
        return;
    }
    // The framework's list form checks every name first; the values land on
    // the first parameter of each name, which is every occurrence's reference.
    SetParamValues(ParamName, Value);
}

// Names missing here are skipped. If Source repeats a name, its occurrences are assigned in turn
// to the same parameter and the last one stays.
void TVELQORParams::AssignValues(const TParams& Source) {
    for (int32_t i = 0; i < Source.Count(); ++i) {
        const TParam* from = static_cast<const TParam*>(Source.Item(i));
        if (TVELQORParam* to = FindParam(from->Name())) to->Assign(*from);
    }
}

void TVELQORParams::Assign(const TParams& Source) {
    // Without this test `Clear()` would empty the source before it is read.
    if (&Source == this) return;
    Updating([&] {
        Clear();
        for (int32_t i = 0; i < Source.Count(); ++i) {
            const TParam* from = static_cast<const TParam*>(Source.Item(i));
            TVELQORParam* to = AddParam();
            to->SetName(from->Name());
            // Qualified calls store type and value on the item itself; going through the reference
            // would make later occurrences overwrite the first.
            to->TParam::SetDataType(from->DataType());
            if (!from->IsNull()) to->TParam::SetValue(StringOfBytes(from->Value()));
            to->SetBound(from->Bound());
        }
    });
}

void TVELQORParams::AssignTo(TParams& Dest) const {
    // A destination of this class takes its own `Assign`, which turns byte arrays into strings and
    // copies occurrence by occurrence.
    if (auto* params = dynamic_cast<TVELQORParams*>(&Dest)) return params->Assign(*this);
    Dest.Assign(*this);
}

// Pairs are compared by position on each item's own state, not its reference's. Names must match
// in case too, so "k" and "K" make the collections unequal.
bool TVELQORParams::IsEqual(const TParams& Other) const {
    if (Count() != Other.Count()) return false;
    for (int32_t i = 0; i < Count(); ++i) {
        const TVELQORParam* a = Own(i);
        const TParam* b = static_cast<const TParam*>(Other.Item(i));
        const Variant& va = a->TParam::Value();
        const Variant& vb = b->Value();
        if (va.Type() != vb.Type() || (!va.IsEmpty() && !(va == vb)) || a->Name() != b->Name() ||
            a->TParam::DataType() != b->DataType() || a->IsNull() != b->IsNull() || a->Bound() != b->Bound())
            return false;
    }
    return true;
}

// With `Notify`, this ties the kept references to the collection's changes. One increment
// invalidates them all without visiting the items.
void TVELQORParams::Update(TCollectionItem*) {
    ++FGeneration;
}

void TVELQORParams::Notify(TCollectionItem*, TCollectionNotification) {
    ++FGeneration;
}

} // namespace velqor
