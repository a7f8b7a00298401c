#pragma once
// What the cursor's record and definition work needs of the cursor that owns
// it: the names its failures carry, the engine that records them, the
// table's locale and the local clock (replaceable, so that defaults of the
// current date and time can be tested).

#include <cstdint>
#include <functional>
#include <string>

#include "engine/support/calendar.h"

namespace velqor {

class IExpressionEngine;
class TDataEngine;

struct TCursorContext {
    // Records every raised failure; nil raises without recording. It also
    // answers the custom functions of the cursor's expressions.
    TDataEngine* Engine = nullptr;
    std::string TableName;      // no path, no extension
    std::string ErrorTableName; // replaces TableName in messages when set
    std::string DatabaseName;   // the database's proper name
    int32_t LocaleID = 0;
    // The local date and time; nil uses the machine's clock.
    std::function<TDateTime()> Clock;

    std::string ProperTableName() const { return ErrorTableName.empty() ? TableName : ErrorTableName; }
    TDateTime CurrentDateTime() const { return Clock ? Clock() : Now(); }
    // The engine as the expression parser, verifier and evaluator see it.
    IExpressionEngine* ExpressionEngine() const;

    // Raises Code naming the proper table name and the database.
    [[noreturn]] void RaiseError(uint16_t Code, const std::string& FieldName = {},
                                 const std::string& IndexName = {}) const;
    // The same with TableName itself in the table slot.
    [[noreturn]] void RaiseErrorForTableName(uint16_t Code, const std::string& FieldName) const;
};

} // namespace velqor
