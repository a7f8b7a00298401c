#pragma once
// The dimming overlay: a child widget that covers its parent (the main
// window) with translucent black at alpha 128 while a modal dialog is open.
// Hidden until Display; once shown it follows its parent's size.

#include <QWidget>

namespace velqor {

class TDimmingOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit TDimmingOverlay(QWidget* Parent);

    // Covers the parent and shows above its other children.
    void Display();

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
};

} // namespace velqor
