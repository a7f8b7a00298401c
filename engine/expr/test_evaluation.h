/*
 * Runs an expression from text to a printable result, so that a test can compare plain strings.
 * EvalText parses and verifies the text, lets the evaluator fetch column values through
 * TTestRecord::Callback, and turns the root node into text with ResultText. Column types come from
 * the fake table used by Verified and only the values from the record, so a column has to exist in
 * that table to be used.
 */
#pragma once
// Test helpers for evaluating expressions: a record of named column values
// with a field callback, and a readable text of a node's result.

#include "engine/expr/expression_evaluator.h"
#include "engine/expr/test_expression.h"
#include "engine/support/calendar.h"
#include "engine/support/native_access.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <variant>

namespace velqor::testing_support {

// Column values by upper-case name; a column without a value is NULL.
class TTestRecord : public IExpressionObject {
  public:
    using TValue = std::variant<int64_t, double, std::string>;
    // Keys must be given in upper case: the callback converts the field's name before the lookup,
    // but Set stores a name as it is.
    std::map<std::string, TValue> Values;
    // Counts the callback's calls, also those that find no value, so a test can see how often
    // columns were read.
    int Fetches = 0;

    // Replaces an earlier value of the same name and returns the record, so calls can be chained.
    TTestRecord& Set(const std::string& name, TValue v) {
        Values[name] = std::move(v);
        return *this;
    }

    static void Callback(IExpressionObject* clientData, const uint8_t*, TExpToken* field) {
        auto* record = static_cast<TTestRecord*>(clientData);
        ++record->Fetches;
        std::string upper = field->FieldName;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        auto it = record->Values.find(upper);
        uint8_t* out = field->Value();
        // Clearing the buffer first gives short strings their terminator and leaves no bytes of
        // the previous value behind a NULL.
        if (field->DataSize() > 0) std::memset(out, 0, static_cast<size_t>(field->DataSize()));
        if (it == record->Values.end()) {
            field->IsNull = true;
            return;
        }
        field->IsNull = false;
        const TValue& v = it->second;
        auto asInt = [&] {
            // A double is cut towards zero, so 2.9 is stored as 2. A text value for a numeric
            // column throws std::bad_variant_access.
            return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : int64_t(std::get<double>(v));
        };
        auto asDouble = [&] {
            return std::holds_alternative<double>(v) ? std::get<double>(v) : double(std::get<int64_t>(v));
        };
        switch (field->DataType) {
        case dtString:
        case dtBlob: {
            // Copies at most DataSize - 1 bytes, so the last byte stays zero: a column of size 31
            // holds 30 characters and longer text is cut.
            const std::string& s = std::get<std::string>(v);
            std::memcpy(out, s.data(),
                        std::min<size_t>(s.size(), static_cast<size_t>(field->DataSize() - 1)));
            // An empty text counts as NULL, overriding the flag set above.
            field->IsNull = s.empty();
            break;
        }
        case dtSmallInt:
            native::Put<int16_t>(out, static_cast<int16_t>(asInt()));
            break;
        case dtWord:
            native::Put<uint16_t>(out, static_cast<uint16_t>(asInt()));
            break;
        case dtBoolean:
            native::Put<uint16_t>(out, asInt() != 0 ? 1 : 0);
            break;
        case dtInteger:
        case dtDate:
        case dtTime:
            native::Put<int32_t>(out, static_cast<int32_t>(asInt()));
            break;
        case dtLargeInt:
            native::Put<int64_t>(out, asInt());
            break;
        case dtFloat:
        case dtTimeStamp:
            native::Put<double>(out, asDouble());
            break;
        case dtBCD:
            // The value passes through a currency scaled by 10000, so 12.34 becomes 123400.
            // Rounding is needed because the product of a double may fall just below the whole
            // number.
            native::PutCurrency(out, static_cast<int64_t>(std::llround(asDouble() * 10000)),
                                field->DataDecimals);
            break;
        default:
            break;
        }
    }
};

// "NULL", "true", "12", "1.5F", "'abc'", "12.3400$" (BCD), "2024-05-01" (date) ...
inline std::string ResultText(TExpToken& t) {
    // Tested first, so the value bytes of a NULL are not interpreted.
    if (t.IsNull) return "NULL";
    const uint8_t* p = t.Value();
    char buf[64];
    switch (t.DataType) {
    case dtBoolean:
        return native::Get<uint16_t>(p) ? "true" : "false";
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        return std::to_string(native::GetIntegral(t.DataType, p));
    case dtFloat:
        // The suffix shows the type as well as the value: a float 2 reads 2F, an integer 2 reads
        // 2.
        std::snprintf(buf, sizeof buf, "%.15gF", native::Get<double>(p));
        return buf;
    case dtTimeStamp:
        std::snprintf(buf, sizeof buf, "%.0fms", native::Get<double>(p));
        return buf;
    case dtBCD: {
        const int64_t c = native::GetCurrency(p);
        // Four decimals are always printed, and the node's own number of decimals follows the $:
        // 12.34 with two decimals reads 12.3400$2.
        std::snprintf(buf, sizeof buf, "%.4f$%d", static_cast<double>(c) / 10000, t.DataDecimals);
        return buf;
    }
    case dtString:
    case dtBlob:
        // The length is limited by DataSize, so text that fills its buffer without a terminator is
        // not read past the end.
        return "'" +
               std::string(reinterpret_cast<const char*>(p),
                           strnlen(reinterpret_cast<const char*>(p), t.DataSize())) +
               "'";
    case dtDate: {
        int32_t y, m, d;
        const int32_t day = native::Get<int32_t>(p);
        // Checked before decoding, so a day number out of range shows up as text in the
        // comparison.
        if (!IsValidDayNumber(day)) return "baddate";
        DecodeDayNumber(day, y, m, d);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
        return buf;
    }
    case dtTime:
        return std::to_string(native::Get<int32_t>(p)) + "ms";
    default:
        return "?";
    }
}

// Parses, verifies and evaluates a filter-like expression over a record,
// with the custom functions of the engine given.
inline std::string EvalText(const std::string& text, TTestRecord& record, int32_t locale = 0,
                            IExpressionEngine* engine = nullptr) {
    // Boolean transformation is switched off and unknown types are allowed, unlike the verifier's
    // refusals tested elsewhere. The tree is declared before the evaluator, which gets a bare
    // pointer to it, and so outlives it.
    TExpTokenPtr tree = Verified(text, false, true, engine);
    TExpressionEvaluator evaluator(tree.get(), engine);
    evaluator.Evaluate(nullptr, &record, &TTestRecord::Callback, locale);
    return ResultText(*tree);
}

// For expressions without columns; any column that is used reads as NULL.
inline std::string EvalText(const std::string& text) {
    TTestRecord none;
    return EvalText(text, none);
}

// The encoder's return value is dropped, so pass only real calendar dates.
inline int32_t Day(int32_t y, int32_t m, int32_t d) {
    int32_t n = 0;
    TryEncodeDayNumber(y, m, d, n);
    return n;
}

} // namespace velqor::testing_support
