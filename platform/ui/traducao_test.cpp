#include "platform/ui/traducao.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(Traducao, StandardButtonsReadPortugueseAfterChangeValues) {
    TTraducao::ChangeValues();
    TTraducao::ChangeValues(); // once is enough; again changes nothing
    QMessageBox Box(QMessageBox::Question, "Atenção", "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(Box.button(QMessageBox::Yes)->text(), "&Sim");
    EXPECT_EQ(Box.button(QMessageBox::No)->text(), "&Não");
    EXPECT_EQ(Box.button(QMessageBox::Cancel)->text(), "Cancelar");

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
        QDialogButtonBox ButtonBox(Button);
        EXPECT_EQ(ButtonBox.button(Button)->text(), QString::fromUtf8(Text));
    }
}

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
