/*
 * Makes a label look like a link and turns a left press and release inside it into the clicked
 * signal and an opened target. Links go through OpenLink, which calls the process's opener when
 * one is set and the desktop otherwise. The colour shown lives in the label's own palette: a press
 * saves and replaces it, and the release puts it back.
 */
#include "platform/ui/url_label.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>

namespace velqor {

namespace {

// Created empty on first use; empty means that the desktop opens the links.
TLinkOpener& CurrentOpener() {
    static TLinkOpener Opener;
    return Opener;
}

// An existing file opens as a file; anything else as an address.
void OpenWithDesktop(const QString& Target) {
    const QFileInfo File(Target);
    QDesktopServices::openUrl(File.exists() ? QUrl::fromLocalFile(File.absoluteFilePath())
                                            : QUrl::fromUserInput(Target));
}

} // namespace

TLinkOpener SetLinkOpener(TLinkOpener Opener) {
    // A moved-from function has no specified content, so the next line must assign the new opener
    // at once.
    TLinkOpener Before = std::move(CurrentOpener());
    CurrentOpener() = std::move(Opener);
    return Before;
}

void OpenLink(const QString& Target) {
    if (CurrentOpener())
        CurrentOpener()(Target);
    else
        OpenWithDesktop(Target);
}

TUrlLabel::TUrlLabel(QWidget* Parent) : TUrlLabel(QString(), Parent) {}

TUrlLabel::TUrlLabel(const QString& Caption, QWidget* Parent) : QLabel(Caption, Parent) {
    setCursor(Qt::PointingHandCursor);
    QFont Font = font();
    Font.setUnderline(true);
    setFont(Font);
    SetFontColor(LinkColor());
    // The label owns the menu, which is deleted with it.
    FPopupMenu = new QMenu(this);
    QAction* Copy = FPopupMenu->addAction("Copy");
    Copy->setObjectName("Copy");
    connect(Copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(text()); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Where) { FPopupMenu->popup(mapToGlobal(Where)); });
}

QString TUrlLabel::Target() const {
    return FURL.trimmed().isEmpty() ? text() : FURL;
}

void TUrlLabel::SetFontColor(const QColor& Color) {
    QPalette Palette = palette();
    Palette.setColor(QPalette::WindowText, Color);
    setPalette(Palette);
}

QColor TUrlLabel::LinkColor() const {
    const QPalette& Palette = palette();
    // Lightness runs from 0 to 255, so 128 splits it in half: a window of 47, 42, 32 has about 39
    // and counts as dark.
    const bool Dark = Palette.color(QPalette::Window).lightness() < 128;
    return Dark ? Palette.color(QPalette::Link) : QColor(Qt::blue);
}

void TUrlLabel::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) {
        // Must be read before SetFontColor overwrites it.
        FSavedColor = palette().color(QPalette::WindowText);
        FPressed = true;
        SetFontColor(FActiveColor);
    }
    QLabel::mousePressEvent(Event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    // A release counts only after a left press on this label.
    if (Event->button() != Qt::LeftButton || !FPressed) return;
    FPressed = false;
    // Restored before the position is checked, so that letting go outside also ends the active
    // colour.
    SetFontColor(FSavedColor);
    if (!rect().contains(Event->position().toPoint())) return;
    // Sent before Target is read, so a directly connected slot can still change the URL that
    // opens. A blank label sends it too, but opens nothing.
    emit clicked();
    const QString Link = Target();
    if (!Link.trimmed().isEmpty()) OpenLink(Link);
}

} // namespace velqor
