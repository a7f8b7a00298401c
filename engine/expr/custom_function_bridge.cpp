// The bridge to custom functions: what a call keeps from record to record
// (built once with the plan), the parameter record made from the arguments,
// and the call through the plan's engine.
#include "engine/expr/expression_plan.h"

#include "engine/support/char_classes.h"
#include "engine/support/os_locale.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velqor {
namespace evaluation {
namespace {

// Folds ASCII letters only, so the name handed to the engine does not depend on a locale.
std::string UpperName(std::string name) {
    for (char& c : name)
        c = AsciiUpperChar(c);
    return name;
}

} // namespace

// Builds the part of the call that stays the same for each record: the upper-cased function name,
// the parameter names and the argument nodes. Extra is set only once a definition has been found,
// and RunCustom takes kNone there as the sign to return NULL.
void PrepareCustom(TPlan& p, TStep& s) {
    if (s.Token->FunctionDefinition == nullptr)
        s.Token->FunctionDefinition = FindCustomFunction(p.Engine, s.Token->TokenLiteral);
    // A function no longer known where the tree is evaluated gives NULL.
    if (s.Token->FunctionDefinition == nullptr) return;
    // Arguments beyond the function's declared parameters are ignored, and a call with too few
    // passes just those it has.
    const int32_t count = std::min<int32_t>(s.Token->FunctionDefinition->ParamCount, s.ChildCount);
    TPlan::TCustomState state;
    state.Call.FunctionName = UpperName(s.Token->TokenLiteral);
    auto* ownSource = dynamic_cast<IEvaluationDataSource*>(s.Token->DataSource);
    for (int32_t i = 0; i < count; ++i) {
        TExpToken* a = p.ChildToken(s, i);
        // Stops at the first nil argument, so Params and Arguments stay the same length and share
        // one index, on which RunCustom relies.
        if (a == nullptr) break;
        TCustomFunctionParam param;
        param.FieldNum = static_cast<uint16_t>(i + 1);
        if (a->TokenType == etFIELD) {
            // A column parameter is named table, column and position: QTY with alias T as second
            // argument gives T_QTY_2. The table name replaces the alias only when the function's
            // own node and the argument both have an evaluation data source.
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
    // The index is taken before the push, so it is the place the new state gets.
    s.Extra = static_cast<int32_t>(p.Customs.size());
    p.Customs.push_back(std::move(state));
}

void RunCustom(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    if (s.Extra == kNone) {
        SetNull(t);
        return;
    }
    // These references hold only while p.Customs does not grow, so no step may be prepared during
    // a run. Each prepared call has its own state, so a custom function nested in an argument does
    // not overwrite this parameter record.
    TPlan::TCustomState& state = p.Customs[static_cast<size_t>(s.Extra)];
    TCustomFunctionCall& call = state.Call;
    const size_t count = call.Params.size();
    // Arguments come first because the sizes below are read from their nodes, and a node's
    // DataSize can change per record, as it does at the end of this function for a custom
    // function's result.
    for (size_t i = 0; i < count; ++i)
        p.Arg(s, static_cast<int32_t>(i));

    // The parameter record: per parameter a presence byte and the value.
    int32_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += state.Arguments[i]->CustomParamDataSize() + 1;
    // The record only grows, to save allocations from one call to the next.
    if (call.ParamRecord.size() < static_cast<size_t>(size))
        call.ParamRecord.resize(static_cast<size_t>(size));
    // Clearing keeps bytes of the previous record out: after 'abcdef', a shorter 'ab' would
    // otherwise be followed by the old 'cdef'. It also supplies the zero that ends each text.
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
            // The eight bytes that CustomParamDataSize reserves for a reference: the length, then
            // the index in References, taken before the entry is added.
            Put<int32_t>(value, length);
            Put<int32_t>(value + 4, static_cast<int32_t>(call.References.size()));
            call.References.emplace_back(reinterpret_cast<const char*>(a.Value()),
                                         static_cast<size_t>(length));
        } else if (param.DataType == dtString) {
            std::string_view text = TextView(a);
            // Trailing blanks are dropped unless the type is fixed-length, and a text left empty
            // is passed as absent. So three blanks in a variable-length text arrive as not
            // present, but in a fixed-length one as a value.
            if (a.SubType != fsFixedChar)
                while (!text.empty() && text.back() == ' ')
                    text.remove_suffix(1);
            // Copies at most DataSize - 1 characters, leaving the last byte as the terminator.
            std::memcpy(value, text.data(),
                        std::min<size_t>(text.size(), static_cast<size_t>(std::max(param.DataSize - 1, 0))));
            present = present && !text.empty();
        } else if (param.DataSize > 0) {
            std::memcpy(value, a.Value(), static_cast<size_t>(std::min(param.DataSize, a.ValueBufferSize())));
        }
        *presence = present ? 1 : 0;
        // Must advance by the same amount as the size loop above. A 4-byte value followed by a
        // reference puts presence bytes at 0 and 5 and values at 1 and 6, 14 bytes in all.
        offset += param.DataSize + 1;
    }
    call.ResultType = t.DataType;
    call.ResultSubType = t.SubType;

    bool hasResult = false;
    try {
        state.Result.clear();
        hasResult = CallEngineCustomFunction(p.Engine, call, state.Result);
    } catch (...) {
        // A failing custom function gives NULL; its exception goes no further.
        hasResult = false;
    }
    // A result longer than the limit becomes NULL and is not cut short.
    if (!hasResult || state.Result.size() > static_cast<size_t>(MaxTextResultLength)) {
        SetNull(t);
        return;
    }
    // The size is set before Value() is called, since growing the buffer can move it. An empty
    // result is a value of size 0, not NULL.
    t.SetDataSize(static_cast<int32_t>(state.Result.size()));
    if (!state.Result.empty()) std::memcpy(t.Value(), state.Result.data(), state.Result.size());
    t.IsNull = false;
}

} // namespace evaluation

// Evaluates a single custom function node through the general evaluator; a null node or one with
// another operator is left untouched.
void EvaluateCustomFunction(TExpToken* FunctionToken, const uint8_t* RecordBuffer,
                            IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                            int32_t LocaleID, IExpressionEngine* Engine) {
    if (FunctionToken == nullptr || FunctionToken->TokenOperator != eoCUSTOMFUNC) return;
    EvaluateExpression(FunctionToken, RecordBuffer, ClientData, FieldCallback, LocaleID, Engine);
}

} // namespace velqor
