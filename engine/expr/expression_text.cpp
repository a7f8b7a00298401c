/*
 * Turns a parsed expression tree back into one line of text. Both public functions hand the root
 * to Write, which walks the tree depth first and appends to a single string, so the order of the
 * appends is the order of the text. Operators, function names and leaves come from each node's
 * stored literal; the node's type and operator decide which operands follow and what separates
 * them. The tree is only read.
 */
#include "engine/expr/expression_text.h"

#include "engine/support/os_locale.h"
#include "engine/support/sql_names.h"

namespace velqor {
namespace {

// Null doubles as the answer "not an extract", which sends Write on to the plain argument list. An
// extract operator without a case here would lose its part name in the text.
const char* ExtractPartName(TExpOperator op) {
    switch (op) {
    case eoEXTRACTYEAR:
        return "YEAR";
    case eoEXTRACTMONTH:
        return "MONTH";
    case eoEXTRACTWEEK:
        return "WEEK";
    case eoEXTRACTDAY:
        return "DAY";
    case eoEXTRACTDAYOFWEEK:
        return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR:
        return "DAYOFYEAR";
    case eoEXTRACTHOUR:
        return "HOUR";
    case eoEXTRACTMINUTE:
        return "MINUTE";
    case eoEXTRACTSECOND:
        return "SECOND";
    case eoEXTRACTMSECOND:
        return "MSECOND";
    default:
        return nullptr;
    }
}

// Both the constant and the literal are checked: "IS NOT NULL" ends in the operand, while "=" with
// a NULL constant does not and still needs it written.
bool IsNullTest(const TExpToken* t) {
    const TExpToken* right = t->RightExpToken;
    const std::string& literal = t->TokenLiteral;
    return right != nullptr && right->TokenType == etCONST && right->IsNull && literal.size() > 4 &&
           CompareTextCI(literal.substr(literal.size() - 4), "NULL") == 0;
}

// Appends to out and never clears it, which the recursion relies on. A null node adds nothing, but
// its caller's separators remain, as in "F(a,,b)".
void Write(const TExpToken* t, std::string& out) {
    if (t == nullptr) return;
    switch (t->TokenType) {
    case etUNARY:
        out += t->TokenLiteral;
        // The parser already puts the operand's literal into a sign's.
        if (t->TokenOperator != eoMINUS && t->TokenOperator != eoPLUS) {
            out += ' ';
            Write(t->LeftExpToken, out);
        }
        break;
    case etBINARY:
    case etCOMPARE:
        Write(t->LeftExpToken, out);
        out += ' ';
        out += t->TokenLiteral;
        // The literal of IS [NOT] NULL already ends with its NULL operand.
        if (IsNullTest(t)) break;
        out += ' ';
        Write(t->RightExpToken, out);
        break;
    // Argument 0 is the value before the operator; the loops below start at 1 for what follows it.
    case etEXTBINARY: {
        Write(t->GetArgumentExpToken(0), out);
        out += ' ';
        out += t->TokenLiteral;
        const int32_t count = t->ArgumentCount();
        switch (t->TokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
        case eoSUBIN:
        case eoNOTSUBIN:
            for (int32_t i = 1; i < count; ++i) {
                out += ' ';
                Write(t->GetArgumentExpToken(i), out);
            }
            break;
        case eoIN:
        case eoNOTIN:
            // Arguments x, 1 and 2 give "x IN (1 , 2)".
            out += " (";
            for (int32_t i = 1; i < count; ++i) {
                if (i > 1) out += " , ";
                Write(t->GetArgumentExpToken(i), out);
            }
            out += ')';
            break;
        case eoBETWEEN:
        case eoNOTBETWEEN:
            for (int32_t i = 1; i < count; ++i) {
                // With bounds 1 and 5 this gives "x BETWEEN 1 AND 5".
                out += i == 1 ? " " : " AND ";
                Write(t->GetArgumentExpToken(i), out);
            }
            break;
        default:
            break;
        }
        break;
    }
    case etFUNC: {
        out += t->TokenLiteral;
        out += '(';
        const TExpOperator op = t->TokenOperator;
        if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
            // A space, not a comma, follows the side: "TRIM(LEADING a,b)".
            out += op == eoTRIMLEADING ? "LEADING" : op == eoTRIMTRAILING ? "TRAILING" : "BOTH";
            out += ' ';
            Write(t->GetArgumentExpToken(0), out);
            out += ',';
            Write(t->GetArgumentExpToken(1), out);
        } else if (op == eoCAST) {
            Write(t->GetArgumentExpToken(0), out);
            out += ',';
            // The target type is not an argument; it is rebuilt from the type, size and decimals
            // of the CAST node itself.
            out += SQLTypeName(t->DataType, t->SubType, t->DataSize(), t->DataDecimals);
        } else if (const char* part = ExtractPartName(op)) {
            out += part;
            out += ',';
            Write(t->GetArgumentExpToken(0), out);
        } else {
            for (int32_t i = 0; i < t->ArgumentCount(); ++i) {
                if (i > 0) out += ',';
                Write(t->GetArgumentExpToken(i), out);
            }
        }
        out += ')';
        break;
    }
    default: // etFIELD, etCONST, etTUPLE, etNULL
        out += t->TokenLiteral;
        break;
    }
}

} // namespace

void ExpressionToText(const TExpToken* ExpToken, std::string& Text) {
    // Cleared before the tree is read, so Text must not be a literal belonging to that tree.
    Text.clear();
    Write(ExpToken, Text);
}

std::string ExpressionToText(const TExpToken* ExpToken) {
    std::string text;
    Write(ExpToken, text);
    return text;
}

} // namespace velqor
