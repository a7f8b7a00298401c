#pragma once
// A message dialog for tests: records every message and answers from a
// script. An OK message answers OK without using the script; a Yes/No
// question takes the next scripted answer, and fails the test when none is
// left. Put in place with TScopedMessageDialog.

#include "platform/ui/message_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace velqor {

struct TRecordedMessage {
    QString Message;
    TMessageButtons Buttons;
    TMessageType Type;

    bool operator==(const TRecordedMessage&) const = default;
};

class TMessageRecorder : public IMessageDialog {
  public:
    // Answers of the questions to come, in order (mrYes, mrNo).
    void Script(std::initializer_list<int> Answers) { FAnswers.insert(FAnswers.end(), Answers); }

    int Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) override {
        Messages.push_back({Message, Buttons, Type});
        if (Buttons == TMessageButtons::Ok) return mrOk;
        if (FAnswers.empty()) {
            ADD_FAILURE() << "unscripted question: " << Message.toStdString();
            return mrNo;
        }
        const int Answer = FAnswers.front();
        FAnswers.pop_front();
        return Answer;
    }

    // The texts shown, in order.
    std::vector<QString> Texts() const {
        std::vector<QString> Result;
        for (const TRecordedMessage& Item : Messages)
            Result.push_back(Item.Message);
        return Result;
    }

    std::vector<TRecordedMessage> Messages;

  private:
    std::deque<int> FAnswers;
};

} // namespace velqor
