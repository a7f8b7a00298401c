/*
 * Reads dates and times typed by a user, following the separators, order and markers of the format
 * settings. A Scanner moves once through the text, ScanDate and ScanTime take their parts from it
 * in turn, and the public functions accept the result only when the whole text has been used. The
 * caller's value is written only on success.
 */
#include "engine/support/local_date_parse.h"

#include "engine/support/char_classes.h"

namespace velqor {

namespace {

// A read position in the text. Each read first skips spaces, and a Char or Symbol that does not
// match consumes nothing else, so the caller can try another at the same place.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}

    void SkipBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_;
    }

    // Up to 9 digits, so that the number fits an int32.
    bool Number(int32_t& n, int& length) {
        SkipBlanks();
        const size_t start = pos_;
        n = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            // A tenth digit fails the whole number; it is not left over to be read as the next
            // one.
            if (pos_ - start == 9) return false;
            n = n * 10 + (s_[pos_++] - '0');
        }
        // The count includes leading zeros, which lets ScanDate tell the year 05 from 0005.
        length = static_cast<int>(pos_ - start);
        return length > 0;
    }

    bool Char(char c) {
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // A symbol in any letter case; an empty symbol never matches.
    bool Symbol(std::string_view symbol) {
        SkipBlanks();
        // Were an empty symbol to match, an empty marker in the settings would turn every time
        // into a morning time. The position never passes the end of the text, so substr cannot
        // throw.
        if (symbol.empty() || !SameTextIgnoringAsciiCase(s_.substr(pos_, symbol.size()), symbol))
            return false;
        pos_ += symbol.size();
        return true;
    }

    bool AtEnd() {
        SkipBlanks();
        return pos_ == s_.size();
    }

  private:
    std::string_view s_;
    size_t pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first day, month or year letter decides: dd/mm/yyyy gives DMY and yyyy-mm-dd gives YMD.
// Without such a letter the order is MDY.
DateOrder GetDateOrder(std::string_view format) {
    for (char c : format) {
        switch (c) {
        case 'd':
        case 'D':
            return DateOrder::DMY;
        case 'm':
        case 'M':
            return DateOrder::MDY;
        case 'y':
        case 'Y':
            return DateOrder::YMD;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

bool ScanDate(Scanner& sc, const TFormatSettings& settings, TDateTime& value) {
    int32_t n1, n2, n3;
    int l1, l2, l3;
    if (!sc.Number(n1, l1) || !sc.Char(settings.DateSeparator) || !sc.Number(n2, l2)) return false;
    const DateOrder order = GetDateOrder(settings.ShortDateFormat);
    int32_t y, m, d;
    // A second separator commits to a third number, so a text that stops after it is refused.
    if (sc.Char(settings.DateSeparator)) {
        if (!sc.Number(n3, l3)) return false;
        int yearLength = l3;
        y = n3;
        if (order == DateOrder::MDY) {
            m = n1;
            d = n2;
        } else if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            y = n1;
            yearLength = l1;
            m = n2;
            d = n3;
        }
        // Decided by the digits typed and not by the value: 24 is expanded, while 0024 stays the
        // year 24.
        if (yearLength <= 2) y = ExpandTwoDigitYear(y, CurrentYear(), settings.TwoDigitYearCenturyWindow);
        sc.Char(settings.DateSeparator); // a closing separator is allowed
    } else {
        y = CurrentYear();
        const bool dayFirst = order == DateOrder::DMY;
        // Without a year, YMD leaves month before day, the same as MDY.
        d = dayFirst ? n1 : n2;
        m = dayFirst ? n2 : n1;
    }
    return TryEncodeDate(y, m, d, value);
}

bool ScanMarker(Scanner& sc, const TFormatSettings& settings, int& baseHour) {
    // The marker from the settings is tried first, then the English one, which is thus accepted
    // under any settings. When nothing matches, baseHour stays as it was.
    if (sc.Symbol(settings.TimeAMString) || sc.Symbol("AM")) {
        baseHour = 0;
        return true;
    }
    if (sc.Symbol(settings.TimePMString) || sc.Symbol("PM")) {
        baseHour = 12;
        return true;
    }
    return false;
}

bool ScanTime(Scanner& sc, const TFormatSettings& settings, TDateTime& value) {
    // Stays -1 while no marker has been read, since 0 already means AM.
    int baseHour = -1;
    ScanMarker(sc, settings, baseHour);
    int32_t h, m = 0, s = 0, ms = 0;
    int length;
    if (!sc.Number(h, length)) return false;
    if (sc.Char(settings.TimeSeparator)) {
        if (!sc.Number(m, length)) return false;
        if (sc.Char(settings.TimeSeparator)) {
            if (!sc.Number(s, length)) return false;
            if (sc.Char(settings.DecimalSeparator) && !sc.Number(ms, length)) return false;
        }
    }
    // The marker may stand before or after the time but not both: a second one stays unread and
    // fails the end check.
    if (baseHour < 0) ScanMarker(sc, settings, baseHour);
    if (baseHour >= 0) {
        // With a marker the hour must be 1 to 12. Then 12 counts as 0, so 12 AM becomes 0, 12 PM
        // becomes 12 and 1 PM becomes 13.
        if (h == 0 || h > 12) return false;
        h = (h == 12 ? 0 : h) + baseHour;
    }
    return TryEncodeTime(h, m, s, ms, value);
}

// Text read whole by Scan; Value is left alone when it is not.
bool ScanWhole(std::string_view text, const TFormatSettings& settings,
               bool (*scan)(Scanner&, const TFormatSettings&, TDateTime&), TDateTime& value) {
    Scanner sc(text);
    TDateTime v;
    // The end check refuses a valid date or time that is followed by other text.
    if (!scan(sc, settings, v) || !sc.AtEnd()) return false;
    value = v;
    return true;
}

} // namespace

bool TryLocalTextToDate(std::string_view Text, TDateTime& Value, const TFormatSettings& Settings) {
    return ScanWhole(Text, Settings, ScanDate, Value);
}

bool TryLocalTextToTime(std::string_view Text, TDateTime& Value, const TFormatSettings& Settings) {
    return ScanWhole(Text, Settings, ScanTime, Value);
}

bool TryLocalTextToDateTime(std::string_view Text, TDateTime& Value, const TFormatSettings& Settings) {
    Scanner sc(Text);
    // The time starts at 0, so a date alone means midnight.
    TDateTime date, time = 0;
    if (ScanDate(sc, Settings, date) && (sc.AtEnd() || (ScanTime(sc, Settings, time) && sc.AtEnd()))) {
        Value = CombineDateTime(date, time);
        return true;
    }
    // Starts again from the beginning of the text with a new scanner, as the failed attempt has
    // moved the first one. With a slash between date parts, 10:30 fails as a date after the 10 and
    // is then read as a time.
    return TryLocalTextToTime(Text, Value, Settings);
}

} // namespace velqor
