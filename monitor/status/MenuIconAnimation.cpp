#include "monitor/status/MenuIconAnimation.h"

#include "monitor/status/MonitorStatusItem.h"

MenuIconAnimation::MenuIconAnimation(MonitorStatusItem *item, QStringList frames, QObject *parent)
    : QObject(parent), mItem(item), mFrames(std::move(frames))
{
    connect(&mTimer, &QTimer::timeout, this, &MenuIconAnimation::step);
    connect(&mBlinkTimer, &QTimer::timeout, this, &MenuIconAnimation::blinkStep);
}

void MenuIconAnimation::start()
{
    if (mFrames.isEmpty())
        return;
    // The first frame shows at once, then one every kFrameMs.
    mTimer.stop();
    step();
    mTimer.start(kFrameMs);
}

void MenuIconAnimation::stop()
{
    mTimer.stop();
}

void MenuIconAnimation::step()
{
    if (mFrames.isEmpty())
        return;
    mNext %= mFrames.size();
    mItem->setImage(mFrames.at(mNext));
    mNext = (mNext + 1) % mFrames.size();
}

void MenuIconAnimation::setBlinkingIcons(const QStringList &icons)
{
    mBlinkIcons = icons;
    mNextBlink = 0;
    mBlinkShown = icons.isEmpty() ? QString() : icons.first();
}

void MenuIconAnimation::startBlinking()
{
    if (isAnimating() || !mShouldBlink)
        return;
    mBlinkTimer.stop();
    blinkStep();
    mBlinkTimer.start(kBlinkMs);
}

void MenuIconAnimation::stopBlinking()
{
    mBlinkTimer.stop();
}

void MenuIconAnimation::blinkStep()
{
    if (mNextBlink < mBlinkIcons.size())
        mBlinkShown = mBlinkIcons.at(mNextBlink);
    mNextBlink = mNextBlink == 0 ? 1 : 0;
    if (!mBlinkShown.isEmpty())
        mItem->setImage(mBlinkShown);
}
