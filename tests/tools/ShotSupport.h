#pragma once

// What the screenshot tools share: the offscreen look and a settled grab of a window.
#include <QApplication>
#include <QEventLoop>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

// Lets queued work (layouts, late paints) run for a while.
inline void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A PNG of the window once it has settled.
inline bool save(QWidget *window, const QString &file)
{
    settle(200);
    return window->grab().save(file, "PNG");
}

// The same style and colours on every machine, whatever its desktop.
inline void useFixedLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}
