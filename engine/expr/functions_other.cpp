// The other built-in functions: aggregates (as their running values), CAST,
// IF, IFNULL, COALESCE, NULLIF, CASE, TEXTSEARCH and TEXTOCCURS,
// LASTAUTOINC and IDENT_CURRENT, CURRENT_GUID.
#include "engine/expr/expression_plan.h"

#include "engine/support/os_locale.h"
#include "engine/support/os_system.h"

#include <algorithm>
#include <cstring>

namespace velqor::evaluation {
namespace {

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

} // namespace

void RunAggregate(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    if (TExpToken* a = p.Arg(s, 0)) t.CopyValue(*a);
    if (t.TokenOperator == eoLIST) p.Arg(s, 1);
}

void RunCast(TPlan& p, const TStep& s) {
    if (TExpToken* a = p.Arg(s, 0)) AssignConvertedValue(*s.Token, *a);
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

void RunCurrentGuid(TPlan&, const TStep& s) {
    const std::string guid = NewGUIDText();
    SetTextResult(*s.Token, guid.data(), guid.size());
}

void PrepareTextSearch(TPlan& p, TStep& s) {
    TExpToken* column = p.ChildToken(s, 1);
    s.ArgumentSource = column != nullptr ? dynamic_cast<IEvaluationDataSource*>(column->DataSource) : nullptr;
}

void PrepareLastAutoInc(TPlan&, TStep& s) {
    s.Source = dynamic_cast<IEvaluationDataSource*>(s.Token->DataSource);
}

} // namespace velqor::evaluation
