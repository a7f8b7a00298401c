#pragma once
// For tests: where the ink of a rendered page lies.

#include <QImage>

#include <algorithm>
#include <vector>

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

namespace velqor {

// A run of rows with ink, and how far the ink reaches across them.
struct TInkBand {
    int Top = 0;
    int Bottom = 0; // the last row with ink
    int Left = 0;
    int Right = 0; // the last column with ink
};

// The runs of rows with a dark pixel, from the top down.
inline std::vector<TInkBand> InkBands(const QImage& Image) {
    const QImage Gray = Image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<TInkBand> Bands;
    bool Open = false;
    for (int y = 0; y < Gray.height(); ++y) {
        const uchar* Line = Gray.constScanLine(y);
        int Left = -1, Right = -1;
        for (int x = 0; x < Gray.width(); ++x)
            if (Line[x] < 128) {
                if (Left < 0) Left = x;
                Right = x;
            }
        if (Left < 0) {
            Open = false;
            continue;
        }
        if (!Open) Bands.push_back({y, y, Left, Right});
        TInkBand& Band = Bands.back();
        Band.Bottom = y;
        Band.Left = std::min(Band.Left, Left);
        Band.Right = std::max(Band.Right, Right);
        Open = true;
    }
    return Bands;
}

} // namespace velqor

#include <QColor>
#include <QRect>

#include <cstdlib>

namespace velqor {

// The boxes of the bars painted in Colour (each channel within Slack), left
// to right: runs of columns holding such pixels, from their highest to their
// lowest one.
inline std::vector<QRect> ColourBars(const QImage& Image, const QColor& Colour, int Slack = 40) {
    const QImage Rgb = Image.convertToFormat(QImage::Format_RGB32);
    auto Near = [&](QRgb Pixel) {
        return std::abs(qRed(Pixel) - Colour.red()) <= Slack &&
               std::abs(qGreen(Pixel) - Colour.green()) <= Slack &&
               std::abs(qBlue(Pixel) - Colour.blue()) <= Slack;
    };
    std::vector<QRect> Bars;
    bool Open = false;
    for (int x = 0; x < Rgb.width(); ++x) {
        int Top = -1, Bottom = -1;
        for (int y = 0; y < Rgb.height(); ++y)
            if (Near(Rgb.pixel(x, y))) {
                if (Top < 0) Top = y;
                Bottom = y;
            }
        if (Top < 0) {
            Open = false;
            continue;
        }
        if (!Open) Bars.push_back(QRect(QPoint(x, Top), QPoint(x, Bottom)));
        QRect& Bar = Bars.back();
        Bar.setRight(x);
        Bar.setTop(std::min(Bar.top(), Top));
        Bar.setBottom(std::max(Bar.bottom(), Bottom));
        Open = true;
    }
    return Bars;
}

} // namespace velqor
