#pragma once
// The prepared form of an expression tree that TExpressionEvaluator runs
// (one step per node, each with the routine that evaluates it), the helpers
// that the routines share and the routines of the built-in functions, which
// live in one file per family. Internal to the expression library.

#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_operators.h"
#include "engine/expr/operand_types.h"
#include "engine/support/native_access.h"
#include "engine/support/native_values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velqor {
namespace evaluation {

// No step: an absent operand or argument.
inline constexpr int32_t kNone = -1;

} // namespace evaluation

struct TExpressionEvaluator::TPlan {
    struct TStep;
    using TRun = void (*)(TPlan&, const TStep&);

    struct TStep {
        TExpToken* Token = nullptr;
        TRun Run = nullptr;
        TBinaryKernel Binary = nullptr;
        TUnaryKernel Unary = nullptr;
        int32_t Left = evaluation::kNone;
        int32_t Right = evaluation::kNone;
        int32_t FirstChild = 0; // into Children
        int32_t ChildCount = 0;
        int32_t Extra = evaluation::kNone; // into Customs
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
    IExpressionEngine* Engine = nullptr; // answers the custom functions
    int32_t RootStep = evaluation::kNone;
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
        return i < s.ChildCount ? Children[static_cast<size_t>(s.FirstChild + i)] : evaluation::kNone;
    }
    TExpToken* ChildToken(const TStep& s, int32_t i) const {
        const int32_t c = Child(s, i);
        return c == evaluation::kNone ? nullptr : &Node(c);
    }
    // Evaluates argument i and returns its node; nil when absent.
    TExpToken* Arg(const TStep& s, int32_t i) {
        const int32_t c = Child(s, i);
        if (c == evaluation::kNone) return nullptr;
        Eval(c);
        return &Node(c);
    }

    int32_t Build(TExpToken* token);
    // Builds the nodes as the step's children in order; an absent one keeps
    // its place (as kNone) only where positions count.
    void BuildChildren(TStep& step, const std::vector<TExpToken*>& nodes, bool keepAbsent);
    void BuildFunction(TStep& step);
};

namespace evaluation {

using TPlan = TExpressionEvaluator::TPlan;
using TStep = TPlan::TStep;
using native::Get;
using native::Put;

// The text of a value as a view: up to its terminator within DataSize.
inline std::string_view TextView(TExpToken& t) {
    return std::string_view(OperandText(t));
}

inline void SetNull(TExpToken& t) {
    t.IsNull = true;
    if (t.DataSize() > 0) std::memset(t.Value(), 0, static_cast<size_t>(t.DataSize()));
}

// Writes a text result of known length; an empty one makes the node NULL.
inline void SetTextResult(TExpToken& t, const char* text, size_t length) {
    t.SetDataSize(static_cast<int32_t>(length) + 1);
    if (length > 0) std::memmove(t.Value(), text, length);
    t.Value()[length] = 0;
    t.IsNull = length == 0;
}

inline void PutInt32(TExpToken& t, int32_t v) {
    Put<int32_t>(t.Value(), v);
}

// Sizes a node for the two texts joined; beyond the longest result it is cut.
inline void SizeForJoinedText(TExpToken& t, const TExpToken& l, const TExpToken& r) {
    const int64_t size = TextJoinSize(l, r);
    t.SetDataSize(static_cast<int32_t>(std::clamp<int64_t>(size, 1, MaxTextResultLength + 1)));
    t.DataDecimals = 0;
}

// The first character of argument i (a LIKE escape, a TRIM character): a
// constant is read as it stands, anything else is evaluated first. NUL when
// it is NULL; absent when there is no such argument.
inline char CharArgument(TPlan& p, const TStep& s, int32_t i, char absent) {
    const int32_t c = p.Child(s, i);
    if (c == kNone) return absent;
    TExpToken& ct = p.Node(c);
    if (ct.TokenType != etCONST) p.Eval(c);
    return ct.IsNull ? '\0' : OperandText(ct)[0];
}

// A count argument (LEFT, REPEAT, SUBSTRING ...): false when it is NULL.
inline bool CountOf(TExpToken* t, int64_t& n) {
    if (t == nullptr || t->IsNull) return false;
    n = t->DataType == dtLargeInt ? Get<int64_t>(t->Value()) : NumericValueToInteger(t->DataType, t->Value());
    return true;
}

// Evaluates the first argument; when it is absent or NULL the node is made
// NULL and the result is nil.
inline TExpToken* ValueArgument(TPlan& p, const TStep& s) {
    TExpToken* a = p.Arg(s, 0);
    if (a != nullptr && !a->IsNull) return a;
    SetNull(*s.Token);
    return nullptr;
}

// Evaluates a text and a count (LEFT, REPEAT, SUBSTRING's start); when the
// text is absent or the count NULL the node is made NULL and the result false.
inline bool TextAndCount(TPlan& p, const TStep& s, std::string_view& text, int64_t& n) {
    TExpToken* a = p.Arg(s, 0);
    if (a == nullptr || !CountOf(p.Arg(s, 1), n)) {
        SetNull(*s.Token);
        return false;
    }
    text = TextView(*a);
    return true;
}

// The type kernels are chosen by; an absent operand has none.
inline uint8_t TypeOf(const TExpToken* t) {
    return t != nullptr ? t->DataType : 0;
}

// ---- The routines of the built-in functions ----

// Text (functions_text.cpp)
void RunCaseMapping(TPlan& p, const TStep& s);
void RunSubstring(TPlan& p, const TStep& s);
void RunReplace(TPlan& p, const TStep& s);
void RunPosOccurs(TPlan& p, const TStep& s);
void RunTrim(TPlan& p, const TStep& s);
void RunLength(TPlan& p, const TStep& s);
void RunLeftRight(TPlan& p, const TStep& s);
void RunRepeat(TPlan& p, const TStep& s);
void RunConcat(TPlan& p, const TStep& s);

// Numbers (functions_number.cpp)
void RunAbs(TPlan& p, const TStep& s);
void RunRound(TPlan& p, const TStep& s);
void RunMod(TPlan& p, const TStep& s);
void PrepareMod(TPlan& p, TStep& s);
void RunMath(TPlan& p, const TStep& s);
void RunCeilingFloor(TPlan& p, const TStep& s);
void RunPi(TPlan& p, const TStep& s);
void RunRand(TPlan& p, const TStep& s);
void RunSign(TPlan& p, const TStep& s);

// Dates and times (functions_datetime.cpp)
void RunExtract(TPlan& p, const TStep& s);
void RunMSecs(TPlan& p, const TStep& s);
void RunCurrentMoment(TPlan& p, const TStep& s);

// Others: aggregates, CAST, the conditionals, the text index and tables
// (functions_other.cpp)
void RunAggregate(TPlan& p, const TStep& s);
void RunCast(TPlan& p, const TStep& s);
void RunIf(TPlan& p, const TStep& s);
void RunIfNull(TPlan& p, const TStep& s);
void RunCoalesce(TPlan& p, const TStep& s);
void RunNullIf(TPlan& p, const TStep& s);
void RunCase(TPlan& p, const TStep& s);
void RunEveryArgument(TPlan& p, const TStep& s);
void RunTextSearch(TPlan& p, const TStep& s);
void PrepareTextSearch(TPlan& p, TStep& s);
void RunLastAutoInc(TPlan& p, const TStep& s);
void PrepareLastAutoInc(TPlan& p, TStep& s);
void RunCurrentGuid(TPlan& p, const TStep& s);

// Custom functions (custom_function_bridge.cpp)
void RunCustom(TPlan& p, const TStep& s);
void PrepareCustom(TPlan& p, TStep& s);

} // namespace evaluation
} // namespace velqor
