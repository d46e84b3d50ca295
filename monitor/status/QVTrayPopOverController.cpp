#include "monitor/status/QVTrayPopOverController.h"

#include "monitor/status/DesktopNotifier.h"

QVTrayPopOverController::QVTrayPopOverController(DesktopNotifier *notifier, QString title, QObject *parent)
    : QObject(parent), mNotifier(notifier), mTitle(std::move(title))
{
    mCloseTimer.setSingleShot(true);
    connect(&mCloseTimer, &QTimer::timeout, this, &QVTrayPopOverController::closePopoverMessage);
}

void QVTrayPopOverController::showPopoverMessage(const QString &text)
{
    closePopoverMessage();
    mText = text;
    if (!mNotifier)
        return;
    mHandle = mNotifier->notify(mTitle, text, kCloseAfterMs);
    mCloseTimer.start(kCloseAfterMs);
}

void QVTrayPopOverController::closePopoverMessage()
{
    mCloseTimer.stop();
    if (mHandle != 0 && mNotifier)
        mNotifier->close(mHandle);
    mHandle = 0;
    mText.clear();
}
