#include "platform/ui/dimming_overlay.h"

#include <QEvent>
#include <QPainter>

namespace velqor {

TDimmingOverlay::TDimmingOverlay(QWidget* Parent) : QWidget(Parent) {
    // It only dims: clicks on it stop here, as on a window behind a dialog.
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
