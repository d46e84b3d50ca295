#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class MonitorStatusItem;

// Turns the status item's image through a list of frames while the sync helper is busy.
class SyncIconAnimation : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 200;

    SyncIconAnimation(MonitorStatusItem *item, QStringList frames, QObject *parent = nullptr);

    void start();
    void stop();
    bool isAnimating() const { return mTimer.isActive(); }
    QStringList frames() const { return mFrames; }

private:
    void step();

    MonitorStatusItem *mItem;
    QStringList mFrames;
    QTimer mTimer;
    int mNext = 0;
};
