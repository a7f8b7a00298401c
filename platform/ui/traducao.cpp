#include "platform/ui/traducao.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <map>

namespace velqor {

namespace {

// The platform's texts, in the spellings its themes use ("&OK" and "&Cancel"
// come from desktop themes, "Abort" and "Close" without the marker from the
// plain one).
const std::map<QString, QString>& Texts() {
    static const std::map<QString, QString> Table = {
        {"&Yes", "&Sim"},
        {"Warning", "Atenção"},
        {"Error", "Atenção"},
        {"Information", "Atenção"},
        {"Confirm", "Atenção"},
        {"&No", "&Não"},
        {"OK", "OK"},
        {"&OK", "OK"},
        {"Cancel", "Cancelar"},
        {"&Cancel", "Cancelar"},
        {"&Help", "&Ajuda"},
        {"Help", "Ajuda"},
        {"&Abort", "&Abortar"},
        {"Abort", "&Abortar"},
        {"&Retry", "&Repetir"},
        {"Retry", "&Repetir"},
        {"&Ignore", "&Ignorar"},
        {"Ignore", "&Ignorar"},
        {"&All", "&Tudo"},
        {"N&o to All", "N&ao para Tudo"},
        {"Yes to &All", "Sim para &Tudo"},
        {"&Close", "&Fechar"},
        {"Close", "&Fechar"},
    };
    return Table;
}

// Translates the standard texts of the contexts that name the standard
// buttons and titles, and nothing else.
class TStandardTexts : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* Context, const char* Source, const char*, int) const override {
        const QLatin1String From(Context ? Context : "");
        if (From != QLatin1String("QPlatformTheme") && From != QLatin1String("QGnomeTheme") &&
            From != QLatin1String("QKdeTheme") && From != QLatin1String("QMessageBox") &&
            From != QLatin1String("QDialogButtonBox"))
            return {};
        const QString Text = QString::fromUtf8(Source);
        auto It = Texts().find(Text);
        return It == Texts().end() ? QString() : It->second;
    }
};

} // namespace

void TTraducao::ChangeValues() {
    ChangeValues(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void TTraducao::ChangeValues(const QString& QtFolder) {
    // The translators are children of the application: a new application (a
    // test's) gets new ones.
    static QPointer<QTranslator> Installed;
    QCoreApplication* Application = QCoreApplication::instance();
    if (!Application || Installed) return;
    // Qt's catalogue first: the translator installed last is asked first, so
    // the table's texts win where both have one.
    auto* QtTexts = new QTranslator(Application);
    if (QtTexts->load(QStringLiteral("qtbase_pt_BR"), QtFolder))
        QCoreApplication::installTranslator(QtTexts);
    else
        delete QtTexts;
    Installed = new TStandardTexts(Application);
    QCoreApplication::installTranslator(Installed);
}

QString TTraducao::Translate(const QString& Text) {
    auto It = Texts().find(Text);
    return It == Texts().end() ? Text : It->second;
}

} // namespace velqor
