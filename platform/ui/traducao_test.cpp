/*
 * Reads texts back from real Qt widgets, from QCoreApplication::translate and from the table
 * itself, to check which source each translation comes from. Installed translators stay for the
 * rest of the process, so the tests share that state, and those that need it call ChangeValues
 * before they build a widget or ask for a text. An application object has to exist by then,
 * because ChangeValues returns without installing anything when there is none.
 */
#include "platform/ui/traducao.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velqor {
namespace {

// The boxes are built after ChangeValues because a button gets its text when it is created. Both
// box classes are checked.
TEST(Traducao, StandardButtonsReadPortugueseAfterChangeValues) {
    TTraducao::ChangeValues();
    TTraducao::ChangeValues(); // once is enough; again changes nothing
    QMessageBox Box(QMessageBox::Question, "Atenção", "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(Box.button(QMessageBox::Yes)->text(), "&Sim");
    EXPECT_EQ(Box.button(QMessageBox::No)->text(), "&Não");
    EXPECT_EQ(Box.button(QMessageBox::Cancel)->text(), "Cancelar");

    // The expected text follows the spelling of the source text, so markers differ between
    // entries: "Help" gives "Ajuda" without one, while "Abort" and "&Abort" both give "&Abortar".
    const std::pair<QDialogButtonBox::StandardButton, const char*> Buttons[] = {
        {QDialogButtonBox::Ok, "OK"},
        {QDialogButtonBox::Cancel, "Cancelar"},
        {QDialogButtonBox::Yes, "&Sim"},
        {QDialogButtonBox::No, "&Não"},
        {QDialogButtonBox::Help, "Ajuda"},
        {QDialogButtonBox::Abort, "&Abortar"},
        {QDialogButtonBox::Retry, "&Repetir"},
        {QDialogButtonBox::Ignore, "&Ignorar"},
        {QDialogButtonBox::Close, "&Fechar"},
        {QDialogButtonBox::YesToAll, "Sim para &Tudo"},
        {QDialogButtonBox::NoToAll, "N&ao para Tudo"}};
    for (const auto& [Button, Text] : Buttons) {
        // A new box for each entry holds just that button, so button(Button) finds it and no other
        // button can compete for its shortcut.
        QDialogButtonBox ButtonBox(Button);
        EXPECT_EQ(ButtonBox.button(Button)->text(), QString::fromUtf8(Text));
    }
}

// Needs Qt's Brazilian Portuguese catalogue in Qt's translations folder: "Print" and the file
// dialog's label are not in the table, so without the catalogue they stay English and the test
// fails.
TEST(Traducao, QtsOwnDialogsSpeakPortugueseToo) {
    // Repeated here so that the test also passes when run alone; after another test has installed
    // the translators it does nothing.
    TTraducao::ChangeValues();
    // The print dialog's title and its refusal of a file, the file dialog as
    // it shows; the table still wins over Qt's own words for the buttons.
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), "Imprimir");
    QFileDialog Files;
    // The label looked up next belongs to the dialog Qt builds from its own widgets; a native
    // dialog would have no such child.
    Files.setOption(QFileDialog::DontUseNativeDialog);
    auto* LookIn = Files.findChild<QLabel*>("lookInLabel");
    // Stops the test here when the label is not found, since the next line dereferences it.
    ASSERT_NE(LookIn, nullptr);
    EXPECT_EQ(LookIn->text(), "Procurar em:");
    QDialogButtonBox Box(QDialogButtonBox::Yes | QDialogButtonBox::Close);
    EXPECT_EQ(Box.button(QDialogButtonBox::Yes)->text(), "&Sim");
    EXPECT_EQ(Box.button(QDialogButtonBox::Close)->text(), "&Fechar");
}

// In a child process of its own, forked before the other tests install the
// translators (death tests run first): they go in once per process.
TEST(TraducaoDeathTest, AMissingQtCatalogueLeavesTheTableInstalled) {
    // The child reports through its exit code: 0 when "Cancel" comes from the table and "Print"
    // comes back unchanged, as translate does when no translator has a text, and 1 otherwise. The
    // empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            TTraducao::ChangeValues(QStringLiteral("/nonexistent/translations"));
            const bool Table = QCoreApplication::translate("QPlatformTheme", "Cancel") == "Cancelar";
            const bool QtEnglish = QCoreApplication::translate("QPrintDialog", "Print") == "Print";
            std::exit(Table && QtEnglish ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Translate reads the table directly, so this test needs no installed translator and no context.
// "Save" is not in the table and shows that an unknown text comes back as it was.
TEST(Traducao, TheTableOfStandardTexts) {
    const std::pair<const char*, const char*> Cases[] = {{"&Yes", "&Sim"},
                                                         {"&No", "&Não"},
                                                         {"OK", "OK"},
                                                         {"Cancel", "Cancelar"},
                                                         {"&Help", "&Ajuda"},
                                                         {"Help", "Ajuda"},
                                                         {"&Abort", "&Abortar"},
                                                         {"&Retry", "&Repetir"},
                                                         {"&Ignore", "&Ignorar"},
                                                         {"&All", "&Tudo"},
                                                         {"N&o to All", "N&ao para Tudo"},
                                                         {"Yes to &All", "Sim para &Tudo"},
                                                         {"&Close", "&Fechar"},
                                                         {"Warning", "Atenção"},
                                                         {"Error", "Atenção"},
                                                         {"Information", "Atenção"},
                                                         {"Confirm", "Atenção"},
                                                         {"Save", "Save"}};
    for (const auto& [From, To] : Cases)
        EXPECT_EQ(TTraducao::Translate(From), QString::fromUtf8(To)) << From;
}

} // namespace
} // namespace velqor
