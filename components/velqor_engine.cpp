/*
 * Counts the engine components alive and ties the life of one shared instance to that count: the
 * constructor makes the instance when there is none, and the destructor that brings the count to
 * zero frees it. Instance() hands out that object without a check, so it needs a living engine
 * component. The SQL text methods don't touch this state and pass straight on to the support
 * routines.
 */
#include "components/velqor_engine.h"

#include <memory>

#include "engine/support/ansi_conversions.h"
#include "engine/support/quoting.h"

namespace velqor {
namespace {

// The instance and the number of engine components alive.
std::unique_ptr<TVELQOREngineInstance> gInstance;
int32_t gEngineCount = 0;

} // namespace

TVELQOREngine::TVELQOREngine(TComponent* AOwner) : TComponent(AOwner) {
    if (!gInstance) gInstance = std::make_unique<TVELQOREngineInstance>();
    // The count rises after the instance is made, so a constructor that raises there leaves the
    // count as it was.
    ++gEngineCount;
}

TVELQOREngine::~TVELQOREngine() {
    BeforeDestruction();
    // With two components alive the count goes from 2 to 1 and the instance stays.
    if (--gEngineCount == 0) {
        // The instance is gone afterwards whatever its freeing raises.
        std::unique_ptr<TVELQOREngineInstance> instance = std::move(gInstance);
        instance.reset();
    }
}

TVELQOREngineInstance& TVELQOREngine::Instance() const {
    return *gInstance;
}

std::string TVELQOREngine::QuotedSQLStr(const std::string& Value) {
    return QuoteTextLiteral(Value);
}

std::string TVELQOREngine::DateToAnsiStr(TDateTime Value) {
    return FormatAnsiDate(Value);
}

std::string TVELQOREngine::TimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
    // The helper takes the flag first, the reverse of this method's parameter order.
    return FormatAnsiTime(MilitaryTime, Value);
}

std::string TVELQOREngine::DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
    return FormatAnsiDateTime(MilitaryTime, Value);
}

TDateTime TVELQOREngine::AnsiStrToDate(const std::string& Value) {
    return ParseAnsiDate(Value);
}

TDateTime TVELQOREngine::AnsiStrToTime(const std::string& Value) {
    return ParseAnsiTime(Value);
}

TDateTime TVELQOREngine::AnsiStrToDateTime(const std::string& Value) {
    return ParseAnsiDateTime(Value);
}

std::string TVELQOREngine::BooleanToAnsiStr(bool Value) {
    return FormatAnsiBoolean(Value);
}

bool TVELQOREngine::AnsiStrToBoolean(const std::string& Value) {
    return ParseAnsiBoolean(Value);
}

std::string TVELQOREngine::FloatToAnsiStr(double Value) {
    return FormatAnsiFloat(Value);
}

double TVELQOREngine::AnsiStrToFloat(const std::string& Value) {
    return ParseAnsiFloat(Value);
}

std::string TVELQOREngine::CurrToAnsiStr(int64_t Value) {
    return FormatAnsiCurrency(Value);
}

int64_t TVELQOREngine::AnsiStrToCurr(const std::string& Value) {
    return ParseAnsiCurrency(Value);
}

} // namespace velqor
