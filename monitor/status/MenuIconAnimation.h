#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class MonitorStatusItem;

// Turns the status item's image through a list of frames while the sync helper is busy, and can
// make it blink between two images while no animation runs. One timer each: starting again
// replaces the running one.
class MenuIconAnimation : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 170;
    static constexpr int kBlinkMs = 400;

    MenuIconAnimation(MonitorStatusItem *item, QStringList frames, QObject *parent = nullptr);

    void start();
    void stop();
    bool isAnimating() const { return mTimer.isActive(); }
    QStringList frames() const { return mFrames; }

    void setBlinkingIcons(const QStringList &icons);
    // Nothing while animating or when blinking is not allowed.
    void startBlinking();
    void stopBlinking();
    bool isBlinking() const { return mBlinkTimer.isActive(); }
    bool shouldBlink() const { return mShouldBlink; }
    void setShouldBlink(bool allowed) { mShouldBlink = allowed; }

    // The timers' ticks.
    void step();
    void blinkStep();

private:
    MonitorStatusItem *mItem;
    QStringList mFrames;
    QStringList mBlinkIcons;
    QTimer mTimer;
    QTimer mBlinkTimer;
    int mNext = 0;
    int mNextBlink = 0;
    QString mBlinkShown;
    bool mShouldBlink = true;
};
