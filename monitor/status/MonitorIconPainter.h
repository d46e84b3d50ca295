#pragma once

#include <QIcon>
#include <QString>

// Draws the status item's images in code, 20 x 16 points each, from the image names the
// configuration table gives: the normal, paused and quota-exceeded icons in colour and
// monochrome (light and "_alt" dark forms), their highlighted forms and the five frames of each
// sync animation ("sync_menucol1".."5", "sync_menubw1".."5"). An unknown name gives a null icon.
class MonitorIconPainter {
public:
    MonitorIconPainter() = delete;

    static constexpr int kWidth = 20;
    static constexpr int kHeight = 16;

    static QIcon icon(const QString &imageName);
    static bool isKnown(const QString &imageName);
};
