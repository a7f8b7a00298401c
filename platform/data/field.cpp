/*
 * Converts between a field's native bytes in the record and the typed values callers use. The
 * getters fetch bytes through GetData, which asks the dataset or, during a validation, the pending
 * buffer; a null reads as zero, false or empty text, and as a Null variant from Value. The setters
 * hand a value on to one another until it has the field's own type, then pass native bytes to the
 * dataset with SetData; blobs go to the dataset by their own calls. The properties that shape a
 * field change only while its dataset is closed, and TFields keeps the dataset's fields as plain
 * pointers in order.
 */
#include "platform/data/field.h"

#include "engine/support/bcd.h"
#include "engine/support/char_classes.h"
#include "engine/support/currency.h"
#include "engine/support/field_types.h"
#include "engine/support/format_settings.h"
#include "engine/support/formatted_conversions.h"
#include "engine/support/local_date_parse.h"
#include "engine/support/native_access.h"
#include "engine/support/native_datetime.h"
#include "engine/support/number_text.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/display_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velqor {

namespace {

// A currency value (ten-thousandths) rounded to whole units, halves away from
// zero, exactly and without overflow at the ends of the range.
int64_t CurrencyToWhole(int64_t Value) {
    // Division truncates toward zero and the remainder keeps the sign, so nothing is added to the
    // value before dividing. 25000 (2.5) gives 2 with rest 5000 and becomes 3; -25000 becomes -3.
    int64_t whole = Value / CurrencyScale;
    const int64_t rest = Value % CurrencyScale;
    if (rest >= CurrencyScale / 2) ++whole;
    if (rest <= -CurrencyScale / 2) --whole;
    return whole;
}

// The engine's native type code of a date or time field type.
uint8_t NativeDateType(TFieldType Type) {
    switch (Type) {
    case ftDate:
        return dtDate;
    case ftTime:
        return dtTime;
    default:
        return dtTimeStamp;
    }
}

bool IsDateType(TFieldType Type) {
    return Type == ftDate || Type == ftTime || Type == ftDateTime;
}

bool IsIntegerType(TFieldType Type) {
    return Type == ftSmallint || Type == ftInteger || Type == ftWord || Type == ftAutoInc ||
           Type == ftLargeint;
}

bool IsFloatType(TFieldType Type) {
    return Type == ftFloat || Type == ftCurrency;
}

bool IsMemoType(TFieldType Type) {
    return Type == ftMemo || Type == ftFmtMemo || Type == ftOraClob;
}

// The range an integer field takes.
void IntegerRange(TFieldType Type, int64_t& Low, int64_t& High) {
    switch (Type) {
    case ftSmallint:
        Low = std::numeric_limits<int16_t>::min();
        High = std::numeric_limits<int16_t>::max();
        break;
    case ftWord:
        Low = 0;
        High = std::numeric_limits<uint16_t>::max();
        break;
    case ftInteger:
    case ftAutoInc:
        Low = std::numeric_limits<int32_t>::min();
        High = std::numeric_limits<int32_t>::max();
        break;
    // SetAsLargeInt has turned away the other types before it asks, so this case serves
    // ftLargeint, which takes every int64.
    default:
        Low = std::numeric_limits<int64_t>::min();
        High = std::numeric_limits<int64_t>::max();
        break;
    }
}

bool TryParseBoolean(std::string_view Text, bool& Value) {
    // Only these two words count, in any ASCII case. Other text, such as "1", answers false and
    // leaves Value as it was.
    if (SameTextIgnoringAsciiCase(Text, "True")) {
        Value = true;
        return true;
    }
    if (SameTextIgnoringAsciiCase(Text, "False")) {
        Value = false;
        return true;
    }
    return false;
}

// Rounds half to even into an int64; false for NaN or out of range.
bool TryRoundToInt64(double X, int64_t& N) {
    const double r = std::nearbyint(X);
    // The upper bound is 2^63 itself and is excluded, because the largest int64 has no exact
    // double; the lower bound is exact and allowed. The negated test also turns away NaN, which
    // fails every comparison, before the cast would be undefined.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
    N = static_cast<int64_t>(r);
    return true;
}

// A date, a time, or a date with its time when it has one, in the user's formats.
std::string DateTimeText(TFieldType Type, TDateTime Value) {
    const TFormatSettings& settings = FormatSettings();
    if (Type == ftTime) return FormatTimePattern(Value, settings.LongTimeFormat);
    std::string text = FormatDatePattern(Value, settings.ShortDateFormat);
    // The fraction of a TDateTime is its time of day. A value of 45000.5 gets date and time, while
    // 45000.0, a midnight, gets the date alone.
    if (Type == ftDateTime && Value != std::floor(Value))
        text += " " + FormatTimePattern(Value, settings.LongTimeFormat);
    return text;
}

// A fixed-size native value read from the record, big enough for any type.
struct TNativeValue {
    // Starts uninitialised, so getters may look at it only after GetData has answered true.
    alignas(8) uint8_t Bytes[TBcdSize + 2];
};

} // namespace

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// Leaves the dataset's list, which holds plain pointers and would otherwise keep one to a
// destroyed field.
TField::~TField() {
    BeforeDestruction();
    if (FDataSet) FDataSet->FFields.Remove(this);
}

// Forgets the lookup dataset when it goes away. This relies on the free notification that
// SetLookupDataSet asks for.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
}

// Guards the setters of dataset, name, kind, type and size: each raises while the field's dataset
// is open. A field without a dataset may change freely.
void TField::CheckInactive() const {
    if (FDataSet && FDataSet->Active()) DatabaseError(SDataSetOpen, FDataSet);
}

// Moves the field between datasets, or detaches it when given null. Both datasets must be closed,
// and both checks come before either list changes, so a refused move leaves the field where it
// was. Setting the current dataset again does nothing, even while it is open.
void TField::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == FDataSet) return;
    CheckInactive();
    if (ADataSet && ADataSet->Active()) DatabaseError(SDataSetOpen, ADataSet);
    if (FDataSet) FDataSet->FFields.Remove(this);
    FDataSet = ADataSet;
    if (FDataSet) FDataSet->FFields.Add(this);
}

void TField::SetFieldName(std::string_view Value) {
    CheckInactive();
    FFieldName = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
    CheckInactive();
    FFieldKind = Value;
}

void TField::SetDataType(TFieldType Value) {
    CheckInactive();
    FDataType = Value;
}

void TField::SetSize(int32_t Value) {
    CheckInactive();
    FSize = Value;
}

// Drops the notification from the former lookup dataset before asking the new one for it. The
// order also suits setting the same dataset again, which ends up registered.
void TField::SetLookupDataSet(TDataSet* Value) {
    if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
    FLookupDataSet = Value;
    if (FLookupDataSet) FreeNotification(FLookupDataSet);
}

int32_t TField::Index() const {
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

int32_t TField::DataSize() const {
    return NativeDataSize(FDataType, FSize);
}

// The bytes a value takes in the record buffer. The getters and setters size their buffers by it,
// so it must agree with the types they read and write there. Text has one more byte for its
// closing zero: a Size of 10 takes 11.
int32_t NativeDataSize(TFieldType DataType, int32_t Size) {
    switch (DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
        return Size + 1;
    case ftSmallint:
    case ftWord:
    // A boolean is held as a 16-bit integer, as AsBoolean and SetAsBoolean read and write it.
    case ftBoolean:
        return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
        return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
        return 8;
    case ftBCD:
        return TBcdSize;
    case ftBytes:
        return Size;
    // Two bytes of length come before the data.
    case ftVarBytes:
        return Size + 2;
    default:
        // Zero stands for a type with no fixed native value here; Value answers Null for such a
        // type unless it is a memo or another blob.
        return 0;
    }
}

// Only binding is checked; unbinding passes without a test.
void TField::Bind(bool Binding) {
    if (Binding && FFieldKind == TFieldKind::fkLookup && !FLookupDataSet)
        DatabaseErrorFmt(SNoLookupDataSet, {DisplayName()}, FDataSet);
}

// ---- Native access ----

bool TField::GetData(void* Buffer) const {
    // While OnValidate runs, reads come from the value about to be written, so the handler sees it
    // through the ordinary getters. A null pending buffer means the new value is null. A null
    // Buffer asks only whether there is a value, which is how IsNull works.
    if (FValidating) {
        if (!FValidateBuffer) return false;
        // Copies the full native size whatever the value's length, so whoever passes the pending
        // buffer must supply that many bytes.
        if (Buffer) std::memcpy(Buffer, FValidateBuffer, static_cast<size_t>(DataSize()));
        return true;
    }
    return FDataSet && FDataSet->GetFieldData(this, Buffer);
}

void TField::SetData(const void* Buffer) {
    if (!FDataSet) DatabaseErrorFmt(SFieldAccessError, {DisplayName(), FieldTypeName(FDataType)});
    FDataSet->SetFieldData(this, Buffer);
}

bool TField::IsNull() const {
    return !GetData(nullptr);
}

// Lets OnValidate inspect a pending value, null for a cleared field. The handler refuses it by
// raising, and the exception goes on to the caller. The flag is reset on both ways out; otherwise
// later reads would still go to a buffer that may be gone. The buffer pointer itself may stay,
// since it is read only while the flag is set.
void TField::Validate(const void* Buffer) {
    if (!OnValidate) return;
    FValidating = true;
    FValidateBuffer = Buffer;
    try {
        OnValidate(this);
    } catch (...) {
        FValidating = false;
        throw;
    }
    FValidating = false;
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// Raises for a conversion the field's type does not offer. Several getters end with this call
// instead of a return value, so it must never return.
void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName}, FDataSet);
}

void TField::ConvertError(std::string_view Message, std::string_view Text) const {
    DatabaseErrorFmt(Message, {Text, DisplayName()}, FDataSet);
}

std::string TField::BlobText() const {
    return FDataSet ? FDataSet->GetBlobFieldData(this) : std::string();
}

// ---- Reading ----

std::string TField::AsString() const {
    if (IsStringFieldType(FDataType)) {
        // The buffer holds the whole native size because GetData fills that much; the text is then
        // cut at its first zero byte. Null and empty text both come out empty, so telling them
        // apart takes IsNull.
        std::string text(static_cast<size_t>(DataSize()), '\0');
        if (!GetData(text.data())) return {};
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    if (IsBlob()) return BlobText();
    if (FDataType == ftBytes || FDataType == ftVarBytes) {
        const Variant value = Value();
        if (value.IsNull()) return {};
        const std::vector<uint8_t> bytes = value.AsBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    if (IsDateType(FDataType)) {
        // Null is tested first because AsDateTime answers 0.0 for it, which would be written as a
        // real date.
        return IsNull() ? std::string() : DateTimeText(FDataType, AsDateTime());
    }
    return VarToStr(Value());
}

int64_t TField::AsLargeInt() const {
    TNativeValue v;
    if (IsStringFieldType(FDataType)) {
        const std::string text = AsString();
        int64_t n = 0;
        // Empty text, and so a null text field, reads as 0 without an error. The other getters
        // treat text fields alike.
        if (!text.empty() && !TryTextToInt64(text, n)) ConvertError(SNotAnInteger, text);
        return n;
    }
    // The type is checked before the value, so a wrong type raises even when the field is null.
    if (!IsIntegerType(FDataType) && !IsFloatType(FDataType) && FDataType != ftBCD) AccessError("Integer");
    if (!GetData(v.Bytes)) return 0;
    switch (FDataType) {
    case ftSmallint:
        return native::Get<int16_t>(v.Bytes);
    case ftWord:
        return native::Get<uint16_t>(v.Bytes);
    case ftInteger:
    case ftAutoInc:
        return native::Get<int32_t>(v.Bytes);
    case ftLargeint:
        return native::Get<int64_t>(v.Bytes);
    case ftBCD:
        // Halves go away from zero here but to the even neighbour for floating-point fields below:
        // 2.5 reads as 3 from a BCD field and as 2 from ftFloat.
        return CurrencyToWhole(native::GetCurrency(v.Bytes));
    default: {
        int64_t n = 0;
        const double x = native::Get<double>(v.Bytes);
        if (!TryRoundToInt64(x, n)) ConvertError(SNotAnInteger, FloatToText(x));
        return n;
    }
    }
}

// Goes through the 64-bit reading and raises when the result does not fit, so 3000000000 is an
// error and not a wrapped negative number.
int32_t TField::AsInteger() const {
    const int64_t n = AsLargeInt();
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        ConvertError(SNotAnInteger, Int64ToText(n));
    return static_cast<int32_t>(n);
}

double TField::AsFloat() const {
    TNativeValue v;
    if (IsStringFieldType(FDataType)) {
        const std::string text = AsString();
        double x = 0;
        if (!text.empty() && !TryTextToFloat(text, FormatSettings().DecimalSeparator, x))
            ConvertError(SNotAFloat, text);
        return x;
    }
    if (IsDateType(FDataType)) return AsDateTime();
    if (FDataType == ftBCD) return GetData(v.Bytes) ? CurrencyToFloat(native::GetCurrency(v.Bytes)) : 0.0;
    if (IsFloatType(FDataType)) return GetData(v.Bytes) ? native::Get<double>(v.Bytes) : 0.0;
    if (IsIntegerType(FDataType)) return static_cast<double>(AsLargeInt());
    AccessError("Float");
}

int64_t TField::AsCurrency() const {
    TNativeValue v;
    // Read straight from the BCD, without passing through a double that could lose digits.
    if (FDataType == ftBCD) return GetData(v.Bytes) ? native::GetCurrency(v.Bytes) : 0;
    if (IsStringFieldType(FDataType)) {
        const std::string text = AsString();
        int64_t c = 0;
        if (!text.empty() && !TryTextToCurrency(text, FormatSettings().DecimalSeparator, c))
            ConvertError(SNotAFloat, text);
        return c;
    }
    if (IsIntegerType(FDataType)) {
        const int64_t n = AsLargeInt();
        // Testing against the divided limits keeps the multiplication below from overflowing:
        // 922337203685477 still fits in ten-thousandths, one more does not.
        if (n > INT64_MAX / CurrencyScale || n < INT64_MIN / CurrencyScale)
            ConvertError(SNotAFloat, Int64ToText(n));
        return n * CurrencyScale;
    }
    if (IsFloatType(FDataType)) {
        const double x = AsFloat();
        int64_t c = 0;
        if (!TryFloatToCurrency(x, c)) ConvertError(SNotAFloat, FloatToText(x));
        return c;
    }
    AccessError("Currency");
}

TDateTime TField::AsDateTime() const {
    TNativeValue v;
    if (IsDateType(FDataType)) {
        if (!GetData(v.Bytes)) return 0.0;
        TTimeStamp stamp;
        TDateTime value = 0.0;
        // A native value that cannot be read leaves 0.0, the same answer as null, and raises
        // nothing.
        if (ReadNativeDateTime(v.Bytes, NativeDateType(FDataType), stamp))
            TryTimeStampToDateTime(FDataType == ftTime ? TTimeStamp{DateDelta, stamp.Time} : stamp, value);
        return value;
    }
    if (IsStringFieldType(FDataType)) {
        const std::string text = AsString();
        TDateTime value = 0.0;
        if (!text.empty() && !TryLocalTextToDateTime(text, value)) ConvertError(SNotADateTime, text);
        return value;
    }
    // The number is taken as a TDateTime as it stands: days, with the time as the fraction.
    if (IsFloatType(FDataType)) return AsFloat();
    AccessError("DateTime");
}

bool TField::AsBoolean() const {
    TNativeValue v;
    if (FDataType == ftBoolean) return GetData(v.Bytes) && native::Get<int16_t>(v.Bytes) != 0;
    if (IsStringFieldType(FDataType)) {
        const std::string text = AsString();
        bool value = false;
        if (!text.empty() && !TryParseBoolean(text, value)) ConvertError(SNotABoolean, text);
        return value;
    }
    AccessError("Boolean");
}

Variant TField::Value() const {
    TNativeValue v;
    // Memos are taken here, ahead of the blob branch, so they come out as text and not as bytes.
    if (IsStringFieldType(FDataType) || IsMemoType(FDataType)) {
        if (IsNull()) return Variant::Null();
        return Variant(AsString());
    }
    if (IsBlob()) {
        if (IsNull()) return Variant::Null();
        const std::string bytes = BlobText();
        return Variant::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    if (FDataType == ftBytes || FDataType == ftVarBytes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()));
        if (!GetData(bytes.data())) return Variant::Null();
        // The whole field comes back, with the zeros SetValue pads it with: 3 bytes stored in a
        // field of Size 5 read as 5.
        if (FDataType == ftBytes) return Variant::FromBytes(std::move(bytes));
        // The stored length is held to Size, so a bad one cannot read past the buffer. With a Size
        // of 10 and a stored length of 50, 10 bytes are returned.
        const size_t length =
            std::min<size_t>(native::Get<uint16_t>(bytes.data()), static_cast<size_t>(FSize));
        return Variant::FromBytes(bytes.data() + 2, length);
    }
    if (DataSize() == 0) return Variant::Null();
    if (!GetData(v.Bytes)) return Variant::Null();
    switch (FDataType) {
    case ftSmallint:
        return Variant(native::Get<int16_t>(v.Bytes));
    case ftWord:
        return Variant(native::Get<uint16_t>(v.Bytes));
    case ftInteger:
    case ftAutoInc:
        return Variant(native::Get<int32_t>(v.Bytes));
    case ftLargeint:
        return Variant(native::Get<int64_t>(v.Bytes));
    case ftBoolean:
        return Variant(native::Get<int16_t>(v.Bytes) != 0);
    case ftFloat:
    case ftCurrency:
        return Variant(native::Get<double>(v.Bytes));
    case ftBCD:
        return Variant::FromCurrency(native::GetCurrency(v.Bytes));
    case ftDate:
    case ftTime:
    case ftDateTime:
        return Variant::FromDateTime(AsDateTime());
    default:
        return Variant::Null();
    }
}

Variant TField::OldValue() const {
    return FDataSet ? FDataSet->GetStateFieldValue(TDataSetState::dsOldValue, this) : Variant::Null();
}

Variant TField::NewValue() const {
    return FDataSet ? FDataSet->GetStateFieldValue(TDataSetState::dsNewValue, this) : Variant::Null();
}

std::string TField::DisplayText() const {
    // A null shows as empty text whatever the format, so a numeric pattern cannot turn it into a
    // formatted zero.
    if (IsNull()) return {};
    if (!FDisplayFormat.empty()) {
        if (IsDateType(FDataType)) return FormatDateTime(FDisplayFormat, AsDateTime());
        // BCD fields are formatted from ten-thousandths and stay exact; the other numbers go
        // through a double. Types not named here ignore the display format.
        if (FDataType == ftBCD) return FormatCurr(FDisplayFormat, AsCurrency());
        if (IsFloatType(FDataType) || IsIntegerType(FDataType)) return FormatFloat(FDisplayFormat, AsFloat());
    }
    return AsString();
}

// ---- Writing ----

void TField::SetAsString(std::string_view Value) {
    if (IsStringFieldType(FDataType)) {
        // Text longer than the field is cut to its size, as the record keeps it.
        const size_t size = static_cast<size_t>(FSize);
        const std::string_view kept = Value.substr(0, std::min(Value.size(), size));
        // The buffer is the field's whole native size: a validation or the
        // record copies that many bytes out of it.
        const size_t native = std::max(static_cast<size_t>(DataSize()), kept.size() + 1);
        // Values of up to 256 bytes are built without an allocation. Both buffers are declared
        // outside the branch because the chosen one must last until SetData returns.
        char stack[256];
        std::string heap;
        char* buffer = stack;
        if (native > sizeof stack) {
            heap.resize(native);
            buffer = heap.data();
        }
        std::memcpy(buffer, kept.data(), kept.size());
        // Closes the text and clears the rest, so no leftover stack bytes reach the record. "abc"
        // in a field of Size 10 is 3 characters and 8 zeros.
        std::memset(buffer + kept.size(), 0, native - kept.size());
        SetData(buffer);
        return;
    }
    if (IsBlob()) {
        if (!FDataSet) AccessError("String");
        FDataSet->SetBlobFieldData(this, Value);
        return;
    }
    // For the remaining types empty text means null; a text or blob field has already taken it
    // above as an empty value.
    if (Value.empty()) {
        Clear();
        return;
    }
    SetText(Value);
}

// Text into a field that is not a text field; the value changes only when
// the whole text reads as the field's type.
void TField::SetText(std::string_view Text) {
    const char separator = FormatSettings().DecimalSeparator;
    if (IsIntegerType(FDataType)) {
        int64_t n = 0;
        if (!TryTextToInt64(Text, n)) ConvertError(SNotAnInteger, Text);
        // The typed setter does the range check, so text that reads as a number can still be
        // refused there.
        SetAsLargeInt(n);
    } else if (IsFloatType(FDataType)) {
        double x = 0;
        if (!TryTextToFloat(Text, separator, x)) ConvertError(SNotAFloat, Text);
        SetAsFloat(x);
    } else if (FDataType == ftBCD) {
        int64_t c = 0;
        if (!TryTextToCurrency(Text, separator, c)) ConvertError(SNotAFloat, Text);
        SetAsCurrency(c);
    } else if (FDataType == ftBoolean) {
        bool b = false;
        if (!TryParseBoolean(Text, b)) ConvertError(SNotABoolean, Text);
        SetAsBoolean(b);
    } else if (FDataType == ftDate) {
        TDateTime d = 0;
        if (!TryLocalTextToDate(Text, d)) ConvertError(SNotADate, Text);
        SetAsDateTime(d);
    } else if (FDataType == ftTime) {
        TDateTime d = 0;
        if (!TryLocalTextToTime(Text, d)) ConvertError(SNotATime, Text);
        SetAsDateTime(d);
    } else if (FDataType == ftDateTime) {
        TDateTime d = 0;
        if (!TryLocalTextToDateTime(Text, d)) ConvertError(SNotADateTime, Text);
        SetAsDateTime(d);
    } else if (FDataType == ftBytes || FDataType == ftVarBytes) {
        // SetValue adds the padding or the length prefix that the native form needs.
        SetValue(Variant::FromBytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
    } else {
        AccessError("String");
    }
}

void TField::SetAsLargeInt(int64_t Value) {
    TNativeValue v;
    if (IsStringFieldType(FDataType)) {
        SetAsString(Int64ToText(Value));
        return;
    }
    if (IsFloatType(FDataType)) {
        SetAsFloat(static_cast<double>(Value));
        return;
    }
    if (FDataType == ftBCD) {
        // The same limits as in AsCurrency, tested before the multiplication can overflow.
        if (Value > INT64_MAX / CurrencyScale || Value < INT64_MIN / CurrencyScale)
            ConvertError(SNotAFloat, Int64ToText(Value));
        SetAsCurrency(Value * CurrencyScale);
        return;
    }
    if (!IsIntegerType(FDataType)) AccessError("Integer");
    int64_t low = 0, high = 0;
    IntegerRange(FDataType, low, high);
    // Must come before the narrowing casts below: 40000 in an ftSmallint field raises here, where
    // the cast would store -25536.
    if (Value < low || Value > high)
        DatabaseErrorFmt(SFieldRangeError,
                         {Int64ToText(Value), DisplayName(), Int64ToText(low), Int64ToText(high)}, FDataSet);
    switch (FDataType) {
    case ftSmallint:
        native::Put<int16_t>(v.Bytes, static_cast<int16_t>(Value));
        break;
    case ftWord:
        native::Put<uint16_t>(v.Bytes, static_cast<uint16_t>(Value));
        break;
    case ftLargeint:
        native::Put<int64_t>(v.Bytes, Value);
        break;
    // Serves ftInteger and ftAutoInc, whose 32-bit range has been checked.
    default:
        native::Put<int32_t>(v.Bytes, static_cast<int32_t>(Value));
        break;
    }
    SetData(v.Bytes);
}

void TField::SetAsInteger(int32_t Value) {
    SetAsLargeInt(Value);
}

void TField::SetAsFloat(double Value) {
    TNativeValue v;
    if (IsFloatType(FDataType)) {
        native::Put<double>(v.Bytes, Value);
        SetData(v.Bytes);
    } else if (FDataType == ftBCD) {
        int64_t c = 0;
        if (!TryFloatToCurrency(Value, c)) ConvertError(SNotAFloat, FloatToText(Value));
        SetAsCurrency(c);
    } else if (IsIntegerType(FDataType)) {
        int64_t n = 0;
        // Rounds halves to even, so 2.5 is stored as 2, then leaves the check of the field's own
        // range to SetAsLargeInt.
        if (!TryRoundToInt64(Value, n)) ConvertError(SNotAnInteger, FloatToText(Value));
        SetAsLargeInt(n);
    } else if (IsDateType(FDataType)) {
        SetAsDateTime(Value);
    } else if (IsStringFieldType(FDataType)) {
        SetAsString(FloatToText(Value));
    } else {
        AccessError("Float");
    }
}

void TField::SetAsCurrency(int64_t Value) {
    TNativeValue v;
    if (FDataType == ftBCD) {
        // The BCD keeps the field's decimals (Size), four when none is set.
        const uint8_t decimals = static_cast<uint8_t>(FSize > 0 && FSize < 4 ? FSize : 4);
        // With a Size of 2 the BCD gets two decimals; a Size of 0 or 7 falls back to four, the
        // precision of a currency. A value that cannot be packed raises before anything is
        // written.
        if (!native::PutCurrency(v.Bytes, Value, decimals))
            ConvertError(SNotAFloat, CurrencyToGeneralText(Value, '.'));
        SetData(v.Bytes);
    } else if (IsFloatType(FDataType) || IsDateType(FDataType)) {
        SetAsFloat(CurrencyToFloat(Value));
    } else if (IsIntegerType(FDataType)) {
        // Rounds exactly, halves away from zero: 25000 (2.5) is stored as 3, unlike the same
        // amount given to SetAsFloat.
        SetAsLargeInt(CurrencyToWhole(Value));
    } else if (IsStringFieldType(FDataType)) {
        SetAsString(CurrencyToGeneralText(Value, FormatSettings().DecimalSeparator));
    } else {
        AccessError("Currency");
    }
}

void TField::SetAsDateTime(TDateTime Value) {
    TNativeValue v;
    if (IsDateType(FDataType)) {
        TTimeStamp stamp;
        if (!TryDateTimeToTimeStamp(Value, stamp)) ConvertError(SNotADateTime, FloatToText(Value));
        WriteNativeDateTime(v.Bytes, NativeDateType(FDataType), stamp);
        SetData(v.Bytes);
    } else if (IsFloatType(FDataType)) {
        SetAsFloat(Value);
    } else if (IsStringFieldType(FDataType)) {
        // Written as a full date-time, so a midnight value leaves only its date in the text.
        SetAsString(DateTimeText(ftDateTime, Value));
    } else {
        AccessError("DateTime");
    }
}

void TField::SetAsBoolean(bool Value) {
    TNativeValue v;
    if (FDataType == ftBoolean) {
        native::Put<int16_t>(v.Bytes, Value ? 1 : 0);
        SetData(v.Bytes);
    } else if (IsStringFieldType(FDataType)) {
        SetAsString(Value ? "True" : "False");
    } else {
        AccessError("Boolean");
    }
}

void TField::SetValue(const Variant& Value) {
    // Null clears a field of any type, so the conversions below always start from a real value.
    if (Value.IsEmptyOrNull()) {
        Clear();
        return;
    }
    if (IsStringFieldType(FDataType) || IsMemoType(FDataType)) {
        SetAsString(Value.AsString());
    } else if (IsBlob() || FDataType == ftBytes || FDataType == ftVarBytes) {
        const std::vector<uint8_t> bytes = Value.AsBytes();
        if (IsBlob()) {
            // The view carries its length, so zero bytes inside a blob are kept.
            SetAsString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return;
        }
        // Bytes beyond Size are dropped and a shorter value is padded with zeros. The buffer has
        // the full native size, which SetData passes on to readers that copy that much.
        std::vector<uint8_t> data(static_cast<size_t>(DataSize()), 0);
        const size_t length = std::min(bytes.size(), static_cast<size_t>(FSize));
        if (FDataType == ftBytes) {
            std::copy_n(bytes.begin(), length, data.begin());
        } else {
            // The prefix counts the bytes kept, not those given: six bytes into a Size of 4 store
            // a length of 4 and the first four bytes.
            native::Put<uint16_t>(data.data(), static_cast<uint16_t>(length));
            std::copy_n(bytes.begin(), length, data.begin() + 2);
        }
        SetData(data.data());
    } else if (IsIntegerType(FDataType)) {
        SetAsLargeInt(Value.AsInt64());
    } else if (FDataType == ftBoolean) {
        SetAsBoolean(Value.AsBoolean());
    } else if (IsFloatType(FDataType)) {
        SetAsFloat(Value.AsFloat());
    } else if (FDataType == ftBCD) {
        SetAsCurrency(Value.AsCurrency());
    } else if (IsDateType(FDataType)) {
        SetAsDateTime(Value.AsDateTime());
    } else {
        // Names the variant's type in the message, since the field's type has no conversion at
        // all.
        AccessError(VarTypeName(Value.Type()));
    }
}

// ---- The field list ----

TField* TFields::FindField(std::string_view Name) const {
    // Searches in list order, ignoring ASCII case; if two fields share a name, the earlier one is
    // found. Answers null for an unknown name, where FieldByName raises.
    for (TField* field : FList)
        if (SameTextIgnoringAsciiCase(field->FieldName(), Name)) return field;
    return nullptr;
}

TField* TFields::FieldByName(std::string_view Name) const {
    TField* field = FindField(Name);
    if (!field) DatabaseErrorFmt(SFieldNotFound, {Name}, FDataSet);
    return field;
}

TField* TFields::FieldByNumber(int32_t FieldNo) const {
    // The number is the field's own FieldNo, not its place in the list; null when no field has it.
    for (TField* field : FList)
        if (field->FieldNo() == FieldNo) return field;
    return nullptr;
}

int32_t TFields::IndexOf(const TField* Field) const {
    const auto it = std::find(FList.begin(), FList.end(), Field);
    return it == FList.end() ? -1 : static_cast<int32_t>(it - FList.begin());
}

// Appends without looking for duplicates. TField::SetDataSet keeps a field listed once by removing
// it from its former list first.
void TFields::Add(TField* Field) {
    FList.push_back(Field);
}

void TFields::Remove(TField* Field) {
    // A field that is not listed is no error. Removing one moves the later fields up, so their
    // Index drops by one.
    FList.erase(std::remove(FList.begin(), FList.end(), Field), FList.end());
}

} // namespace velqor
