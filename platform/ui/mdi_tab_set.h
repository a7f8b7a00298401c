#pragma once
// The MDI tab bar: one tab per window of a QMdiArea, each with a close
// button (hint "Fechar"), and buttons to go to the first, previous, next and
// last tab ("Primeiro", "Anterior", "Próximo", "Último") and to close every
// tab ("Fechar Abas"). The window of the current tab is the area's active
// one, both ways round.
//
// A window joins by AddTab and leaves with its tab when it closes (by its
// tab's button, by itself or through CloseTab), or when it is destroyed.
// Closing a window frees it.

#include <QWidget>

#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QTabBar;

namespace velqor {

class TMdiTabSet : public QWidget {
    Q_OBJECT
  public:
    TMdiTabSet(QMdiArea* Area, QWidget* Parent = nullptr);

    // Adds a tab of that caption for Window, a window of the area, and makes
    // it current. Answers the tab's index.
    int AddTab(QMdiSubWindow* Window, const QString& Caption);

    int Count() const { return static_cast<int>(FWindows.size()); }
    QString Caption(int Index) const;
    QMdiSubWindow* Window(int Index) const;
    // The index of the first tab of that caption, or -1.
    int IndexOfCaption(const QString& Caption) const;
    // The current tab, or -1 when there is none.
    int ActiveIndex() const;
    void Activate(int Index);

    // Asks the tab's window to close; answers whether it did.
    bool CloseTab(int Index);
    // Asks every window to close, the last first; answers whether all did.
    bool CloseAll();

    QTabBar* TabBar() const { return FBar; }

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void Forget(QObject* Window);
    void AreaActivated(QMdiSubWindow* Window);
    int IndexOf(const QObject* Window) const;

    QMdiArea* FArea;
    QTabBar* FBar;
    std::vector<QMdiSubWindow*> FWindows;
};

} // namespace velqor
