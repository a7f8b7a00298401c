// The evaluator proper: conversions of node values, the plan built once per
// tree (one step per node with the routine that runs it), the routines of
// the node kinds and the extended predicates, and evaluation of a record.
// The built-in functions' routines are in functions_*.cpp, named by the
// rows of builtin_functions.cpp; custom functions in custom_function_bridge.cpp.
#include "engine/expr/expression_evaluator.h"

#include "engine/expr/builtin_functions.h"
#include "engine/expr/expression_plan.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"
#include "engine/support/os_locale.h"
#include "engine/support/pattern_match.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace velqor {

using namespace evaluation;

// Value must hold at least the bytes its type needs, as no size is passed. A dtBCD is kept as an
// integer scaled by 10000, so a stored 125000 gives 12.5. Types that are not numeric give 0 and
// raise nothing.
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
    // One buffer per thread, so evaluators on different threads do not disturb each other. The
    // reference is good only until the next call on the same thread, which may move the buffer,
    // and old bytes remain in it, so the caller has to clear what it uses.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

} // namespace

// Stores Source's value in Target in Target's own type. A fixed-size Target keeps its DataSize and
// a BLOB Target takes the size of what it receives. Types other than BLOBs go through the work
// buffer, because ConvertFieldValue converts in place and Source must stay unchanged.
void AssignConvertedValue(TExpToken& Target, TExpToken& Source) {
    if (&Target == &Source) return;
    if (Source.IsNull) {
        Target.IsNull = true;
        // A NULL BLOB shrinks to a single zero byte, so the length of an earlier value does not
        // linger; the other types keep their size and are zeroed over it.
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
        // Ends the text within its declared size, so the conversion cannot run on past it.
        if (Source.DataType == dtString && sourceSize > 0) work[static_cast<size_t>(sourceSize) - 1] = 0;
        // The conversion takes 16-bit sizes. Clamping turns 65536 into 65535, where a plain cast
        // would turn it into 0.
        const uint16_t s16 = static_cast<uint16_t>(std::min(sourceSize, 65535));
        const uint16_t t16 = static_cast<uint16_t>(std::min(targetSize, 65535));
        if (ConvertFieldValue(Source.DataType, s16, Source.DataDecimals, Target.DataType, t16,
                              Target.DataDecimals, work.data())) {
            Target.IsNull = false;
            std::memcpy(Target.Value(), work.data(), static_cast<size_t>(targetSize));
            if (Target.DataType == dtString && targetSize > 0) Target.Value()[targetSize - 1] = 0;
        } else {
            // A value that does not convert makes the target NULL and raises no error.
            SetNull(Target);
        }
    } else if (Target.DataType == dtString) { // from a BLOB
        // Copies no more than either side holds. With 100 bytes of BLOB and a target of 11, 11
        // bytes are copied and the last is then overwritten with the zero, which leaves 10
        // characters.
        const int32_t n = std::min({Source.DataSize(), Target.DataSize(), Source.ValueBufferSize()});
        if (n > 0) std::memcpy(Target.Value(), Source.Value(), static_cast<size_t>(n));
        if (Target.DataSize() > 0) Target.Value()[Target.DataSize() - 1] = 0;
        Target.IsNull = false;
    } else { // to a BLOB
        // A memo's last byte is its closing zero, but a binary BLOB's last byte is data. Going
        // from binary to memo therefore adds a byte: 5 bytes become 6, and the zero written below
        // lands on the new one.
        const int32_t sourceSize = std::max(Source.DataSize(), 0);
        const bool addTerminator =
            Source.DataType == dtBlob && Source.SubType != fsMemo && Target.SubType == fsMemo;
        Target.SetDataSize(sourceSize + (addTerminator ? 1 : 0));
        std::memcpy(Target.Value(), Source.Value(),
                    static_cast<size_t>(std::min(sourceSize, Source.ValueBufferSize())));
        if (Target.SubType == fsMemo && Target.DataSize() > 0) Target.Value()[Target.DataSize() - 1] = 0;
        Target.IsNull = false;
    }
    // A boolean is a 16-bit word, brought to its normal form here whichever branch filled it.
    if (Target.DataType == dtBoolean)
        Put<uint16_t>(Target.Value(), NormalizeBoolean(Get<uint16_t>(Target.Value())));
}

namespace {

// ---- Node kinds ----

void RunNothing(TPlan&, const TStep&) {}

// The flag is cleared first, so the callback has to touch it only for a NULL column. A missing
// callback is reported when the field is evaluated, not when the plan is built, so a tree without
// fields runs with none.
void RunField(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    if (p.FieldCallback == nullptr) {
        TErrorContext context;
        context.Message = "Internal error: Column \"" + t.FieldName + "\" specified illegally";
        context.Line = t.Line;
        context.Column = t.Column;
        RaiseEngineError(VELQOR_SQLPARSE, context, EngineErrorRecorder(p.Engine));
    }
    p.FieldCallback(p.ClientData, p.Record, &t);
}

void RunUnary(TPlan& p, const TStep& s) {
    s.Token->IsNull = false;
    // A missing operand leaves the node not NULL and with the bytes it had before.
    if (s.Left == kNone) return;
    p.Eval(s.Left);
    s.Unary(p.Node(s.Left), *s.Token);
}

// Evaluates both operands of a binary or comparison step; false when one is
// missing.
bool EvalOperands(TPlan& p, const TStep& s) {
    // The same node serves record after record, so a NULL left by the previous one has to be
    // cleared before the operands are looked at.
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
    // The joined length depends on the operands of this record, so the node is sized after they
    // are evaluated and before the kernel writes into it.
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
        // With AND a false operand differs from IsAnd and the result is false; with OR a true one
        // differs and the result is true. If none decides, or the chain is empty, the result is
        // IsAnd itself.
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
    // The left operand's type alone picks the path. Text needs the partial length and the case
    // flag of the node, which the kernels are not given; the length is clamped to what 16 bits can
    // hold.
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

void RunLike(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    const bool negate = t.TokenOperator == eoNOTLIKE;
    TExpToken* value = p.Arg(s, 0);
    TExpToken* pattern = p.Arg(s, 1);
    // A missing or NULL side counts as no match: LIKE gives false and NOT LIKE gives true.
    if (value == nullptr || pattern == nullptr || value->IsNull || pattern->IsNull) {
        Finish(t, false, negate);
        return;
    }
    const char escape = CharArgument(p, s, 2, '\0');
    const bool match =
        LikeMatch(p.Locale, TextView(*value), TextView(*pattern), escape, &CompareCharsByLocale);
    Finish(t, match, negate);
}

// Argument 0 is the value and the rest are the list, taken in order up to the first match: 3 IN
// (1, 3, 5) makes two comparisons. The kernel is chosen per item because the items may differ in
// type.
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
    // The result is dropped; the call is made for what it does to the operand, which has to happen
    // before the sub-select is filtered with it.
    p.Arg(s, 0);
    if (s.SubSelect != nullptr) {
        // The filter has to be in place before the count, since the predicate asks only whether a
        // record is left under it. Without a sub-select the answer is "not found", so the negated
        // form gives true.
        s.SubSelect->BuildSubSelectFilter(&t);
        found = s.SubSelect->SubSelectRecordCount() > 0;
    }
    Finish(t, found, t.TokenOperator == eoNOTSUBIN);
}

// Both bounds belong to the range: 5 BETWEEN 5 AND 9 passes >= and then <=. The upper comparison
// is skipped once the lower one fails, and a missing operand counts as outside.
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

} // namespace

// ---- Building the plan ----

int32_t TExpressionEvaluator::TPlan::Build(TExpToken* token) {
    if (token == nullptr) return kNone;
    const int32_t index = static_cast<int32_t>(Steps.size());
    Steps.emplace_back();
    Steps.back().Token = token;
    // Filled as a local and stored at the end: building the children appends to Steps, which can
    // move its elements and would leave a reference into it dangling.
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
            // The right side is pushed first so that the left is popped first. For (a AND b) AND c
            // the stack yields the inner AND, then a, b and c. The inner AND is merged and gets no
            // step of its own, so its node's value is not updated by an evaluation.
            std::vector<TExpToken*> pending{token->RightExpToken, token->LeftExpToken};
            while (!pending.empty()) {
                TExpToken* n = pending.back();
                pending.pop_back();
                // A node of the same operator with a side missing is not unfolded but kept as one
                // operand, which is built as a chain of its own.
                if (n != nullptr && n->TokenType == etBINARY && n->TokenOperator == token->TokenOperator &&
                    n->LeftExpToken != nullptr && n->RightExpToken != nullptr) {
                    pending.push_back(n->RightExpToken);
                    pending.push_back(n->LeftExpToken);
                } else {
                    operands.push_back(n);
                }
            }
            // Missing operands are dropped, so a chain with one side absent is decided by the
            // other alone.
            BuildChildren(step, operands, false);
            step.Run = token->TokenOperator == eoAND ? &RunLogicChain<true> : &RunLogicChain<false>;
            break;
        }
        [[fallthrough]];
    case etCOMPARE:
        step.Left = Build(token->LeftExpToken);
        step.Right = Build(token->RightExpToken);
        step.Run = token->TokenType == etCOMPARE ? &RunCompare : &RunBinary;
        // The kernel is fixed here from the operand types, so changing a node's type afterwards
        // calls for a new Prepare.
        step.Binary = SelectBinaryKernel(token->TokenOperator, TypeOf(token->LeftExpToken),
                                         TypeOf(token->RightExpToken));
        break;
    case etFIELD:
        step.Run = &RunField;
        break;
    case etEXTBINARY:
    case etFUNC:
        // Absent arguments keep their place, because the routines find theirs by position: the
        // escape of LIKE is argument 2 whether or not the ones before it are there.
        BuildChildren(step, token->ArgumentExpTokens, true);
        BuildFunction(step);
        break;
    default: // etNULL, etCONST, etTUPLE keep the value they were built with
        // Texts and memos end in a zero; a binary BLOB's last byte is data.
        if ((token->DataType == dtString || (token->DataType == dtBlob && token->SubType == fsMemo)) &&
            token->DataSize() > 0)
            token->Value()[token->DataSize() - 1] = 0;
        break;
    }
    Steps[static_cast<size_t>(index)] = step;
    return index;
}

// Records the children as one unbroken run that FirstChild and ChildCount describe. For f(g(x), y)
// the steps are f 0, g 1, x 2 and y 3; g stores its run first, so Children becomes 2, 1, 3, and f
// has FirstChild 1 and ChildCount 2.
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

// Needs the step's children in place, since the sub-select is found through child 1 and a
// function's Prepare is handed the finished argument list.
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
            // A SourceObject of another kind gives null here, which RunSubIn takes as no records.
            // The pointer is not owned, so the sub-select must live as long as the plan is used.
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
    // A function: the routine of its row, and what the routine looks up once.
    if (const TBuiltinFunction* function = BuiltinFunctionOf(token->TokenOperator)) {
        if (function->Evaluate != nullptr) step.Run = function->Evaluate;
        if (function->Prepare != nullptr) function->Prepare(*this, step);
    }
}

// Without a tree, Evaluate does nothing and IsTrue gives false until Prepare has been called.
TExpressionEvaluator::TExpressionEvaluator(IExpressionEngine* Engine) : FEngine(Engine) {}
TExpressionEvaluator::TExpressionEvaluator(TExpToken* Root, IExpressionEngine* Engine) : FEngine(Engine) {
    Prepare(Root);
}
TExpressionEvaluator::~TExpressionEvaluator() = default;

// The new plan replaces the old one only once it is complete, so an exception while building
// leaves the previous plan in use. The plan keeps plain pointers into the tree, which must outlive
// it; after a change to the tree's shape it has to be prepared again.
void TExpressionEvaluator::Prepare(TExpToken* Root) {
    auto plan = std::make_unique<TPlan>();
    plan->Root = Root;
    plan->Engine = FEngine;
    plan->Scratch.DataType = dtBoolean;
    plan->Scratch.SetDataSize(2);
    plan->RootStep = plan->Build(Root);
    FPlan = std::move(plan);
}

TExpToken* TExpressionEvaluator::Root() const {
    return FPlan != nullptr ? FPlan->Root : nullptr;
}

// Leaves the result in the root node. The record, the callback and the locale are stored in the
// plan and the results in the nodes, so one evaluator, or one tree, must not be used by two
// threads at once.
void TExpressionEvaluator::Evaluate(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                                    pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    if (FPlan == nullptr || FPlan->RootStep == kNone) return;
    FPlan->Record = RecordBuffer;
    FPlan->ClientData = ClientData;
    FPlan->FieldCallback = FieldCallback;
    FPlan->Locale = LocaleID;
    FPlan->Eval(FPlan->RootStep);
}

// Made for filters: a NULL result and an empty tree both count as false. The root must give a
// boolean, as its value is read as a boolean word.
bool TExpressionEvaluator::IsTrue(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                                  pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    Evaluate(RecordBuffer, ClientData, FieldCallback, LocaleID);
    TExpToken* root = Root();
    return root != nullptr && !root->IsNull && BooleanWord(*root) != 0;
}

// Builds a plan and throws it away on each call, which suits a single evaluation; for many
// records, keep one TExpressionEvaluator and call its Evaluate.
void EvaluateExpression(TExpToken* ExpToken, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                        pEvaluateFieldCallback FieldCallback, int32_t LocaleID, IExpressionEngine* Engine) {
    TExpressionEvaluator evaluator(ExpToken, Engine);
    evaluator.Evaluate(RecordBuffer, ClientData, FieldCallback, LocaleID);
}

} // namespace velqor
