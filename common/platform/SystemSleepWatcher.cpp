#include "platform/SystemSleepWatcher.h"

SystemSleepWatcher::SystemSleepWatcher(QObject *parent) : QObject(parent) {}

SystemSleepWatcher::~SystemSleepWatcher()
{
    stop();
}

bool SystemSleepWatcher::start()
{
    return start(QDBusConnection::systemBus(), kLogin1Service);
}

bool SystemSleepWatcher::start(QDBusConnection bus, const QString &service)
{
    stop();
    if (!bus.isConnected())
        return false;
    mListening = bus.connect(service, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
    if (mListening) {
        mConnectionName = bus.name();
        mService = service;
    }
    return mListening;
}

void SystemSleepWatcher::stop()
{
    if (!mListening)
        return;
    QDBusConnection(mConnectionName)
        .disconnect(mService, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    mListening = false;
}

void SystemSleepWatcher::prepareForSleep(bool start)
{
    const Callback &callback = start ? mWillSleep : mDidWake;
    if (callback)
        callback();
}
