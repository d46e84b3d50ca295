#include "status/SyncIconAnimation.h"

#include "status/MonitorStatusItem.h"

SyncIconAnimation::SyncIconAnimation(MonitorStatusItem *item, QStringList frames, QObject *parent)
    : QObject(parent), mItem(item), mFrames(std::move(frames))
{
    connect(&mTimer, &QTimer::timeout, this, &SyncIconAnimation::step);
}

void SyncIconAnimation::start()
{
    if (mTimer.isActive() || mFrames.isEmpty())
        return;
    mNext = 0;
    step();
    mTimer.start(kFrameMs);
}

void SyncIconAnimation::stop()
{
    mTimer.stop();
}

void SyncIconAnimation::step()
{
    mItem->setImage(mFrames.at(mNext));
    mNext = (mNext + 1) % mFrames.size();
}
