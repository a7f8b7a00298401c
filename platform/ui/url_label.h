#pragma once
// The hyperlink label: blue underlined text under the hand cursor (on a dark
// window the palette's link colour, which a dark style makes readable there)
// that opens
// its URL (its caption when the URL is blank) through the process's link
// opener when clicked, paints in ActiveColor while the left button is held
// down, and offers a context menu whose one item "Copy" puts the caption on
// the clipboard.
//
// Links open through the process's opener (OpenLink), which tests replace
// with a recorder; the platform's opens them with the desktop's services.

#include <QColor>
#include <QLabel>

#include <functional>

class QMenu;

namespace velqor {

// Opens a link (an address or a file) with the desktop's program for it.
using TLinkOpener = std::function<void(const QString& Target)>;

// Puts Opener in place as the process's opener (empty: the platform's) and
// answers the one before, so that a caller can put it back.
TLinkOpener SetLinkOpener(TLinkOpener Opener);
void OpenLink(const QString& Target);

class TUrlLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TUrlLabel(QWidget* Parent = nullptr);
    TUrlLabel(const QString& Caption, QWidget* Parent = nullptr);

    const QString& URL() const { return FURL; }
    void SetURL(const QString& Value) { FURL = Value; }
    const QColor& ActiveColor() const { return FActiveColor; }
    void SetActiveColor(const QColor& Value) { FActiveColor = Value; }

    QMenu* PopupMenu() const { return FPopupMenu; }
    // What a click opens: the URL when it is not blank, else the caption.
    QString Target() const;

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

  private:
    void SetFontColor(const QColor& Color);
    // The link colour for the label's palette.
    QColor LinkColor() const;

    QString FURL;
    QColor FActiveColor{128, 0, 128};
    // The font colour saved while the left button is down.
    QColor FSavedColor;
    bool FPressed = false;
    QMenu* FPopupMenu;
};

} // namespace velqor
