#include "platform/ui/dimming_overlay.h"

#include <QEvent>
#include <QPainter>

namespace velqor {

TDimmingOverlay::TDimmingOverlay(QWidget* Parent) : QWidget(Parent) {
    // It paints its translucent black itself, over what lies beneath; clicks
    // on it reach no control of the window, as behind a dialog.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    Parent->installEventFilter(this);
}

void TDimmingOverlay::Display() {
    setGeometry(parentWidget()->rect());
    raise();
    show();
}

bool TDimmingOverlay::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == parentWidget() && Event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(Watched, Event);
}

void TDimmingOverlay::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

} // namespace velqor
