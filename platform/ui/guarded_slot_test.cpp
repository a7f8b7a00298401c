/*
 * Throws from handlers wrapped in Guarded and checks what the user would be told. The Guarded
 * tests install a recorder in place of the message dialog for their own scope, so the messages can
 * be compared afterwards. The last test covers the conversion from bytes to text that those
 * messages go through.
 */
#include "platform/ui/guarded_slot.h"

#include "platform/data/abort.h"
#include "platform/ui/test_message_recorder.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velqor {
namespace {

TEST(Guarded, AnExceptionLeavingASlotIsShownAsAnErrorAndGoesNoFurther) {
    TMessageRecorder Recorder;
    TScopedMessageDialog Scoped(Recorder);
    QPushButton Button;
    int Done = 0;
    // clicked carries a bool that this lambda does not take; Guarded drops it.
    QObject::connect(&Button, &QPushButton::clicked, &Button, Guarded([&Done] {
        ++Done;
        throw std::runtime_error("VELQOR Engine Error # 9729 Duplicate key");
    }));
    Button.click();
    // The second click shows that the connection and the handler outlive a throw.
    Button.click();
    EXPECT_EQ(Done, 2);
    const TRecordedMessage Shown{"VELQOR Engine Error # 9729 Duplicate key", TMessageButtons::Ok,
                                 TMessageType::Error};
    EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{Shown, Shown}));
}

TEST(Guarded, TheMessageIsReadAsWindows1252OtherThrowsAreUnknownFailuresAndAnAbortIsSilent) {
    TMessageRecorder Recorder;
    TScopedMessageDialog Scoped(Recorder);
    // In Windows-1252 byte D3 is Ó and byte 80 is the euro sign, which Latin-1 lacks.
    Guarded([] { throw std::runtime_error("Table 'Troca de \xd3leo' \x80"); })();
    // An int is no std::exception, so it has no text to show and gets the fixed message.
    Guarded([] { throw 42; })();
    // Adds no entry, so three throws leave two texts.
    Guarded([] { throw EAbort(); })();
    EXPECT_EQ(Recorder.Texts(),
              (std::vector<QString>{"Table 'Troca de Óleo' €", "An unknown failure occurred"}));
}

TEST(Guarded, ArgumentsReachTheHandlerAndNothingIsShownWithoutAThrow) {
    TMessageRecorder Recorder;
    TScopedMessageDialog Scoped(Recorder);
    QPushButton Button;
    Button.setCheckable(true);
    bool Seen = false;
    QObject::connect(&Button, &QPushButton::toggled, &Button,
                     Guarded([&Seen](bool Checked) { Seen = Checked; }));
    Button.setChecked(true);
    EXPECT_TRUE(Seen);
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST(TextFromAnsi, EveryByteHasItsCharacter) {
    EXPECT_EQ(TextFromAnsi("Troca de \xd3leo  "), "Troca de Óleo  ");
    // The length is given because a plain C string would end at the zero byte.
    EXPECT_EQ(TextFromAnsi(std::string_view("a\0b", 3)), QString::fromUtf8("a\0b", 3));
    EXPECT_EQ(TextFromAnsi(""), "");
}

} // namespace
} // namespace velqor
