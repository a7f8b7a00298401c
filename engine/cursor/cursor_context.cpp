/*
 * Supplies the cursor's raised errors with database, table, field and index names, handing them to
 * the engine when there is one and raising them directly otherwise.
 */
#include "engine/cursor/cursor_context.h"

#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

[[noreturn]] void Raise(TDataEngine* Engine, uint16_t Code, const TErrorContext& Context) {
    if (Engine != nullptr) Engine->RaiseError(Code, Context);
    // Reached without an engine; it also keeps the [[noreturn]] promise should the engine's call
    // ever come back.
    RaiseEngineError(Code, Context);
}

} // namespace

IExpressionEngine* TCursorContext::ExpressionEngine() const {
    // Converting to the interface needs the complete TDataEngine, which the header only forward
    // declares.
    return Engine;
}

void TCursorContext::RaiseError(uint16_t Code, const std::string& FieldName,
                                const std::string& IndexName) const {
    TErrorContext context;
    context.DatabaseName = DatabaseName;
    context.TableName = ProperTableName();
    context.FieldName = FieldName;
    context.IndexName = IndexName;
    Raise(Engine, Code, context);
}

void TCursorContext::RaiseErrorForTableName(uint16_t Code, const std::string& FieldName) const {
    TErrorContext context;
    context.DatabaseName = DatabaseName;
    context.TableName = TableName;
    context.FieldName = FieldName;
    Raise(Engine, Code, context);
}

} // namespace velqor
