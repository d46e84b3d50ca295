#include "status/SyncIconAnimation.h"

#include "status/MonitorStatusItem.h"

SyncIconAnimation::SyncIconAnimation(MonitorStatusItem *item, QStringList frames, QObject *parent)
    : QObject(parent), mItem(item), mFrames(std::move(frames))
{
    connect(&mTimer, &QTimer::timeout, this, &SyncIconAnimation::step);
    connect(&mBlinkTimer, &QTimer::timeout, this, &SyncIconAnimation::blinkStep);
}

void SyncIconAnimation::setFrames(const QStringList &frames)
{
    mFrames = frames;
    mNext = 0;
}

void SyncIconAnimation::start()
{
    if (mFrames.isEmpty())
        return;
    // The first frame shows at once, then one every kFrameMs.
    mTimer.stop();
    step();
    mTimer.start(kFrameMs);
}

void SyncIconAnimation::stop()
{
    mTimer.stop();
}

void SyncIconAnimation::step()
{
    if (mFrames.isEmpty())
        return;
    mNext %= mFrames.size();
    mItem->setImage(mFrames.at(mNext));
    mNext = (mNext + 1) % mFrames.size();
}

void SyncIconAnimation::setBlinkingIcons(const QStringList &icons)
{
    mBlinkIcons = icons;
    mNextBlink = 0;
    mBlinkShown = icons.isEmpty() ? QString() : icons.first();
}

void SyncIconAnimation::startBlinking()
{
    if (isAnimating() || !mShouldBlink)
        return;
    mBlinkTimer.stop();
    blinkStep();
    mBlinkTimer.start(kBlinkMs);
}

void SyncIconAnimation::stopBlinking()
{
    mBlinkTimer.stop();
}

void SyncIconAnimation::blinkStep()
{
    if (mNextBlink < mBlinkIcons.size())
        mBlinkShown = mBlinkIcons.at(mNextBlink);
    mNextBlink = mNextBlink == 0 ? 1 : 0;
    if (!mBlinkShown.isEmpty())
        mItem->setImage(mBlinkShown);
}
