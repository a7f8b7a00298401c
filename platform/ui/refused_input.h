#pragma once
// An edit that takes only what its field can hold says so when a key or a
// paste does not go in whole: a note beside the edit naming the field and
// what it takes ("O campo 'Nome' aceita no máximo 40 caracteres."), instead
// of dropping the rest without a word.
//
//   void keyPressEvent(QKeyEvent* Event) override {
//       FRefused.KeyPress(*this, Event, [&] { QLineEdit::keyPressEvent(Event); }, [this] { return Takes();
//       });
//   }

#include <QString>

#include <functional>

class QKeyEvent;
class QLineEdit;

namespace velqor {

// The note of a text edit that takes at most MaxLength characters, the field
// named by Caption.
QString LengthNote(const QString& Caption, int MaxLength);

class TRefusedInput {
  public:
    // Runs the edit's own key handling; when the key's text or the pasted
    // text did not all reach Line, shows Note() beside it.
    void KeyPress(QLineEdit& Line, QKeyEvent* Event, const std::function<void()>& Handle,
                  const std::function<QString()>& Note);
    // The last note shown (empty: none yet).
    const QString& Text() const { return FText; }

  private:
    QString FText;
};

} // namespace velqor
