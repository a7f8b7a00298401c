/*
 * Builds the fixed font and the number and date formats of the reports; each function works out
 * its shared value on its first call and reuses it.
 */
#include "platform/report/report_style.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace velqor {

QFont ReportFont(double PixelSize) {
    // Looked up once, on the first call, which needs the application object to exist. If the file
    // fails to load, Loaded is empty and the bare name is kept, leaving Qt to substitute by the
    // Monospace hint.
    static const QString Family = [] {
        const QString Name = QStringLiteral("DejaVu Sans Mono");
        if (QFontDatabase::families().contains(Name)) return Name;
        const int Id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
        const QStringList Loaded = QFontDatabase::applicationFontFamilies(Id);
        return Loaded.isEmpty() ? Name : Loaded.first();
    }();
    QFont Font(Family);
    Font.setStyleHint(QFont::Monospace);
    Font.setHintingPreference(QFont::PreferNoHinting);
    Font.setKerning(false);
    // Qt needs a pixel size above 0, so 0.3 becomes 1.
    Font.setPixelSize(std::max(1, qRound(PixelSize)));
    return Font;
}

const TFormatSettings& ReportFormatSettings() {
    static const TFormatSettings Settings = [] {
        TFormatSettings s;
        s.DecimalSeparator = ',';
        s.ThousandSeparator = '.';
        s.DateSeparator = '/';
        s.ShortDateFormat = "dd/mm/yyyy";
        return s;
    }();
    return Settings;
}

} // namespace velqor
