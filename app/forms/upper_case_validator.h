#pragma once
// An edit's validator that turns what is typed into upper case.

#include <QValidator>

namespace quelmaro {

class TMaiusculas : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& Input, int&) const override {
        Input = Input.toUpper();
        return Acceptable;
    }
};

} // namespace quelmaro
