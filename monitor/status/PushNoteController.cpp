#include "monitor/status/PushNoteController.h"

#include "monitor/status/DesktopNotifier.h"

#include <QUrl>

PushNoteController::PushNoteController(DesktopNotifier *notifier, QObject *parent)
    : QObject(parent), mNotifier(notifier)
{
    mDisplayWindowTimer.setSingleShot(true);
    connect(&mDisplayWindowTimer, &QTimer::timeout, this, &PushNoteController::close);
    if (mNotifier)
        connect(mNotifier, &DesktopNotifier::activated, this, [this](int handle) {
            if (handle != mHandle)
                return;
            // An exceeded quota is answered by the upgrade, never by a click on its text.
            if (mMessage.startsWith(QLatin1String("You have exceeded")))
                return;
            // Only a note that says so leads somewhere: a "WorkSpace" note to the sync folder itself.
            if (mMessage.contains(QLatin1String("(Click to view)"))) {
                const bool workspace = mMessage.startsWith(QLatin1String("WorkSpace"));
                emit clicked(workspace ? QUrl::fromLocalFile(mShownPath).toString() : mShownUrl, mShownPath);
            }
            close();
        });
}

void PushNoteController::displayMessage(const QString &message, const QString &title)
{
    if (isShown() && message == mMessage)
        return;
    close();
    if (!mNotifier)
        return;
    const int closeAfter =
        message.startsWith(QLatin1String("You have exceeded")) ? kQuotaCloseAfterMs : kCloseAfterMs;
    mMessage = message;
    mShownUrl = mClickableMsg;
    mShownPath = mWorkspaceFilePath;
    mHandle = mNotifier->notify(title, message, closeAfter);
    mDisplayWindowTimer.start(closeAfter);
}

void PushNoteController::close()
{
    mDisplayWindowTimer.stop();
    if (mHandle != 0 && mNotifier)
        mNotifier->close(mHandle);
    mHandle = 0;
    mMessage.clear();
}

void PushNoteController::closeWithin(int ms)
{
    if (!isShown())
        return;
    if (!mDisplayWindowTimer.isActive() || mDisplayWindowTimer.remainingTime() > ms)
        mDisplayWindowTimer.start(ms);
}
