#include "engine/expr/expression_evaluator.h"

#include "engine/support/char_classes.h"

#include "engine/expr/expression_operators.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/operand_types.h"
#include "engine/support/buffer_routines.h"
#include "engine/support/calendar.h"
#include "engine/support/currency.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"
#include "engine/support/intervals.h"
#include "engine/support/native_access.h"
#include "engine/support/native_values.h"
#include "engine/support/numeric.h"
#include "engine/support/os_locale.h"
#include "engine/support/os_system.h"
#include "engine/support/pattern_match.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_map>

namespace velqor {

using native::Get;
using native::Put;

namespace {

constexpr int32_t kNone = -1;

// The text of a value as a view: up to its terminator within DataSize.
std::string_view TextView(TExpToken& t) {
    return std::string_view(OperandText(t));
}

void SetNull(TExpToken& t) {
    t.IsNull = true;
    if (t.DataSize() > 0) std::memset(t.Value(), 0, static_cast<size_t>(t.DataSize()));
}

// Writes a text result of known length; an empty one makes the node NULL.
void SetTextResult(TExpToken& t, const char* text, size_t length) {
    t.SetDataSize(static_cast<int32_t>(length) + 1);
    if (length > 0) std::memmove(t.Value(), text, length);
    t.Value()[length] = 0;
    t.IsNull = length == 0;
}

void PutInt32(TExpToken& t, int32_t v) {
    Put<int32_t>(t.Value(), v);
}

} // namespace

long double NumericValueToFloat(uint8_t DataType, const uint8_t* Value) {
    switch (DataType) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        return static_cast<long double>(native::GetIntegral(DataType, Value));
    case dtFloat:
        return Get<double>(Value);
    case dtBCD:
        return static_cast<long double>(native::GetCurrency(Value)) / 10000;
    default:
        return 0;
    }
}

// ---- Conversions of node values ----

namespace {

// Grows to the largest size asked for and never shrinks, so that converting
// record after record allocates nothing.
std::vector<uint8_t>& WorkBuffer(size_t size) {
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

} // namespace

void AssignConvertedValue(TExpToken& Target, TExpToken& Source) {
    if (&Target == &Source) return;
    if (Source.IsNull) {
        Target.IsNull = true;
        if (Target.DataType == dtBlob) Target.SetDataSize(1);
        if (Target.DataSize() > 0) std::memset(Target.Value(), 0, static_cast<size_t>(Target.DataSize()));
    } else if (Target.DataType != dtBlob && Source.DataType != dtBlob) {
        const int32_t sourceSize = std::max(Source.DataSize(), 0);
        const int32_t targetSize = std::max(Target.DataSize(), 0);
        // Room for either form and for any text the conversion writes.
        const size_t room = static_cast<size_t>(std::max({sourceSize, targetSize, 513})) + 64;
        std::vector<uint8_t>& work = WorkBuffer(room);
        std::memset(work.data(), 0, room);
        std::memcpy(work.data(), Source.Value(),
                    static_cast<size_t>(std::min(sourceSize, Source.ValueBufferSize())));
        if (Source.DataType == dtString && sourceSize > 0) work[static_cast<size_t>(sourceSize) - 1] = 0;
        const uint16_t s16 = static_cast<uint16_t>(std::min(sourceSize, 65535));
        const uint16_t t16 = static_cast<uint16_t>(std::min(targetSize, 65535));
        if (ConvertFieldValue(Source.DataType, s16, Source.DataDecimals, Target.DataType, t16,
                              Target.DataDecimals, work.data())) {
            Target.IsNull = false;
            std::memcpy(Target.Value(), work.data(), static_cast<size_t>(targetSize));
            if (Target.DataType == dtString && targetSize > 0) Target.Value()[targetSize - 1] = 0;
        } else {
            SetNull(Target);
        }
    } else if (Target.DataType == dtString) { // from a BLOB
        const int32_t n = std::min({Source.DataSize(), Target.DataSize(), Source.ValueBufferSize()});
        if (n > 0) std::memcpy(Target.Value(), Source.Value(), static_cast<size_t>(n));
        if (Target.DataSize() > 0) Target.Value()[Target.DataSize() - 1] = 0;
        Target.IsNull = false;
    } else { // to a BLOB
        const int32_t sourceSize = std::max(Source.DataSize(), 0);
        const bool addTerminator =
            Source.DataType == dtBlob && Source.SubType != fsMemo && Target.SubType == fsMemo;
        Target.SetDataSize(sourceSize + (addTerminator ? 1 : 0));
        std::memcpy(Target.Value(), Source.Value(),
                    static_cast<size_t>(std::min(sourceSize, Source.ValueBufferSize())));
        if (Target.SubType == fsMemo && Target.DataSize() > 0) Target.Value()[Target.DataSize() - 1] = 0;
        Target.IsNull = false;
    }
    if (Target.DataType == dtBoolean)
        Put<uint16_t>(Target.Value(), NormalizeBoolean(Get<uint16_t>(Target.Value())));
}

void EvaluateExtract(TExpToken& Source, TExpToken& Target) {
    if (Source.IsNull) {
        SetNull(Target);
        return;
    }
    Target.IsNull = false;
    int32_t day = 0, ms = 0;
    bool hasDate = false, hasTime = false;
    switch (Source.DataType) {
    case dtDate:
        day = Get<int32_t>(Source.Value());
        hasDate = IsValidDayNumber(day);
        break;
    case dtTime:
        ms = Get<int32_t>(Source.Value());
        hasTime = ms >= 0 && ms < MSecsPerDay;
        break;
    case dtTimeStamp: {
        TTimeStamp stamp;
        if (TryMSecsToTimeStamp(Get<double>(Source.Value()), stamp) && IsValidTimeStamp(stamp)) {
            day = stamp.Date;
            ms = stamp.Time;
            hasDate = hasTime = true;
        }
        break;
    }
    default:
        break;
    }
    int32_t result = 0;
    const TExpOperator op = Target.TokenOperator;
    if (hasDate && (op == eoEXTRACTYEAR || op == eoEXTRACTMONTH || op == eoEXTRACTDAY ||
                    op == eoEXTRACTWEEK || op == eoEXTRACTDAYOFWEEK || op == eoEXTRACTDAYOFYEAR)) {
        int32_t y, m, d;
        DecodeDayNumber(day, y, m, d);
        const TDateTime date = static_cast<double>(day) - DateDelta;
        switch (op) {
        case eoEXTRACTYEAR:
            result = y;
            break;
        case eoEXTRACTMONTH:
            result = m;
            break;
        case eoEXTRACTDAY:
            result = d;
            break;
        case eoEXTRACTWEEK:
            result = IsoWeekOfYear(date);
            break;
        case eoEXTRACTDAYOFWEEK:
            result = IsoDayOfWeek(date);
            break;
        default:
            result = DayOfYearOf(date);
            break;
        }
    } else if (hasTime) {
        switch (op) {
        case eoEXTRACTHOUR:
            result = ms / 3600000;
            break;
        case eoEXTRACTMINUTE:
            result = ms / 60000 % 60;
            break;
        case eoEXTRACTSECOND:
            result = ms / 1000 % 60;
            break;
        case eoEXTRACTMSECOND:
            result = ms % 1000;
            break;
        default:
            break;
        }
    }
    PutInt32(Target, result);
}

// ---- The prepared plan ----

struct TExpressionEvaluator::TPlan {
    struct TStep;
    using TRun = void (*)(TPlan&, const TStep&);

    struct TStep {
        TExpToken* Token = nullptr;
        TRun Run = nullptr;
        TBinaryKernel Binary = nullptr;
        TUnaryKernel Unary = nullptr;
        int32_t Left = kNone;
        int32_t Right = kNone;
        int32_t FirstChild = 0; // into Children
        int32_t ChildCount = 0;
        int32_t Extra = kNone; // into Customs
        IEvaluationSubSelect* SubSelect = nullptr;
        IEvaluationDataSource* Source = nullptr;
        IEvaluationDataSource* ArgumentSource = nullptr;
    };

    // What a custom-function call keeps from record to record.
    struct TCustomState {
        TCustomFunctionCall Call;
        std::vector<uint8_t> Result;
        std::vector<TExpToken*> Arguments;
    };

    TExpToken* Root = nullptr;
    int32_t RootStep = kNone;
    std::vector<TStep> Steps;
    std::vector<int32_t> Children;
    std::vector<TCustomState> Customs;
    TExpToken Scratch; // a boolean for NULLIF when the tree has none of its own

    // Per evaluation
    const uint8_t* Record = nullptr;
    IExpressionObject* ClientData = nullptr;
    pEvaluateFieldCallback FieldCallback = nullptr;
    int32_t Locale = 0;

    void Eval(int32_t index) {
        const TStep& s = Steps[static_cast<size_t>(index)];
        s.Token->InvalidValue = false;
        s.Run(*this, s);
    }
    TExpToken& Node(int32_t index) const { return *Steps[static_cast<size_t>(index)].Token; }
    int32_t Child(const TStep& s, int32_t i) const {
        return i < s.ChildCount ? Children[static_cast<size_t>(s.FirstChild + i)] : kNone;
    }
    TExpToken* ChildToken(const TStep& s, int32_t i) const {
        const int32_t c = Child(s, i);
        return c == kNone ? nullptr : &Node(c);
    }
    // Evaluates argument i and returns its node; nil when absent.
    TExpToken* Arg(const TStep& s, int32_t i) {
        const int32_t c = Child(s, i);
        if (c == kNone) return nullptr;
        Eval(c);
        return &Node(c);
    }

    int32_t Build(TExpToken* token);
    // Builds the nodes as the step's children in order; an absent one keeps
    // its place (as kNone) only where positions count.
    void BuildChildren(TStep& step, const std::vector<TExpToken*>& nodes, bool keepAbsent);
    void BuildFunction(TStep& step);
};

namespace {

using TPlan = TExpressionEvaluator::TPlan;
using TStep = TPlan::TStep;

// ---- Node kinds ----

void RunNothing(TPlan&, const TStep&) {}

void RunField(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    if (p.FieldCallback == nullptr) {
        TErrorContext context;
        context.Message = "Internal error: Column \"" + t.FieldName + "\" specified illegally";
        context.Line = t.Line;
        context.Column = t.Column;
        RaiseEngineError(VELQOR_SQLPARSE, context);
    }
    p.FieldCallback(p.ClientData, p.Record, &t);
}

void RunUnary(TPlan& p, const TStep& s) {
    s.Token->IsNull = false;
    if (s.Left == kNone) return;
    p.Eval(s.Left);
    s.Unary(p.Node(s.Left), *s.Token);
}

// Sizes a node for the two texts joined; beyond the longest result it is cut.
void SizeForJoinedText(TExpToken& t, const TExpToken& l, const TExpToken& r) {
    const int64_t size = TextJoinSize(l, r);
    t.SetDataSize(static_cast<int32_t>(std::clamp<int64_t>(size, 1, MaxTextResultLength + 1)));
    t.DataDecimals = 0;
}

// Evaluates both operands of a binary or comparison step; false when one is
// missing.
bool EvalOperands(TPlan& p, const TStep& s) {
    s.Token->IsNull = false;
    if (s.Left == kNone || s.Right == kNone) return false;
    p.Eval(s.Left);
    p.Eval(s.Right);
    return true;
}

void RunBinary(TPlan& p, const TStep& s) {
    if (!EvalOperands(p, s)) return;
    TExpToken& t = *s.Token;
    TExpToken& l = p.Node(s.Left);
    TExpToken& r = p.Node(s.Right);
    if (t.TokenOperator == eoADD && IsTextJoin(l.DataType, r.DataType)) SizeForJoinedText(t, l, r);
    s.Binary(l, r, t, p.Locale);
}

// A chain of AND (or OR) operands, evaluated in order in a loop: the first
// false (true) one decides and the rest are not evaluated.
template <bool IsAnd> void RunLogicChain(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    for (int32_t i = 0; i < s.ChildCount; ++i) {
        const int32_t c = p.Child(s, i);
        p.Eval(c);
        const bool value = BooleanWord(p.Node(c)) != 0;
        if (value != IsAnd) {
            SetBooleanResult(t, !IsAnd);
            return;
        }
    }
    SetBooleanResult(t, IsAnd);
}

void RunCompare(TPlan& p, const TStep& s) {
    if (!EvalOperands(p, s)) return;
    TExpToken& t = *s.Token;
    TExpToken& l = p.Node(s.Left);
    TExpToken& r = p.Node(s.Right);
    if (native::IsTextType(l.DataType))
        EvaluateStringCompare(t.TokenOperator, static_cast<uint16_t>(std::clamp(t.PartialLength, 0, 65535)),
                              t.CaseInsensitive, l, r, t, p.Locale);
    else
        s.Binary(l, r, t, p.Locale);
}

// ---- Extended predicates ----

void Finish(TExpToken& t, bool value, bool negate) {
    t.IsNull = false;
    SetBooleanResult(t, negate ? !value : value);
}

// The first character of argument i (a LIKE escape, a TRIM character): a
// constant is read as it stands, anything else is evaluated first. NUL when
// it is NULL; absent when there is no such argument.
char CharArgument(TPlan& p, const TStep& s, int32_t i, char absent) {
    const int32_t c = p.Child(s, i);
    if (c == kNone) return absent;
    TExpToken& ct = p.Node(c);
    if (ct.TokenType != etCONST) p.Eval(c);
    return ct.IsNull ? '\0' : OperandText(ct)[0];
}

void RunLike(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    const bool negate = t.TokenOperator == eoNOTLIKE;
    TExpToken* value = p.Arg(s, 0);
    TExpToken* pattern = p.Arg(s, 1);
    if (value == nullptr || pattern == nullptr || value->IsNull || pattern->IsNull) {
        Finish(t, false, negate);
        return;
    }
    const char escape = CharArgument(p, s, 2, '\0');
    const bool match =
        LikeMatch(p.Locale, TextView(*value), TextView(*pattern), escape, &CompareCharsByLocale);
    Finish(t, match, negate);
}

void RunIn(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    const bool negate = t.TokenOperator == eoNOTIN;
    TExpToken* value = p.Arg(s, 0);
    bool found = false;
    if (value != nullptr) {
        for (int32_t i = 1; i < s.ChildCount && !found; ++i) {
            TExpToken* item = p.Arg(s, i);
            if (item == nullptr) continue;
            SelectBinaryKernel(eoEQ, value->DataType, item->DataType)(*value, *item, t, p.Locale);
            found = BooleanWord(t) != 0;
        }
    }
    Finish(t, found, negate);
}

void RunSubIn(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    bool found = false;
    p.Arg(s, 0);
    if (s.SubSelect != nullptr) {
        s.SubSelect->BuildSubSelectFilter(&t);
        found = s.SubSelect->SubSelectRecordCount() > 0;
    }
    Finish(t, found, t.TokenOperator == eoNOTSUBIN);
}

void RunBetween(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* value = p.Arg(s, 0);
    TExpToken* low = p.Arg(s, 1);
    TExpToken* high = p.Arg(s, 2);
    bool inside = false;
    if (value != nullptr && low != nullptr && high != nullptr) {
        SelectBinaryKernel(eoGE, value->DataType, low->DataType)(*value, *low, t, p.Locale);
        if (BooleanWord(t) != 0) {
            SelectBinaryKernel(eoLE, value->DataType, high->DataType)(*value, *high, t, p.Locale);
            inside = BooleanWord(t) != 0;
        }
    }
    Finish(t, inside, t.TokenOperator == eoNOTBETWEEN);
}

// ---- Functions ----

// A count argument (LEFT, REPEAT, SUBSTRING ...): false when it is NULL.
bool CountOf(TExpToken* t, int64_t& n) {
    if (t == nullptr || t->IsNull) return false;
    n = t->DataType == dtLargeInt ? Get<int64_t>(t->Value()) : NumericValueToInteger(t->DataType, t->Value());
    return true;
}

// Evaluates the first argument; when it is absent or NULL the node is made
// NULL and the result is nil.
TExpToken* ValueArgument(TPlan& p, const TStep& s) {
    TExpToken* a = p.Arg(s, 0);
    if (a != nullptr && !a->IsNull) return a;
    SetNull(*s.Token);
    return nullptr;
}

// Evaluates a text and a count (LEFT, REPEAT, SUBSTRING's start); when the
// text is absent or the count NULL the node is made NULL and the result false.
bool TextAndCount(TPlan& p, const TStep& s, std::string_view& text, int64_t& n) {
    TExpToken* a = p.Arg(s, 0);
    if (a == nullptr || !CountOf(p.Arg(s, 1), n)) {
        SetNull(*s.Token);
        return false;
    }
    text = TextView(*a);
    return true;
}

void RunAggregate(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    if (TExpToken* a = p.Arg(s, 0)) t.CopyValue(*a);
    if (t.TokenOperator == eoLIST) p.Arg(s, 1);
}

void RunCaseMapping(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    const std::string_view text = TextView(*a);
    SetTextResult(t, text.data(), text.size());
    char* out = reinterpret_cast<char*>(t.Value());
    if (t.TokenOperator == eoUPPER)
        UpperCaseByLocale(p.Locale, out);
    else
        LowerCaseByLocale(p.Locale, out);
}

void RunSubstring(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    std::string_view text;
    int64_t start = 1, count = 0;
    if (!TextAndCount(p, s, text, start)) return;
    start = std::max<int64_t>(start, 1);
    int64_t n = static_cast<int64_t>(text.size()) - start + 1;
    if (s.ChildCount > 2) {
        if (!CountOf(p.Arg(s, 2), count)) {
            SetNull(t);
            return;
        }
        n = std::min(n, count);
    }
    n = std::max<int64_t>(n, 0);
    SetTextResult(t, text.data() + (n > 0 ? start - 1 : 0), static_cast<size_t>(n));
}

void RunReplace(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* text = p.Arg(s, 2);
    TExpToken* replacement = p.Arg(s, 1);
    TExpToken* search = p.Arg(s, 0);
    if (text == nullptr || replacement == nullptr || search == nullptr) return;
    const std::string_view sText = TextView(*text), sNew = TextView(*replacement), sOld = TextView(*search);
    // The length is worked out in 64 bits before anything is sized from it.
    const int64_t count = sOld.empty() ? 0 : CountOccurrences(sOld, sText);
    const int64_t length = static_cast<int64_t>(sText.size()) +
                           count * (static_cast<int64_t>(sNew.size()) - static_cast<int64_t>(sOld.size()));
    if (length > MaxTextResultLength) {
        SetNull(t);
        return;
    }
    t.SetDataSize(static_cast<int32_t>(length) + 1);
    ReplaceBuffer(sOld, sNew, sText, reinterpret_cast<char*>(t.Value()), static_cast<size_t>(length) + 1);
    t.IsNull = length == 0;
}

void RunPosOccurs(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* search = p.Arg(s, 0);
    TExpToken* text = p.Arg(s, 1);
    int32_t result = 0;
    if (search != nullptr && text != nullptr && !text->IsNull) {
        // An empty search text is found nowhere and counted never.
        result = t.TokenOperator == eoPOS ? BufferPos(TextView(*search), TextView(*text))
                                          : CountOccurrences(TextView(*search), TextView(*text));
    }
    PutInt32(t, result);
}

void RunTrim(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    const char trimChar = CharArgument(p, s, 0, ' ');
    TExpToken* a = p.Arg(s, 1);
    if (a == nullptr) return;
    const std::string_view text = TextView(*a);
    SetTextResult(t, text.data(), text.size());
    char* out = reinterpret_cast<char*>(t.Value());
    if (trimChar != '\0') {
        if (t.TokenOperator == eoTRIMLEADING)
            TrimCharLeft(out, trimChar);
        else if (t.TokenOperator == eoTRIMTRAILING)
            TrimCharRight(out, trimChar);
        else
            TrimCharBoth(out, trimChar);
    }
    t.IsNull = out[0] == 0;
}

void RunLength(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* a = p.Arg(s, 0);
    PutInt32(t, a == nullptr ? 0 : static_cast<int32_t>(TextView(*a).size()));
}

void RunLeftRight(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    std::string_view text;
    int64_t n = 0;
    if (!TextAndCount(p, s, text, n)) return;
    // Never more than the text holds: RIGHT('abc', 5) is 'abc', as LEFT is.
    const size_t k = static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(text.size())));
    const char* from = t.TokenOperator == eoLEFT ? text.data() : text.data() + (text.size() - k);
    SetTextResult(t, from, k);
}

void RunRepeat(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    std::string_view text;
    int64_t n = 0;
    if (!TextAndCount(p, s, text, n)) return;
    n = std::max<int64_t>(n, 0);
    // Checked before multiplying, so that no count can overflow the product.
    const int64_t length = text.empty() || n > MaxTextResultLength
                               ? (text.empty() ? 0 : int64_t{MaxTextResultLength} + 1)
                               : n * static_cast<int64_t>(text.size());
    if (length > MaxTextResultLength) {
        SetNull(t);
        return;
    }
    t.SetDataSize(static_cast<int32_t>(length) + 1);
    char* out = reinterpret_cast<char*>(t.Value());
    for (int64_t i = 0; i < n && !text.empty(); ++i)
        std::memcpy(out + i * static_cast<int64_t>(text.size()), text.data(), text.size());
    out[length] = 0;
    t.IsNull = length == 0;
}

void RunConcat(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = p.Arg(s, 0);
    TExpToken* b = p.Arg(s, 1);
    if (a == nullptr || b == nullptr) return;
    SizeForJoinedText(t, *a, *b);
    t.IsNull = false;
    EvaluateBinaryOperator(eoADD, *a, *b, t, p.Locale);
}

void RunCast(TPlan& p, const TStep& s) {
    if (TExpToken* a = p.Arg(s, 0)) AssignConvertedValue(*s.Token, *a);
}

void RunExtract(TPlan& p, const TStep& s) {
    if (TExpToken* a = p.Arg(s, 0)) EvaluateExtract(*a, *s.Token);
}

void RunMSecs(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    const long double x = std::trunc(NumericValueToFloat(a->DataType, a->Value()));
    if (!(x > -9.2e18L && x < 9.2e18L)) {
        SetNull(t);
        return;
    }
    const int64_t count = static_cast<int64_t>(x);
    t.IsNull = false;
    int32_t part = 0;
    switch (t.TokenOperator) {
    case eoMSECSYEARS:
        part = MSecsYears(count);
        break;
    case eoMSECSDAYS:
        part = MSecsDays(count);
        break;
    case eoMSECSHOURS:
        part = MSecsHours(count);
        break;
    case eoMSECSMINS:
        part = MSecsMinutes(count);
        break;
    case eoMSECSSECS:
        part = MSecsSeconds(count);
        break;
    default:
        part = MSecsMSecs(count);
        break;
    }
    PutInt32(t, part);
}

// The chosen alternative of IF, IFNULL, COALESCE or CASE converted to the
// node's type. A text longer than the size the verifier gave the node (one
// that grew while running, as REPLACE and REPEAT do) makes the node grow
// with it, up to the longest result, rather than be cut.
void AssignAlternative(TExpToken& t, TExpToken& chosen) {
    if (t.DataType == dtString && !chosen.IsNull && native::IsTextType(chosen.DataType)) {
        // A BLOB's size leaves out the terminator the text needs.
        const int64_t needed = int64_t{chosen.DataSize()} + (chosen.DataType == dtBlob ? 1 : 0);
        if (needed > t.DataSize())
            t.SetDataSize(static_cast<int32_t>(std::min<int64_t>(needed, int64_t{MaxTextResultLength} + 1)));
    }
    AssignConvertedValue(t, chosen);
}

// The chosen alternative, or NULL when there is none.
void AssignOrNull(TExpToken& t, TExpToken* chosen) {
    if (chosen != nullptr)
        AssignAlternative(t, *chosen);
    else
        SetNull(t);
}

void RunIf(TPlan& p, const TStep& s) {
    TExpToken* condition = p.Arg(s, 0);
    const bool yes = condition != nullptr && BooleanWord(*condition) != 0;
    AssignOrNull(*s.Token, p.Arg(s, yes ? 1 : 2));
}

void RunIfNull(TPlan& p, const TStep& s) {
    TExpToken* value = p.Arg(s, 0);
    AssignOrNull(*s.Token, p.Arg(s, value != nullptr && value->IsNull ? 1 : 2));
}

void RunCoalesce(TPlan& p, const TStep& s) {
    for (int32_t i = 0; i < s.ChildCount; ++i) {
        TExpToken* a = p.Arg(s, i);
        if (a != nullptr && !a->IsNull) {
            AssignAlternative(*s.Token, *a);
            return;
        }
    }
    SetNull(*s.Token);
}

void RunNullIf(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = p.Arg(s, 0);
    TExpToken* b = p.Arg(s, 1);
    if (a == nullptr || b == nullptr) return;
    TExpToken* scratch = p.ChildToken(s, 2);
    if (scratch == nullptr || scratch == a || scratch == b) scratch = &p.Scratch;
    SelectBinaryKernel(eoEQ, a->DataType, b->DataType)(*a, *b, *scratch, p.Locale);
    if (BooleanWord(*scratch) != 0) {
        SetNull(t);
    } else {
        t.CopyValue(*a);
        t.IsNull = false;
    }
}

void RunCase(TPlan& p, const TStep& s) {
    const int32_t options = p.Child(s, 0);
    const int32_t results = p.Child(s, 1);
    if (options == kNone || results == kNone) {
        SetNull(*s.Token);
        return;
    }
    const TStep& o = p.Steps[static_cast<size_t>(options)];
    const TStep& r = p.Steps[static_cast<size_t>(results)];
    int32_t chosen = r.ChildCount - 1; // the ELSE result
    for (int32_t i = 0; i < o.ChildCount && i < r.ChildCount - 1; ++i) {
        TExpToken* condition = p.Arg(o, i);
        if (condition != nullptr && BooleanWord(*condition) != 0) {
            chosen = i;
            break;
        }
    }
    AssignOrNull(*s.Token, chosen >= 0 ? p.Arg(r, chosen) : nullptr);
}

void RunEveryArgument(TPlan& p, const TStep& s) {
    s.Token->IsNull = false;
    for (int32_t i = 0; i < s.ChildCount; ++i)
        p.Arg(s, i);
}

void RunAbs(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    t.IsNull = false;
    const uint8_t* in = a->Value();
    uint8_t* out = t.Value();
    switch (a->DataType) {
    case dtSmallInt: {
        const int16_t v = Get<int16_t>(in);
        Put<int16_t>(out, static_cast<int16_t>(v < 0 ? 0u - static_cast<uint16_t>(v) : v));
        break;
    }
    case dtInteger: {
        const int32_t v = Get<int32_t>(in);
        Put<int32_t>(out, v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v);
        break;
    }
    case dtLargeInt: {
        const int64_t v = Get<int64_t>(in);
        Put<int64_t>(out, v < 0 ? static_cast<int64_t>(0ull - static_cast<uint64_t>(v)) : v);
        break;
    }
    case dtFloat:
        Put<double>(out, std::fabs(Get<double>(in)));
        break;
    case dtBCD: {
        const int64_t c = native::GetCurrency(in);
        if (c == INT64_MIN || !native::PutCurrency(out, c < 0 ? -c : c, a->DataDecimals)) SetNull(t);
        break;
    }
    case dtWord:
        Put<uint16_t>(out, Get<uint16_t>(in));
        break;
    default:
        break;
    }
}

void RunRound(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    uint8_t digits = 0;
    if (TExpToken* d = p.Arg(s, 1); d != nullptr && !d->IsNull)
        digits = static_cast<uint8_t>(NumericValueToInteger(d->DataType, d->Value()));
    const bool round = t.TokenOperator == eoROUND;
    t.IsNull = false;
    switch (a->DataType) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        std::memcpy(t.Value(), a->Value(), a->DataType == dtLargeInt ? 8 : a->DataType == dtInteger ? 4 : 2);
        break;
    case dtFloat: {
        const double x = Get<double>(a->Value());
        Put<double>(t.Value(), x == 0 ? 0.0 : round ? RoundFloat(digits, x) : TruncateFloat(digits, x));
        break;
    }
    case dtBCD: {
        const int64_t c = native::GetCurrency(a->Value());
        int64_t r = 0;
        bool ok = true;
        if (c != 0) {
            if (round)
                ok = TryRoundCurrency(digits, c, r);
            else
                r = TruncateCurrency(digits, c);
        }
        if (!ok || !native::PutCurrency(t.Value(), r, round ? t.DataDecimals : a->DataDecimals)) SetNull(t);
        break;
    }
    default:
        break;
    }
}

void RunMod(TPlan& p, const TStep& s) {
    TExpToken* a = p.Arg(s, 0);
    TExpToken* b = p.Arg(s, 1);
    s.Token->IsNull = false;
    if (a != nullptr && b != nullptr) s.Binary(*a, *b, *s.Token, p.Locale);
}

// One argument as a double; when it is absent or NULL the node is made NULL
// and the result is false.
bool DoubleArgument(TPlan& p, const TStep& s, int32_t i, double& x) {
    TExpToken* a = p.Arg(s, i);
    if (a == nullptr || a->IsNull) {
        SetNull(*s.Token);
        return false;
    }
    x = static_cast<double>(NumericValueToFloat(a->DataType, a->Value()));
    return true;
}

[[noreturn]] void RaiseMathError() {
    throw EMathError("Invalid floating point operation");
}

void RunMath(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    double x = 0, y = 0, r = 0;
    if (!DoubleArgument(p, s, 0, x)) return;
    const TExpOperator op = t.TokenOperator;
    if (op == eoATAN2 || op == eoPOWER) {
        if (!DoubleArgument(p, s, 1, y)) return;
    }
    bool isProtected = false;
    switch (op) {
    case eoACOS:
        r = std::acos(x);
        isProtected = true;
        break;
    case eoASIN:
        r = std::asin(x);
        isProtected = true;
        break;
    case eoCOT:
        r = 1.0 / std::tan(x);
        isProtected = true;
        break;
    case eoEXP:
        r = std::exp(x);
        isProtected = true;
        break;
    case eoLOG:
        r = std::log(x);
        isProtected = true;
        break;
    case eoLOG10:
        r = std::log10(x);
        isProtected = true;
        break;
    case eoATAN:
        r = std::atan(x);
        break;
    case eoCOS:
        r = std::cos(x);
        break;
    case eoSIN:
        r = std::sin(x);
        break;
    case eoTAN:
        r = std::tan(x);
        break;
    case eoSQRT:
        r = std::sqrt(x);
        break;
    case eoDEGREES:
        r = x * 180.0 / M_PI;
        break;
    case eoRADIANS:
        r = x * M_PI / 180.0;
        break;
    case eoATAN2:
        r = std::atan2(x, y);
        break;
    default:
        r = std::pow(x, y);
        break; // eoPOWER
    }
    if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) {
        // A value outside the routine's domain.
        if (isProtected) {
            SetNull(t);
            return;
        }
        RaiseMathError();
    }
    t.IsNull = false;
    Put<double>(t.Value(), r);
}

void RunCeilingFloor(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    double x = 0;
    if (!DoubleArgument(p, s, 0, x)) return;
    const double r = t.TokenOperator == eoCEILING ? std::ceil(x) : std::floor(x);
    // The whole 64-bit result; beyond it the value cannot be held.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        SetNull(t);
        return;
    }
    t.IsNull = false;
    Put<int64_t>(t.Value(), static_cast<int64_t>(r));
}

void RunPi(TPlan&, const TStep& s) {
    s.Token->IsNull = false;
    Put<double>(s.Token->Value(), M_PI);
}

std::mt19937_64& RandomGenerator() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

void RunRand(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* a = p.Arg(s, 0);
    double r;
    if (a == nullptr || a->IsNull) {
        r = std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator());
    } else {
        const int32_t n = NumericValueToInteger(a->DataType, a->Value());
        r = n <= 0 ? 0.0
                   : static_cast<double>(std::uniform_int_distribution<int32_t>(0, n - 1)(RandomGenerator()));
    }
    Put<double>(t.Value(), r);
}

void RunSign(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    t.IsNull = false;
    const long double x = NumericValueToFloat(a->DataType, a->Value());
    PutInt32(t, x < 0 ? -1 : x > 0 ? 1 : 0);
}

void RunTextSearch(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* words = p.Arg(s, 0);
    TExpToken* column = p.Arg(s, 1);
    const bool search = t.TokenOperator == eoTEXTSEARCH;
    int32_t result = 0;
    if (words != nullptr && column != nullptr && s.ArgumentSource != nullptr) {
        const std::string_view w = TextView(*words);
        if (search) {
            result = s.ArgumentSource->TextSearch(column->FieldNumber, column->FieldName, w, column->Value(),
                                                  column->DataSize() - 1)
                         ? 1
                         : 0;
        } else {
            const std::string_view text = TextView(*column);
            result = s.ArgumentSource->TextOccurs(column->FieldNumber, column->FieldName, w, column->Value(),
                                                  static_cast<int32_t>(text.size()));
        }
    }
    if (search)
        SetBooleanResult(t, result != 0);
    else
        PutInt32(t, result); // a dtWord node: the count's low 16 bits
}

void RunLastAutoInc(TPlan&, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    PutInt32(t, s.Source != nullptr && s.Source->IsSourceTable() ? s.Source->LastAutoIncID() : 0);
}

void RunCurrentMoment(TPlan&, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    const TTimeStamp now = DateTimeToTimeStamp(Now());
    if (t.TokenOperator == eoCURDATE)
        PutInt32(t, now.Date);
    else if (t.TokenOperator == eoCURTIME)
        PutInt32(t, now.Time);
    else
        Put<double>(t.Value(), TimeStampToMSecs(now));
}

void RunCurrentGuid(TPlan&, const TStep& s) {
    const std::string guid = NewGUIDText();
    SetTextResult(*s.Token, guid.data(), guid.size());
}

std::string UpperName(std::string name) {
    for (char& c : name)
        c = AsciiUpperChar(c);
    return name;
}

void RunCustom(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    if (s.Extra == kNone) {
        SetNull(t);
        return;
    }
    TPlan::TCustomState& state = p.Customs[static_cast<size_t>(s.Extra)];
    TCustomFunctionCall& call = state.Call;
    const size_t count = call.Params.size();
    for (size_t i = 0; i < count; ++i)
        p.Arg(s, static_cast<int32_t>(i));

    // The parameter record: per parameter a presence byte and the value.
    int32_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += state.Arguments[i]->CustomParamDataSize() + 1;
    if (call.ParamRecord.size() < static_cast<size_t>(size))
        call.ParamRecord.resize(static_cast<size_t>(size));
    std::fill(call.ParamRecord.begin(), call.ParamRecord.end(), 0);
    call.References.clear();
    int32_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        TExpToken& a = *state.Arguments[i];
        TCustomFunctionParam& param = call.Params[i];
        param.DataType = a.CustomParamDataType();
        param.SubType = a.CustomParamSubType();
        param.DataSize = a.CustomParamDataSize();
        param.DataDecimals = a.DataDecimals;
        param.Offset = offset;
        uint8_t* presence = call.ParamRecord.data() + offset;
        uint8_t* value = presence + 1;
        bool present = !a.IsNull;
        if (param.DataType == dtBlob) {
            // By reference: its length and its place in References.
            const bool memo = param.SubType == fsMemo;
            const int32_t length =
                memo ? static_cast<int32_t>(TextView(a).size()) : std::max(a.DataSize(), 0);
            Put<int32_t>(value, length);
            Put<int32_t>(value + 4, static_cast<int32_t>(call.References.size()));
            call.References.emplace_back(reinterpret_cast<const char*>(a.Value()),
                                         static_cast<size_t>(length));
        } else if (param.DataType == dtString) {
            std::string_view text = TextView(a);
            if (a.SubType != fsFixedChar)
                while (!text.empty() && text.back() == ' ')
                    text.remove_suffix(1);
            std::memcpy(value, text.data(),
                        std::min<size_t>(text.size(), static_cast<size_t>(std::max(param.DataSize - 1, 0))));
            present = present && !text.empty();
        } else if (param.DataSize > 0) {
            std::memcpy(value, a.Value(), static_cast<size_t>(std::min(param.DataSize, a.ValueBufferSize())));
        }
        *presence = present ? 1 : 0;
        offset += param.DataSize + 1;
    }
    call.ResultType = t.DataType;
    call.ResultSubType = t.SubType;

    bool hasResult = false;
    try {
        state.Result.clear();
        hasResult = CallEngineCustomFunction(call, state.Result);
    } catch (...) {
        // A failing custom function gives NULL; its exception goes no further.
        hasResult = false;
    }
    if (!hasResult || state.Result.size() > static_cast<size_t>(MaxTextResultLength)) {
        SetNull(t);
        return;
    }
    t.SetDataSize(static_cast<int32_t>(state.Result.size()));
    if (!state.Result.empty()) std::memcpy(t.Value(), state.Result.data(), state.Result.size());
    t.IsNull = false;
}

// The type kernels are chosen by; an absent operand has none.
uint8_t TypeOf(const TExpToken* t) {
    return t != nullptr ? t->DataType : 0;
}

} // namespace

// ---- Building the plan ----

int32_t TExpressionEvaluator::TPlan::Build(TExpToken* token) {
    if (token == nullptr) return kNone;
    const int32_t index = static_cast<int32_t>(Steps.size());
    Steps.emplace_back();
    Steps.back().Token = token;
    TStep step;
    step.Token = token;
    step.Run = &RunNothing;
    switch (token->TokenType) {
    case etUNARY:
        step.Left = Build(token->LeftExpToken);
        step.Run = &RunUnary;
        step.Unary = SelectUnaryKernel(token->TokenOperator, TypeOf(token->LeftExpToken));
        break;
    case etBINARY:
        if (token->TokenOperator == eoAND || token->TokenOperator == eoOR) {
            // Gather the whole chain of the same operator, left to right,
            // without recursing along it.
            std::vector<TExpToken*> operands;
            std::vector<TExpToken*> pending{token->RightExpToken, token->LeftExpToken};
            while (!pending.empty()) {
                TExpToken* n = pending.back();
                pending.pop_back();
                if (n != nullptr && n->TokenType == etBINARY && n->TokenOperator == token->TokenOperator &&
                    n->LeftExpToken != nullptr && n->RightExpToken != nullptr) {
                    pending.push_back(n->RightExpToken);
                    pending.push_back(n->LeftExpToken);
                } else {
                    operands.push_back(n);
                }
            }
            BuildChildren(step, operands, false);
            step.Run = token->TokenOperator == eoAND ? &RunLogicChain<true> : &RunLogicChain<false>;
            break;
        }
        [[fallthrough]];
    case etCOMPARE:
        step.Left = Build(token->LeftExpToken);
        step.Right = Build(token->RightExpToken);
        step.Run = token->TokenType == etCOMPARE ? &RunCompare : &RunBinary;
        step.Binary = SelectBinaryKernel(token->TokenOperator, TypeOf(token->LeftExpToken),
                                         TypeOf(token->RightExpToken));
        break;
    case etFIELD:
        step.Run = &RunField;
        break;
    case etEXTBINARY:
    case etFUNC:
        BuildChildren(step, token->ArgumentExpTokens, true);
        BuildFunction(step);
        break;
    default: // etNULL, etCONST, etTUPLE keep the value they were built with
        if (native::IsTextType(token->DataType) && token->DataSize() > 0)
            token->Value()[token->DataSize() - 1] = 0;
        break;
    }
    Steps[static_cast<size_t>(index)] = step;
    return index;
}

void TExpressionEvaluator::TPlan::BuildChildren(TStep& step, const std::vector<TExpToken*>& nodes,
                                                bool keepAbsent) {
    // All are built before the step's run of Children starts: building one
    // adds its own children there.
    std::vector<int32_t> built;
    built.reserve(nodes.size());
    for (TExpToken* n : nodes)
        built.push_back(Build(n));
    step.FirstChild = static_cast<int32_t>(Children.size());
    for (int32_t b : built)
        if (keepAbsent || b != kNone) Children.push_back(b);
    step.ChildCount = static_cast<int32_t>(Children.size()) - step.FirstChild;
}

void TExpressionEvaluator::TPlan::BuildFunction(TStep& step) {
    TExpToken* token = step.Token;
    if (token->TokenType == etEXTBINARY) {
        switch (token->TokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
            step.Run = &RunLike;
            break;
        case eoIN:
        case eoNOTIN:
            step.Run = &RunIn;
            break;
        case eoSUBIN:
        case eoNOTSUBIN: {
            step.Run = &RunSubIn;
            TExpToken* sub = ChildToken(step, 1);
            step.SubSelect =
                sub != nullptr ? dynamic_cast<IEvaluationSubSelect*>(sub->SourceObject) : nullptr;
            break;
        }
        case eoBETWEEN:
        case eoNOTBETWEEN:
            step.Run = &RunBetween;
            break;
        default:
            break; // eoSUBEXISTS and the like keep their value
        }
        return;
    }
    if (IsAggregateOperator(token->TokenOperator)) {
        step.Run = &RunAggregate;
        return;
    }
    switch (token->TokenOperator) {
    case eoUPPER:
    case eoLOWER:
        step.Run = &RunCaseMapping;
        break;
    case eoSUBSTRING:
        step.Run = &RunSubstring;
        break;
    case eoREPLACE:
        step.Run = &RunReplace;
        break;
    case eoPOS:
    case eoOCCURS:
        step.Run = &RunPosOccurs;
        break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
        step.Run = &RunTrim;
        break;
    case eoLENGTH:
        step.Run = &RunLength;
        break;
    case eoLEFT:
    case eoRIGHT:
        step.Run = &RunLeftRight;
        break;
    case eoREPEAT:
        step.Run = &RunRepeat;
        break;
    case eoCONCAT:
        step.Run = &RunConcat;
        break;
    case eoCAST:
        step.Run = &RunCast;
        break;
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
        step.Run = &RunExtract;
        break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
        step.Run = &RunMSecs;
        break;
    case eoIF:
        step.Run = &RunIf;
        break;
    case eoCOALESCE:
        step.Run = &RunCoalesce;
        break;
    case eoIFNULL:
        step.Run = &RunIfNull;
        break;
    case eoNULLIF:
        step.Run = &RunNullIf;
        break;
    case eoCASE:
        step.Run = &RunCase;
        break;
    case eoCASEOPTION:
    case eoCASERESULT:
        step.Run = &RunEveryArgument;
        break;
    case eoABS:
        step.Run = &RunAbs;
        break;
    case eoROUND:
    case eoTRUNCATE:
        step.Run = &RunRound;
        break;
    case eoMOD: {
        step.Run = &RunMod;
        step.Binary = SelectBinaryKernel(eoMOD, TypeOf(ChildToken(step, 0)), TypeOf(ChildToken(step, 1)));
        break;
    }
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoATAN2:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoPOWER:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
        step.Run = &RunMath;
        break;
    case eoCEILING:
    case eoFLOOR:
        step.Run = &RunCeilingFloor;
        break;
    case eoPI:
        step.Run = &RunPi;
        break;
    case eoRAND:
        step.Run = &RunRand;
        break;
    case eoSIGN:
        step.Run = &RunSign;
        break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS: {
        step.Run = &RunTextSearch;
        TExpToken* column = ChildToken(step, 1);
        step.ArgumentSource =
            column != nullptr ? dynamic_cast<IEvaluationDataSource*>(column->DataSource) : nullptr;
        break;
    }
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
        step.Run = &RunLastAutoInc;
        step.Source = dynamic_cast<IEvaluationDataSource*>(token->DataSource);
        break;
    case eoCUSTOMFUNC: {
        step.Run = &RunCustom;
        if (token->FunctionDefinition == nullptr)
            token->FunctionDefinition = FindCustomFunction(token->TokenLiteral);
        // A function no longer known where the tree is evaluated gives NULL.
        if (token->FunctionDefinition == nullptr) break;
        const int32_t count = std::min<int32_t>(token->FunctionDefinition->ParamCount, step.ChildCount);
        TCustomState state;
        state.Call.FunctionName = UpperName(token->TokenLiteral);
        auto* ownSource = dynamic_cast<IEvaluationDataSource*>(token->DataSource);
        for (int32_t i = 0; i < count; ++i) {
            TExpToken* a = ChildToken(step, i);
            if (a == nullptr) break;
            TCustomFunctionParam param;
            param.FieldNum = static_cast<uint16_t>(i + 1);
            if (a->TokenType == etFIELD) {
                std::string table = a->SourceAlias;
                if (ownSource != nullptr)
                    if (auto* argSource = dynamic_cast<IEvaluationDataSource*>(a->DataSource))
                        table = argSource->TableName();
                param.FieldName = table + "_" + a->FieldName + "_" + std::to_string(i + 1);
            } else {
                param.FieldName = "Param_" + std::to_string(i + 1);
            }
            if (param.FieldName.size() > 60) param.FieldName.resize(60);
            state.Call.Params.push_back(param);
            state.Arguments.push_back(a);
        }
        step.Extra = static_cast<int32_t>(Customs.size());
        Customs.push_back(std::move(state));
        break;
    }
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
        step.Run = &RunCurrentMoment;
        break;
    case eoCURGUID:
        step.Run = &RunCurrentGuid;
        break;
    default:
        break; // eoSUBEXISTS and the like keep their value
    }
}

TExpressionEvaluator::TExpressionEvaluator() = default;
TExpressionEvaluator::TExpressionEvaluator(TExpToken* Root) {
    Prepare(Root);
}
TExpressionEvaluator::~TExpressionEvaluator() = default;

void TExpressionEvaluator::Prepare(TExpToken* Root) {
    auto plan = std::make_unique<TPlan>();
    plan->Root = Root;
    plan->Scratch.DataType = dtBoolean;
    plan->Scratch.SetDataSize(2);
    plan->RootStep = plan->Build(Root);
    FPlan = std::move(plan);
}

TExpToken* TExpressionEvaluator::Root() const {
    return FPlan != nullptr ? FPlan->Root : nullptr;
}

void TExpressionEvaluator::Evaluate(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                                    pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    if (FPlan == nullptr || FPlan->RootStep == kNone) return;
    FPlan->Record = RecordBuffer;
    FPlan->ClientData = ClientData;
    FPlan->FieldCallback = FieldCallback;
    FPlan->Locale = LocaleID;
    FPlan->Eval(FPlan->RootStep);
}

bool TExpressionEvaluator::IsTrue(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                                  pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    Evaluate(RecordBuffer, ClientData, FieldCallback, LocaleID);
    TExpToken* root = Root();
    return root != nullptr && !root->IsNull && BooleanWord(*root) != 0;
}

void EvaluateExpression(TExpToken* ExpToken, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                        pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    TExpressionEvaluator evaluator(ExpToken);
    evaluator.Evaluate(RecordBuffer, ClientData, FieldCallback, LocaleID);
}

void EvaluateCustomFunction(TExpToken* FunctionToken, const uint8_t* RecordBuffer,
                            IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                            int32_t LocaleID) {
    if (FunctionToken == nullptr || FunctionToken->TokenOperator != eoCUSTOMFUNC) return;
    EvaluateExpression(FunctionToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
}

} // namespace velqor
