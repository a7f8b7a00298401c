#pragma once
// A status bar of fixed panels side by side, each a label of its own width
// and objectName, so that a logic class sets a panel's text as the caption
// of the control of that name.

#include <QStatusBar>

#include <vector>

class QLabel;

namespace velqor {

struct TStatusPanel {
    QString Name;
    int Width = 0;
};

class TPanelStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    TPanelStatusBar(const std::vector<TStatusPanel>& Panels, QWidget* Parent = nullptr);

    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    QLabel* Panel(int Index) const;

  private:
    std::vector<QLabel*> FPanels;
};

} // namespace velqor
