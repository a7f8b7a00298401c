/*
 * Turns a locale number into date, time, number and currency formats by reading ICU's locale data,
 * and lays such a set over existing format settings. GetDefaultLocaleSettings first fills the
 * record with defaults, then CurrencySettings and DateTimeSettings overwrite fields from ICU, so
 * the defaults must be in place before either runs. ICU patterns pass through small translators
 * that produce date pictures, separator characters or currency shapes, and the shapes are looked
 * up as numeric codes. ICU text that reaches the record goes through ToWindows1252, so its strings
 * hold single-byte characters.
 */
#include "engine/storage/locale_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

#include "engine/storage/locale_text.h"
#include "engine/support/format_settings.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Array order matters: index 0 is January for months and Sunday for days, the same order in which
// DateTimeSettings stores ICU's names.
void EnglishNames(TLocaleSettings& s) {
    for (size_t i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = kShortMonths[i];
        s.LongMonthNames[i] = kLongMonths[i];
    }
    for (size_t i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = kShortDays[i];
        s.LongDayNames[i] = kLongDays[i];
    }
}

void AnsiStandardSettings(TLocaleSettings& s) {
    s = TLocaleSettings{};
    s.CurrencyString = "";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '-';
    // The month letters are lower case here, while DatePicture writes months with a capital M;
    // code that compares pictures as text sees two different strings.
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    EnglishNames(s);
}

// Both records carry the same fields; the format settings also have their
// century window, which no locale changes.
template <typename To, typename From> void CopyFormats(To& to, const From& from) {
    // Used in both directions, from format settings to a locale record and back. A field added to
    // both records must be added here too, or WithLocaleFormats would keep Base's value for it.
    to.CurrencyString = from.CurrencyString;
    to.CurrencyFormat = from.CurrencyFormat;
    to.NegCurrFormat = from.NegCurrFormat;
    to.ThousandSeparator = from.ThousandSeparator;
    to.DecimalSeparator = from.DecimalSeparator;
    to.CurrencyDecimals = from.CurrencyDecimals;
    to.DateSeparator = from.DateSeparator;
    to.ShortDateFormat = from.ShortDateFormat;
    to.LongDateFormat = from.LongDateFormat;
    to.TimeSeparator = from.TimeSeparator;
    to.TimeAMString = from.TimeAMString;
    to.TimePMString = from.TimePMString;
    to.ShortTimeFormat = from.ShortTimeFormat;
    to.LongTimeFormat = from.LongTimeFormat;
    to.ShortMonthNames = from.ShortMonthNames;
    to.LongMonthNames = from.LongMonthNames;
    to.ShortDayNames = from.ShortDayNames;
    to.LongDayNames = from.LongDayNames;
}

// The defaults of a locale the system knows nothing about: those of a
// process whose settings were never changed.
void SystemDefaultSettings(TLocaleSettings& s) {
    s = TLocaleSettings{};
    CopyFormats(s, TFormatSettings{});
}

// One character of the locale's data, or the default when the system gives
// none or none that fits one byte.
char SingleChar(const icu::UnicodeString& text, char fallback) {
    std::string bytes = ToWindows1252(text);
    // ToWindows1252 writes '?' for a character the code page lacks, so a lone '?' counts as no
    // answer and the fallback is used. Text of two or more bytes is refused as well, since the
    // field holds one char.
    return bytes.size() == 1 && bytes[0] != '?' ? bytes[0] : fallback;
}

void Assign(std::string& target, const icu::UnicodeString& text) {
    std::string bytes = ToWindows1252(text);
    // Empty text leaves the target as it was, which is how the default set earlier survives when
    // ICU has no value.
    if (!bytes.empty()) target = bytes;
}

// Besides the plain space these are the no-break, narrow no-break and thin spaces, which ICU
// patterns may hold in its place.
bool IsPatternSpace(UChar c) {
    return c == ' ' || c == 0x00A0 || c == 0x202F || c == 0x2009;
}

// An ICU date pattern as a date picture: the fields the engine's formats
// know, the separators and quoted text as they are; other fields dropped.
// With fourDigitYears every year is written with four digits.
std::string DatePicture(const icu::UnicodeString& pattern, bool fourDigitYears) {
    icu::UnicodeString out;
    int32_t n = pattern.length();
    for (int32_t i = 0; i < n;) {
        UChar c = pattern[i];
        if (c == '\'') { // quoted text (or '' for a quote) runs to the next quote
            // For '' the next quote is at i + 1, so both quotes are copied. A doubled quote inside
            // quoted text is handled as two adjacent quoted pieces, which come out unchanged when
            // joined.
            int32_t end = pattern.indexOf(u'\'', i + 1);
            // With no closing quote the rest of the pattern counts as quoted, and i then reaches n
            // and ends the loop.
            if (end < 0) end = n - 1;
            out.append(pattern, i, end - i + 1);
            i = end + 1;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            out.append(c);
            ++i;
            continue;
        }
        // A field is a run of one repeated letter, and the run length chooses the width. "EEEE, d
        // 'de' MMMM" becomes "dddd, d 'de' MMMM": four E give dddd, one d stays d, the quoted part
        // is copied.
        int32_t run = 1;
        while (i + run < n && pattern[i + run] == c)
            ++run;
        i += run;
        switch (c) {
        case 'd':
            out.append(run >= 2 ? u"dd" : u"d");
            break;
        case 'E':
        case 'c':
        case 'e':
            // Weekday letters share the picture letter d with the day of the month, so even a
            // single E must give at least ddd; d or dd would read as a day number.
            out.append(run >= 4 ? u"dddd" : u"ddd");
            break;
        case 'M':
        case 'L':
            out.append(run >= 4 ? u"MMMM" : run == 3 ? u"MMM" : run == 2 ? u"MM" : u"M");
            break;
        case 'y':
        case 'Y':
        case 'u':
            // Only a run of exactly two may give a two-digit year. A single y, ICU's year without
            // padding, becomes yyyy, so "M/d/yy" gives "M/d/yyyy" with fourDigitYears and "M/d/yy"
            // without.
            out.append(run == 2 && !fourDigitYears ? u"yy" : u"yyyy");
            break;
        case 'G':
            out.append(u"gg");
            break;
        default:
            // An unknown field adds nothing, but the separators around it have been or will be
            // copied.
            break;
        }
    }
    return ToWindows1252(out);
}

// The first separator after the first field of a pattern.
char PatternSeparator(const icu::UnicodeString& pattern, char fallback) {
    int32_t n = pattern.length();
    bool inField = false;
    for (int32_t i = 0; i < n; ++i) {
        UChar c = pattern[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) {
            inField = true;
        } else if (inField) {
            // A space or quoted text after the first field is no usable separator, so the search
            // stops here instead of taking a later character.
            if (c == '\'' || IsPatternSpace(c)) return fallback;
            return SingleChar(icu::UnicodeString(c), fallback);
        }
    }
    return fallback;
}

// The shape of a currency pattern: C the symbol, N the number, '-' the sign,
// parentheses, ' ' a space; quoted text and marks left out.
std::string CurrencyShape(const icu::UnicodeString& pattern) {
    std::string shape;
    // Each quote flips the state, so '' flips it twice and leaves it unchanged.
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        UChar c = pattern[i];
        char t = 0;
        if (c == '\'') {
            quoted = !quoted;
        } else if (quoted) {
        } else if (c == 0x00A4) {
            t = 'C';
        } else if (c == '#' || c == '0' || c == ',' || c == '.' || c == '@' || (c >= '1' && c <= '9')) {
            t = 'N';
        } else if (c == '-' || c == '(' || c == ')') {
            t = static_cast<char>(c);
        } else if (IsPatternSpace(c)) {
            t = ' ';
        }
        // Repeats collapse, so the digits, commas and point of "#,##0.00" become one N and
        // "¤#,##0.00" becomes "CN". Signs are exempt from this, so a doubled '-' stays visible and
        // matches no known shape.
        if (t != 0 && (shape.empty() || shape.back() != t || t == '-')) shape.push_back(t);
    }
    return shape;
}

// The index in the table is the code stored in CurrencyFormat, so the order must follow the list
// at that field. "N C" gives 3; an unlisted shape gives 0, the same as "CN".
int32_t PositiveCurrencyFormat(const std::string& shape) {
    constexpr std::string_view kShapes[] = {"CN", "NC", "C N", "N C"};
    for (int32_t i = 0; i < 4; ++i)
        if (shape == kShapes[i]) return i;
    return 0;
}

// Works as PositiveCurrencyFormat does, with the sixteen codes of NegCurrFormat: "-CN" gives 1 and
// "-N C" gives 8. An unlisted shape gives 0, the parenthesised form.
int32_t NegativeCurrencyFormat(const std::string& shape) {
    constexpr std::string_view kShapes[] = {"(CN)", "-CN",  "C-N",  "CN-",  "(NC)", "-NC",  "N-C",   "NC-",
                                            "-N C", "-C N", "N C-", "C N-", "C -N", "N- C", "(C N)", "(N C)"};
    for (int32_t i = 0; i < 16; ++i)
        if (shape == kShapes[i]) return i;
    return 0;
}

void CurrencySettings(const icu::Locale& locale, TLocaleSettings& s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
        Assign(s.CurrencyString, symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
        // The present value is passed as the fallback, so a separator that does not fit one byte
        // leaves the default in place.
        s.ThousandSeparator = SingleChar(
            symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), s.ThousandSeparator);
        s.DecimalSeparator = SingleChar(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol),
                                        s.DecimalSeparator);
    }
    // ICU calls do nothing when handed a status that already holds a failure, so it is reset to
    // let the currency format be tried even if the symbols failed.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createCurrencyInstance(locale, status));
    // The cast gives null both for a null format and for a number format of another class; only
    // DecimalFormat offers the pattern needed below.
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    if (U_FAILURE(status) || decimal == nullptr) return;
    s.CurrencyDecimals = decimal->getMaximumFractionDigits();
    icu::UnicodeString pattern;
    decimal->toPattern(pattern);
    // An ICU number pattern may hold a positive and a negative part divided by ';'. Without the
    // second part, negatives are the positive form with a minus in front: "¤ #,##0.00" has the
    // shape "C N", code 2, and its negative "-C N", code 9.
    int32_t split = pattern.indexOf(u';');
    icu::UnicodeString positive = split < 0 ? pattern : icu::UnicodeString(pattern, 0, split);
    std::string positiveShape = CurrencyShape(positive);
    s.CurrencyFormat = PositiveCurrencyFormat(positiveShape);
    s.NegCurrFormat = NegativeCurrencyFormat(
        split < 0 ? "-" + positiveShape : CurrencyShape(icu::UnicodeString(pattern, split + 1)));
}

// Gives an empty pattern for a null format or one that is not a SimpleDateFormat; DateTimeSettings
// takes empty to mean that the defaults stay.
icu::UnicodeString PatternOf(icu::DateFormat* format) {
    icu::UnicodeString pattern;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
    return pattern;
}

void DateTimeSettings(const icu::Locale& locale, TLocaleSettings& s) {
    std::unique_ptr<icu::DateFormat> shortDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> longDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    std::unique_ptr<icu::DateFormat> shortTime(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));

    icu::UnicodeString pattern = PatternOf(shortDate.get());
    if (!pattern.isEmpty()) {
        s.ShortDateFormat = DatePicture(pattern, true);
        // The separator is read from the ICU pattern, not the finished picture: "dd.MM.yy" yields
        // '.', and a pattern with a space after its first field keeps the default.
        s.DateSeparator = PatternSeparator(pattern, s.DateSeparator);
    }
    pattern = PatternOf(longDate.get());
    if (!pattern.isEmpty()) s.LongDateFormat = DatePicture(pattern, false);

    // The time formats are built from the clock (12 or 24 hours) and the
    // hour's leading zero.
    bool leadingZero = false;
    bool twentyFourHours = false;
    pattern = PatternOf(shortTime.get());
    for (int32_t i = 0; i < pattern.length(); ++i) {
        UChar c = pattern[i];
        // The first hour letter decides all three values. H and k are ICU's 24-hour fields, h and
        // K its 12-hour ones, and a doubled letter means a leading zero: "HH:mm" gives "hh:mm",
        // "h:mm a" gives "h:mm AMPM".
        if (c == 'H' || c == 'k' || c == 'h' || c == 'K') {
            twentyFourHours = c == 'H' || c == 'k';
            leadingZero = i + 1 < pattern.length() && pattern[i + 1] == c;
            // The search starts at the hour, so that a day period written before it, as in "a
            // h:mm", does not supply the character that follows it.
            s.TimeSeparator = PatternSeparator(icu::UnicodeString(pattern, i), s.TimeSeparator);
            break;
        }
    }
    std::string hour = leadingZero ? "hh" : "h";
    std::string suffix = twentyFourHours ? "" : " AMPM";
    // The pictures hold ':' whatever the locale's own separator is; that one is kept apart in
    // TimeSeparator.
    s.ShortTimeFormat = hour + ":mm" + suffix;
    s.LongTimeFormat = hour + ":mm:ss" + suffix;

    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return;
    int32_t count = 0;
    const icu::UnicodeString* names = symbols.getAmPmStrings(count);
    // Both names are read, so a shorter array must not be touched.
    if (count >= 2) {
        Assign(s.TimeAMString, names[0]);
        Assign(s.TimePMString, names[1]);
    }
    using Symbols = icu::DateFormatSymbols;
    names = symbols.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    // Some calendars have a thirteenth month; the record has room for twelve, and a shorter ICU
    // array leaves the remaining defaults.
    for (int32_t i = 0; i < 12 && i < count; ++i)
        Assign(s.ShortMonthNames[i], names[i]);
    names = symbols.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
    for (int32_t i = 0; i < 12 && i < count; ++i)
        Assign(s.LongMonthNames[i], names[i]);
    // Weekday arrays start at index 1, Sunday.
    names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    // Index 0 of ICU's array is unused, so entry i of the record comes from i + 1, and the bound
    // tests i + 1 against count.
    for (int32_t i = 0; i < 7 && i + 1 < count; ++i)
        Assign(s.ShortDayNames[i], names[i + 1]);
    names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
    for (int32_t i = 0; i < 7 && i + 1 < count; ++i)
        Assign(s.LongDayNames[i], names[i + 1]);
}

} // namespace

TFormatSettings WithLocaleFormats(const TFormatSettings& Base, const TLocaleSettings& LocaleSettings) {
    // Works on a copy, so Base keeps its formats and whatever CopyFormats does not name carries
    // over from it.
    TFormatSettings settings = Base;
    CopyFormats(settings, LocaleSettings);
    return settings;
}

void GetDefaultLocaleSettings(int32_t LocaleID, TLocaleSettings& LocaleSettings) {
    // Locale 0 returns before any ICU call, so its formats do not vary with the installed locale
    // data.
    if (LocaleID == 0) {
        AnsiStandardSettings(LocaleSettings);
        return;
    }
    SystemDefaultSettings(LocaleSettings);
    std::string name = IcuLocaleOf(LocaleID);
    // No ICU name for the number means there is nothing to look up, and the record keeps the
    // defaults just set.
    if (name.empty()) return;
    icu::Locale locale(name.c_str());
    CurrencySettings(locale, LocaleSettings);
    DateTimeSettings(locale, LocaleSettings);
}

} // namespace velqor
