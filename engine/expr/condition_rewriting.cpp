/*
 * Builds a new expression tree from an existing one, in a form that compares columns with ready
 * constants. TRewriter walks down the tree and evaluates parts that refer to no field, bringing
 * the constants to the type of the other side where that is possible. If this moves a value, the
 * comparison operator is adjusted or the comparison is decided outright. Patterns made of plain
 * text and a final wildcard run become prefix comparisons. The source tree keeps its structure,
 * but evaluation leaves results in its nodes. New nodes travel upwards in owning pointers until a
 * parent or the caller takes them.
 */
#include "engine/expr/condition_rewriting.h"

#include "engine/expr/expression_operators.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/support/field_conversion.h"
#include "engine/support/native_access.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velqor {
namespace {

// Whether NarrowNumericValue brings a value of type `from` to type `to`.
bool Narrows(uint8_t from, uint8_t to) {
    // MakeConstant handles equal types before asking, so dtFloat and dtBCD need not list
    // themselves. A false answer leaves the constant in its own type.
    const bool fromNumber = native::IsNumericType(from);
    switch (to) {
    case dtDate:
        return from == dtTimeStamp;
    case dtTimeStamp:
        return from == dtDate;
    case dtBoolean:
        return native::IsIntegralType(from);
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        return fromNumber || from == dtBoolean;
    case dtFloat:
        return native::IsIntegralType(from) || from == dtBCD;
    case dtBCD:
        return native::IsIntegralType(from) || from == dtFloat;
    default:
        return false;
    }
}

struct TConstant {
    TExpTokenPtr Token;
    // Negative when the narrowed value lies below the exact one, as when 2.5 becomes 2, and
    // positive when it lies above. It stays 0 for a NULL or a value that was not narrowed.
    int32_t Direction = 0; // how the narrowed value stands to the exact one
};

// EvaluateToConstant; Narrow false keeps a value in its own type when
// narrowing it would be inexact.
TConstant MakeConstant(TExpToken* typeSource, TExpToken* expression, const uint8_t* record,
                       IExpressionObject* clientData, pEvaluateFieldCallback callback, int32_t locale,
                       IExpressionEngine* engine, bool keepInexact) {
    TConstant result;
    result.Token.reset(new TExpToken);
    TExpToken& c = *result.Token;
    // The result is left in the expression node itself, so CopyValue has to come after this call.
    EvaluateExpression(expression, record, clientData, callback, locale, engine);
    c.CopyValue(*expression);
    c.TokenType = etCONST;
    c.TokenOperator = eoNOTDEFINED;
    c.TokenLiteral = expression->TokenLiteral;
    c.Line = expression->Line;
    c.Column = expression->Column;
    c.InvalidValue = false;
    // A node passed as its own type source, as Rewrite does for a unary node, leaves here with its
    // type unchanged.
    if (c.DataType == dtString || typeSource == nullptr || c.DataType == typeSource->DataType ||
        !Narrows(c.DataType, typeSource->DataType))
        return result;
    if (!c.IsNull) {
        // A separate buffer is needed because c.Value() is still the input of the conversion.
        uint8_t narrowed[64] = {};
        bool lost = false;
        const int32_t direction = NarrowNumericValue(c.DataType, c.Value(), typeSource->DataType,
                                                     typeSource->DataDecimals, narrowed, lost);
        // Serves callers that have no operator to adjust. If x IN (2.5) on an integer column were
        // narrowed to 2, it would match records holding 2, so the 2.5 stays and Direction remains
        // 0.
        if (keepInexact && (direction != 0 || lost)) {
            c.InvalidValue = true; // compared in its own type; no index key
            return result;
        }
        result.Direction = direction;
        c.InvalidValue = lost;
        c.SetDataSize(typeSource->DataSize());
        // The size is set first so that Value() matches the new type, and the clamp keeps the read
        // within the 64 bytes of narrowed.
        std::memcpy(c.Value(), narrowed, static_cast<size_t>(std::clamp(typeSource->DataSize(), 0, 64)));
    } else {
        // A NULL has no value to convert and takes over just the type and size.
        c.SetDataSize(typeSource->DataSize());
    }
    c.DataType = typeSource->DataType;
    c.SubType = typeSource->SubType;
    c.DataDecimals = typeSource->DataDecimals;
    return result;
}

// Copies a single node without its parent, sides or arguments. Callers attach newly built
// children, so the new tree does not point into the source tree.
TExpTokenPtr CopyOf(const TExpToken* n) {
    TExpTokenPtr c(new TExpToken);
    c->Copy(*n);
    c->Line = n->Line;
    c->Column = n->Column;
    c->LeftExpToken = c->RightExpToken = c->UpperExpToken = nullptr;
    c->ArgumentExpTokens.clear();
    return c;
}

TExpTokenPtr BooleanTrue() {
    TExpTokenPtr t(new TExpToken);
    t->TokenType = etCONST;
    t->TokenLiteral = "TRUE";
    t->DataType = dtBoolean;
    t->SetDataSize(2);
    native::Put<uint16_t>(t->Value(), 1);
    return t;
}

TExpTokenPtr NullConstant() {
    TExpTokenPtr t(new TExpToken);
    t->TokenType = etCONST;
    t->TokenLiteral = "NULL";
    t->IsNull = true;
    return t;
}

// The parent takes ownership of the child, and a null child leaves the side empty. A child already
// there is not freed, so it must be released beforehand, as MakeDecided does.
void SetLeft(TExpToken& parent, TExpTokenPtr child) {
    if (child) child->UpperExpToken = &parent;
    parent.LeftExpToken = child.release();
}
void SetRight(TExpToken& parent, TExpTokenPtr child) {
    if (child) child->UpperExpToken = &parent;
    parent.RightExpToken = child.release();
}
void AddArgument(TExpToken& parent, TExpTokenPtr child) {
    if (child) child->UpperExpToken = &parent;
    parent.ArgumentExpTokens.push_back(child.release());
}

// Turns c into TRUE = TRUE (always true) or TRUE <> TRUE (always false),
// freeing its operands.
void MakeDecided(TExpToken& c, bool value) {
    TExpToken* left = c.LeftExpToken;
    TExpToken* right = c.RightExpToken;
    FreeExpression(left);
    FreeExpression(right);
    for (TExpToken*& a : c.ArgumentExpTokens)
        FreeExpression(a);
    c.ArgumentExpTokens.clear();
    c.TokenType = etBINARY;
    c.TokenOperator = value ? eoEQ : eoNE;
    // These settings belonged to the old comparison and must not act on the two boolean constants.
    c.PartialLength = 0;
    c.CaseInsensitive = false;
    c.LeftExpToken = c.RightExpToken = nullptr;
    SetLeft(c, BooleanTrue());
    SetRight(c, BooleanTrue());
}

// Both sides need the same case function: UPPER on the left with LOWER on the right does not count
// as a match.
bool IsCaseMatch(const TExpToken* left, const TExpToken* right) {
    return IsCaseFunctionOfField(left) && IsCaseFunctionToken(right) &&
           left->TokenOperator == right->TokenOperator;
}

// The literal text before a final run of unescaped AnyRun wildcards, with
// escapes resolved; false when the pattern is not of that shape (a
// wildcard or an AnyChar elsewhere, no final run).
bool LiteralPrefix(std::string_view pattern, char anyRun, char anyChar, char escape, std::string& prefix) {
    // With '%' and '_' as wildcards, "ab%%" gives "ab", while "ab", "a_b%" and "a%b%" are refused.
    // A lone "%" is accepted with an empty prefix, which callers treat separately. After a
    // refusal, prefix may hold part of the text and must not be used.
    prefix.clear();
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // An escaped character is taken literally even if it is a wildcard: with '!' as escape,
        // "a!%b%" gives "a%b". An escape at the very end has nothing to protect and is handled
        // like any other character.
        if (escape != 0 && c == escape && i + 1 < pattern.size()) {
            prefix += pattern[i + 1];
            i += 2;
            continue;
        }
        if (c == anyRun) break;
        if (anyChar != 0 && c == anyChar) return false;
        prefix += c;
        ++i;
    }
    if (i == pattern.size()) return false; // no wildcard run at the end
    for (; i < pattern.size(); ++i)
        if (pattern[i] != anyRun) return false;
    return true;
}

void CutText(TExpToken& constant, const std::string& text) {
    // The extra byte holds the terminating zero. An empty text would turn the constant into NULL,
    // so callers deal with an empty prefix before they come here.
    constant.SetDataSize(static_cast<int32_t>(text.size()) + 1);
    std::memcpy(constant.Value(), text.data(), text.size());
    constant.Value()[text.size()] = 0;
    constant.IsNull = text.empty();
}

// Its fields are settings that stay the same during the walk. Each method returns a subtree that
// its caller owns and has to attach.
class TRewriter {
  public:
    TRewriter(int32_t locale, pEvaluateFieldCallback callback, IExpressionObject* clientData,
              bool caseInsensitive, bool noPartialCompare, IExpressionEngine* engine)
        : FLocale(locale), FCallback(callback), FClientData(clientData), FCaseInsensitive(caseInsensitive),
          FNoPartialCompare(noPartialCompare), FEngine(engine) {}

    TExpTokenPtr Rewrite(TExpToken* n) {
        if (n == nullptr) return nullptr;
        switch (n->TokenType) {
        case etUNARY: {
            if (!ReferencesFields(n->LeftExpToken)) return Constant(n, n).Token;
            TExpTokenPtr c = CopyOf(n);
            SetLeft(*c, Rewrite(n->LeftExpToken));
            return c;
        }
        case etBINARY:
        case etCOMPARE:
            // Only comparisons adapt the right side to the type of the left. For other operators
            // each side is its own type source, so x + (2 * 3) becomes x + 6 with the 6 in its own
            // type.
            if (IsComparison(n->TokenOperator)) return RewriteComparison(n);
            {
                TExpTokenPtr c = CopyOf(n);
                SetLeft(*c, Side(n->LeftExpToken, n->LeftExpToken));
                SetRight(*c, Side(n->RightExpToken, n->RightExpToken));
                return c;
            }
        case etEXTBINARY:
            return RewritePredicate(n);
        case etFUNC: {
            TExpTokenPtr c = CopyOf(n);
            // A missing argument is added as null, so that the ones after it keep their positions.
            for (TExpToken* a : n->ArgumentExpTokens)
                AddArgument(*c, a != nullptr ? Side(a, a) : nullptr);
            return c;
        }
        case etFIELD:
        case etCONST:
            return CopyOf(n);
        default:
            return nullptr; // etNULL, etTUPLE
        }
    }

  private:
    // Relies on the comparison operators standing together in TExpOperator, from eoEQ to eoLE.
    static bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }

    TConstant Constant(TExpToken* typeSource, TExpToken* expression, bool keepInexact = false) {
        // No record is passed, so the expression must not refer to a field. Callers check this
        // with ReferencesFields first.
        return MakeConstant(typeSource, expression, nullptr, FClientData, FCallback, FLocale, FEngine,
                            keepInexact);
    }

    // A side that refers to a column is rewritten, any other one computed.
    TExpTokenPtr Side(TExpToken* typeSource, TExpToken* side, bool keepInexact = false) {
        if (side == nullptr) return nullptr;
        if (ReferencesFields(side)) return Rewrite(side);
        // Direction is dropped here. A caller for which a moved value would change the result has
        // to ask for keepInexact.
        return Constant(typeSource, side, keepInexact).Token;
    }

    TExpTokenPtr RewriteComparison(TExpToken* n) {
        TExpTokenPtr c = CopyOf(n);
        // Taken from the source nodes, because a right side such as UPPER('abc') is a plain
        // constant once it has been computed.
        c->CaseInsensitive = IsCaseMatch(n->LeftExpToken, n->RightExpToken);
        SetLeft(*c, Rewrite(n->LeftExpToken));
        int32_t direction = 0;
        if (n->RightExpToken != nullptr && !ReferencesFields(n->RightExpToken)) {
            TConstant k = Constant(n->LeftExpToken, n->RightExpToken);
            direction = k.Direction;
            SetRight(*c, std::move(k.Token));
        } else {
            SetRight(*c, Rewrite(n->RightExpToken));
        }
        if (direction != 0) {
            // The constant moved to the nearest value of the left side's
            // type: keep the comparison true for the same records.
            switch (c->TokenOperator) {
            case eoEQ:
                // An integer column can never equal 2.5, so = is always false and <> always true.
                MakeDecided(*c, false);
                return c;
            case eoNE:
                MakeDecided(*c, true);
                return c;
            case eoLT:
                // With 2.5 narrowed to 2, x < 2.5 holds for the same integers as x <= 2, and x >=
                // 2.5 for the same as x > 2. The operators <= and > are already right with 2.
                if (direction < 0) c->TokenOperator = eoLE;
                break;
            case eoGE:
                if (direction < 0) c->TokenOperator = eoGT;
                break;
            case eoLE:
                // With 2.5 narrowed to 3, x <= 2.5 becomes x < 3 and x > 2.5 becomes x >= 3, while
                // < and >= stay as they are.
                if (direction > 0) c->TokenOperator = eoLT;
                break;
            case eoGT:
                if (direction > 0) c->TokenOperator = eoGE;
                break;
            default:
                break;
            }
            return c;
        }
        TExpToken* right = c->RightExpToken;
        if (right == nullptr || right->TokenType != etCONST || right->DataType != dtString || right->IsNull ||
            (c->TokenOperator != eoEQ && c->TokenOperator != eoNE))
            return c;
        // This is a copy because CutText later overwrites the constant's buffer.
        const std::string text(OperandText(*right));
        std::string prefix;
        const bool wildcard =
            IsTrailingWildcardPattern(text, '*', 0) && LiteralPrefix(text, '*', 0, 0, prefix);
        if (!FCaseInsensitive && !wildcard) return c;
        c->TokenType = etCOMPARE;
        c->CaseInsensitive = FCaseInsensitive;
        c->PartialLength = 0;
        // When partial comparison is switched off, the text keeps its '*' and PartialLength stays
        // 0.
        if (wildcard && !FNoPartialCompare) {
            if (prefix.empty()) {
                // The pattern is '*' alone, so = accepts everything and <> nothing. MakeDecided
                // frees the node that right points to, so right must not be used afterwards.
                MakeDecided(*c, c->TokenOperator == eoEQ);
                return c;
            }
            // 'Sm*' is cut to 'Sm' with a PartialLength of 2.
            c->PartialLength = static_cast<int32_t>(prefix.size());
            CutText(*right, prefix);
        }
        return c;
    }

    TExpTokenPtr RewritePredicate(TExpToken* n) {
        TExpTokenPtr c = CopyOf(n);
        TExpToken* value = n->GetArgumentExpToken(0);
        switch (n->TokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
            return RewriteLike(n, std::move(c));
        case eoIN:
        case eoNOTIN:
        case eoBETWEEN:
        case eoNOTBETWEEN: {
            // One argument without the matching case function clears the flag for the whole
            // predicate, since the node has a single flag for all of them.
            bool caseMatch = IsCaseFunctionOfField(value);
            for (int32_t i = 1; i < n->ArgumentCount() && caseMatch; ++i)
                caseMatch = IsCaseMatch(value, n->GetArgumentExpToken(i));
            c->CaseInsensitive = caseMatch;
            AddArgument(*c, Rewrite(value));
            for (int32_t i = 1; i < n->ArgumentCount(); ++i) {
                TExpToken* a = n->GetArgumentExpToken(i);
                // The value is the type source for each item or bound. Inexact constants keep
                // their own type, as there is no operator here that could make up for a moved
                // value.
                AddArgument(*c, a != nullptr ? Side(value, a, true) : nullptr);
            }
            return c;
        }
        case eoSUBIN:
        case eoNOTSUBIN:
            for (TExpToken* a : n->ArgumentExpTokens)
                AddArgument(*c, Rewrite(a));
            return c;
        default:
            return c; // no arguments
        }
    }

    TExpTokenPtr RewriteLike(TExpToken* n, TExpTokenPtr c) {
        TExpToken* value = n->GetArgumentExpToken(0);
        TExpToken* pattern = n->GetArgumentExpToken(1);
        TExpToken* escapeArg = n->GetArgumentExpToken(2);
        // Has to look at the source nodes, before the pattern is computed into a constant.
        c->CaseInsensitive = IsCaseMatch(value, pattern);
        TExpTokenPtr newValue = Rewrite(value);
        TExpTokenPtr newPattern = pattern != nullptr ? Side(value, pattern) : nullptr;
        TExpTokenPtr newEscape = escapeArg != nullptr ? Rewrite(escapeArg) : nullptr;
        // Only a constant escape is known before the records are read.
        bool escapeKnown = newEscape == nullptr || newEscape->TokenType == etCONST;
        // A missing or NULL escape gives zero, which LiteralPrefix takes as no escape. Only the
        // first character counts.
        const char escape = newEscape != nullptr && newEscape->TokenType == etCONST && !newEscape->IsNull
                                ? OperandText(*newEscape)[0]
                                : '\0';
        std::string prefix;
        const bool prefixPattern = escapeKnown && newPattern != nullptr && newPattern->TokenType == etCONST &&
                                   newPattern->DataType == dtString && !newPattern->IsNull &&
                                   LiteralPrefix(OperandText(*newPattern), '%', '_', escape, prefix);
        // The node stays a LIKE if the pattern depends on a field, is NULL or has another shape,
        // or if the escape varies by record. The third argument is added only if the source had
        // one.
        if (!prefixPattern) {
            AddArgument(*c, std::move(newValue));
            AddArgument(*c, std::move(newPattern));
            if (escapeArg != nullptr) AddArgument(*c, std::move(newEscape));
            return c;
        }
        const bool negate = n->TokenOperator == eoNOTLIKE;
        // The prefix already has its escapes resolved, so the escape argument is no longer needed
        // and is not attached.
        c->TokenType = etCOMPARE;
        c->TokenOperator = negate ? eoNE : eoEQ;
        if (prefix.empty()) {
            // LIKE '%' holds for every value but NULL: value <> NULL, and
            // NOT LIKE '%' is value = NULL.
            c->TokenType = etBINARY;
            c->TokenOperator = negate ? eoEQ : eoNE;
            SetLeft(*c, std::move(newValue));
            SetRight(*c, NullConstant());
            return c;
        }
        // LIKE 'ab%' ends up as = 'ab' with a PartialLength of 2, and NOT LIKE 'ab%' as <> with
        // the same length.
        CutText(*newPattern, prefix);
        c->PartialLength = static_cast<int32_t>(prefix.size());
        SetLeft(*c, std::move(newValue));
        SetRight(*c, std::move(newPattern));
        return c;
    }

    int32_t FLocale;
    pEvaluateFieldCallback FCallback;
    IExpressionObject* FClientData;
    bool FCaseInsensitive;
    // Consulted only for '*' patterns in = and <>. LIKE patterns become prefix comparisons
    // whatever this says.
    bool FNoPartialCompare;
    IExpressionEngine* FEngine;
};

} // namespace

bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, char Escape) {
    if (Text.empty()) return false;
    // The run of unescaped wildcards that ends the text.
    size_t runStart = Text.size();
    // Stops at the first character of the final run, so for "ab**" with '*' as wildcard runStart
    // is 2. A text that does not end in a wildcard is refused next.
    while (runStart > 0 && Text[runStart - 1] == Wildcard)
        --runStart;
    if (runStart == Text.size()) return false;
    // With '!' as escape, "ab!*" has no wildcard left and is refused, while "ab!**" still ends in
    // one real wildcard.
    if (Escape != 0 && runStart > 0 && Text[runStart - 1] == Escape) {
        // An escaped wildcard ends the literal part; the run starts after it.
        ++runStart;
        if (runStart == Text.size()) return false;
    }
    // An unescaped wildcard before the final run, as in "a*b*", rules the text out. An escape
    // skips the character after it.
    for (size_t i = 0; i < runStart; ++i) {
        if (Escape != 0 && Text[i] == Escape && i + 1 < runStart) {
            ++i;
            continue;
        }
        if (Text[i] == Wildcard) return false;
    }
    // A run that starts at 0 begins with the wildcard, so this refuses a text only when wildcard
    // and escape are the same character.
    return !(runStart == 0 && Escape != 0 && Text[0] == Escape);
}

TExpToken* EvaluateToConstant(TExpToken* TypeSource, TExpToken* Expression, const uint8_t* RecordBuffer,
                              IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                              int32_t LocaleID, IExpressionEngine* Engine) {
    // The caller owns the returned node. Direction is not passed on, so the constant may be the
    // nearest value of the source type and not the exact one.
    return MakeConstant(TypeSource, Expression, RecordBuffer, ClientData, FieldCallback, LocaleID, Engine,
                        false)
        .Token.release();
}

TExpToken* BuildOptimizableExpression(TExpToken* ExpToken, int32_t LocaleID,
                                      pEvaluateFieldCallback FieldCallback, IExpressionObject* ClientData,
                                      bool CaseInsensitive, bool NoPartialCompare,
                                      IExpressionEngine* Engine) {
    TRewriter rewriter(LocaleID, FieldCallback, ClientData, CaseInsensitive, NoPartialCompare, Engine);
    // The caller owns the new tree. The result is null for a null input and for node types that
    // Rewrite does not handle.
    return rewriter.Rewrite(ExpToken).release();
}

} // namespace velqor
