// The date and time functions: EXTRACT, the parts of a millisecond count,
// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP.
#include "engine/expr/expression_plan.h"

#include "engine/support/calendar.h"
#include "engine/support/intervals.h"
#include "engine/support/os_system.h"

#include <cmath>
#include <cstring>

namespace velqor {

using namespace evaluation;

// Splits the source into a day number and milliseconds since midnight, with a flag for each half
// that is present and in range; the operator held in the target token then picks the part. A part
// the source cannot supply, such as the hour of a dtDate or anything from an out-of-range value,
// comes out as 0. Only a NULL source makes the target NULL.
void EvaluateExtract(TExpToken& Source, TExpToken& Target) {
    if (Source.IsNull) {
        SetNull(Target);
        return;
    }
    Target.IsNull = false;
    int32_t day = 0, ms = 0;
    bool hasDate = false, hasTime = false;
    switch (Source.DataType) {
    case dtDate:
        day = Get<int32_t>(Source.Value());
        hasDate = IsValidDayNumber(day);
        break;
    case dtTime:
        ms = Get<int32_t>(Source.Value());
        hasTime = ms >= 0 && ms < MSecsPerDay;
        break;
    case dtTimeStamp: {
        TTimeStamp stamp;
        // A timestamp counts as a whole: if it fails to convert or to validate, neither flag is
        // set and the result stays 0.
        if (TryMSecsToTimeStamp(Get<double>(Source.Value()), stamp) && IsValidTimeStamp(stamp)) {
            day = stamp.Date;
            ms = stamp.Time;
            hasDate = hasTime = true;
        }
        break;
    }
    default:
        break;
    }
    int32_t result = 0;
    const TExpOperator op = Target.TokenOperator;
    // The operator is tested along with hasDate because a timestamp sets both flags; an hour or
    // minute asked of it must fall through to the time branch.
    if (hasDate && (op == eoEXTRACTYEAR || op == eoEXTRACTMONTH || op == eoEXTRACTDAY ||
                    op == eoEXTRACTWEEK || op == eoEXTRACTDAYOFWEEK || op == eoEXTRACTDAYOFYEAR)) {
        int32_t y, m, d;
        DecodeDayNumber(day, y, m, d);
        const TDateTime date = static_cast<double>(day) - DateDelta;
        switch (op) {
        case eoEXTRACTYEAR:
            result = y;
            break;
        case eoEXTRACTMONTH:
            result = m;
            break;
        case eoEXTRACTDAY:
            result = d;
            break;
        case eoEXTRACTWEEK:
            result = IsoWeekOfYear(date);
            break;
        case eoEXTRACTDAYOFWEEK:
            result = IsoDayOfWeek(date);
            break;
        default:
            result = DayOfYearOf(date);
            break;
        }
    } else if (hasTime) {
        switch (op) {
        case eoEXTRACTHOUR:
            // For ms = 45296789 (12:34:56.789) the four cases give 12, then 754 % 60 = 34, then
            // 45296 % 60 = 56, then 789.
            result = ms / 3600000;
            break;
        case eoEXTRACTMINUTE:
            result = ms / 60000 % 60;
            break;
        case eoEXTRACTSECOND:
            result = ms / 1000 % 60;
            break;
        case eoEXTRACTMSECOND:
            result = ms % 1000;
            break;
        default:
            break;
        }
    }
    PutInt32(Target, result);
}

namespace evaluation {

void RunExtract(TPlan& p, const TStep& s) {
    if (TExpToken* a = p.Arg(s, 0)) EvaluateExtract(*a, *s.Token);
}

void RunMSecs(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    // The fraction is dropped toward zero, so -1.5 counts as -1.
    const long double x = std::trunc(NumericValueToFloat(a->DataType, a->Value()));
    // Both bounds lie just inside the int64_t range, which keeps the cast below defined. Written
    // as a negated test so that a NaN, which fails every comparison, also ends as NULL.
    if (!(x > -9.2e18L && x < 9.2e18L)) {
        SetNull(t);
        return;
    }
    const int64_t count = static_cast<int64_t>(x);
    t.IsNull = false;
    int32_t part = 0;
    switch (t.TokenOperator) {
    case eoMSECSYEARS:
        part = MSecsYears(count);
        break;
    case eoMSECSDAYS:
        part = MSecsDays(count);
        break;
    case eoMSECSHOURS:
        part = MSecsHours(count);
        break;
    case eoMSECSMINS:
        part = MSecsMinutes(count);
        break;
    case eoMSECSSECS:
        part = MSecsSeconds(count);
        break;
    default:
        part = MSecsMSecs(count);
        break;
    }
    PutInt32(t, part);
}

// Takes a single reading of Now() and stores its day number, its milliseconds since midnight, or
// both joined in one double, as the operator asks. The last branch writes eight bytes, the other
// two go through PutInt32.
void RunCurrentMoment(TPlan&, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    const TTimeStamp now = DateTimeToTimeStamp(Now());
    if (t.TokenOperator == eoCURDATE)
        PutInt32(t, now.Date);
    else if (t.TokenOperator == eoCURTIME)
        PutInt32(t, now.Time);
    else
        Put<double>(t.Value(), TimeStampToMSecs(now));
}

} // namespace evaluation
} // namespace velqor
