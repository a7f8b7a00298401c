#pragma once
// For tests: where the ink of a rendered page starts.

#include <QImage>

namespace velqor {

// The first row from Top down with a dark pixel, or -1.
inline int FirstInkRow(const QImage& Image, int Top = 0) {
    const QImage Gray = Image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = Top; y < Gray.height(); ++y) {
        const uchar* Line = Gray.constScanLine(y);
        for (int x = 0; x < Gray.width(); ++x)
            if (Line[x] < 128) return y;
    }
    return -1;
}

} // namespace velqor
