#pragma once
// The about box "Apresentação" (Form080): the program's title with its
// version date, the screen it needs, the systems it runs on, and two links:
// the program's folder and its manual. Its button closes it.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>

#include <memory>

namespace quelmaro {

class TForm080 : public TFormulario {
  public:
    explicit TForm080(TDM& DM);
};

class TForm080View : public QDialog {
    Q_OBJECT
  public:
    TForm080View(TDM& DM, QWidget* Parent = nullptr);
    TForm080& Logic() { return *FLogic; }

  private:
    std::unique_ptr<TForm080> FLogic;
};

} // namespace quelmaro
