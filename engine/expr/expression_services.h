#pragma once
// What the expression parser and verifier ask of the layers above them
// besides the engine object (expression_engine.h): the SQL statement that
// owns a parser ("?" parameters, sub-selects) and its queries
// (sub-select parsing, source tables). The upper layers implement these;
// this library never includes their headers.

#include "engine/expr/expression_engine.h"

#include <string>

namespace velqor {

class TExpToken;

// Anything an expression node refers to: the cursor or query that parsed it
// (SourceObject), the table a column or function is bound to (DataSource),
// the client data of a column callback. Cursors, queries and source tables
// derive from it; the expression code only stores and passes these.
class IExpressionObject {
  public:
    virtual ~IExpressionObject() = default;
};

// An SQL query as the expression machinery sees it.
class IExpressionQuery : public IExpressionObject {
  public:
    // Parses one SELECT with the owner statement's parser from its current
    // token, with CallingQuery as the parent; stops on the first token that
    // cannot continue it. Syntax errors raise through the same parser.
    virtual void ParseQuery(IExpressionQuery* CallingQuery) = 0;

    // The query's text from its start to the end of its last token.
    virtual std::string StatementText() const = 0;

    // Makes a source table owned by this query, adds it to the query's extra
    // source tables and names it TableName (LASTAUTOINC, IDENT_CURRENT).
    virtual IExpressionObject* AddExtraSourceTable(const std::string& TableName) = 0;
};

// The cursor or SQL statement that owns a parser. A cursor needs nothing
// more than the defaults.
class IExpressionOwner {
  public:
    virtual ~IExpressionOwner() = default;

    // A statement appends every "?" node, in order of appearance, to its
    // parameter list; the statement does not own the node.
    virtual void AddParameterToken(TExpToken* /*ParamToken*/) {}

    // A statement makes a new query of itself for an IN (SELECT ...), adds
    // it to Parent's sub-queries (which own it from then on) and marks it as
    // a sub-select that wants a live result. Nil when sub-selects cannot be
    // made.
    virtual IExpressionQuery* CreateSubSelectQuery(IExpressionQuery* /*Parent*/) { return nullptr; }
};

} // namespace velqor
