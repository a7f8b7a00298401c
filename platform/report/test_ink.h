#pragma once
// For tests: where the ink of a rendered page starts.

#include <QImage>

namespace velqor {

// The first row from Top down with a dark pixel between the columns Left
// and Right (exclusive; -1: the image's width), or -1.
inline int FirstInkRow(const QImage& Image, int Top = 0, int Left = 0, int Right = -1) {
    const QImage Gray = Image.convertToFormat(QImage::Format_Grayscale8);
    if (Right < 0) Right = Gray.width();
    for (int y = Top; y < Gray.height(); ++y) {
        const uchar* Line = Gray.constScanLine(y);
        for (int x = Left; x < Right; ++x)
            if (Line[x] < 128) return y;
    }
    return -1;
}

} // namespace velqor
