#include "engine/legacy/LegacyRunTimers.h"

#include <QTimer>

LegacyRunTimers::LegacyRunTimers() = default;
LegacyRunTimers::~LegacyRunTimers() = default;

void LegacyRunTimers::start(Settings settings)
{
    const bool restore = settings.console.restore;
    mConsole = std::make_unique<LegacyConsoleProgress>(std::move(settings.console));
    mConsole->startPreparing();
    if (restore || !settings.refreshThrottle)
        return;
    // A change of the settings or of the idle state reaches the running engines without a
    // message from the windowed application.
    mThrottleTimer = std::make_unique<QTimer>();
    mThrottleTimer->setInterval(settings.throttleRefresh);
    QObject::connect(mThrottleTimer.get(), &QTimer::timeout, std::move(settings.refreshThrottle));
    mThrottleTimer->start();
}

void LegacyRunTimers::queueItems(const QStringList &items)
{
    if (mConsole)
        for (const QString &item : items)
            mConsole->queueItem(item);
}

void LegacyRunTimers::walkEnded()
{
    if (mConsole)
        mConsole->walkEnded();
}

void LegacyRunTimers::pause()
{
    if (mConsole)
        mConsole->pause();
}

std::optional<bool> LegacyRunTimers::stopConsole()
{
    if (!mConsole)
        return std::nullopt;
    mConsole->stop();
    return mConsole->remoteBackupStop();
}

void LegacyRunTimers::stopThrottle()
{
    if (mThrottleTimer)
        mThrottleTimer->stop();
}
