#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>

// What a widget looks like as drawn, for tests that check a look without reading the style text
// the widget was given.
namespace widgetface {

// The most common colour of the drawn widget: its face (the title and the border take fewer pixels).
inline QColor faceColour(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb face = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    return QColor(face);
}

// The lightness of the widget's face as drawn.
inline int faceLightness(QWidget *widget)
{
    return faceColour(widget).lightness();
}

// The lightest and the darkest lightness drawn: the ink of a title on a plain face.
inline std::pair<int, int> lightnessRange(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int lightest = 0;
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int l = QColor(image.pixel(x, y)).lightness();
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    return {lightest, darkest};
}

} // namespace widgetface
