#include "common/platform/SystemSleepWatcher.h"

#include <QDBusMessage>

SystemSleepWatcher::SystemSleepWatcher(QObject *parent) : QObject(parent) {}

SystemSleepWatcher::~SystemSleepWatcher()
{
    stop();
}

bool SystemSleepWatcher::start()
{
    return start(QDBusConnection::connectToBus(QDBusConnection::SystemBus, kBusConnectionName), kLogin1Service);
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
        takeInhibitor();
    }
    return mListening;
}

void SystemSleepWatcher::takeInhibitor()
{
    if (!mHoldsInhibitor || mInhibitor.isValid())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(mService.isEmpty() ? kLogin1Service : mService, kLogin1Path,
                                       kLogin1Manager, QStringLiteral("Inhibit"));
    call.setArguments({QStringLiteral("sleep"), QStringLiteral("ZazivurAvevez"),
                       QStringLiteral("Backups arrange their wake before the machine sleeps"),
                       QStringLiteral("delay")});
    const QDBusMessage reply = QDBusConnection(mConnectionName).call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        mInhibitor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
}

void SystemSleepWatcher::stop()
{
    if (!mListening)
        return;
    QDBusConnection(mConnectionName)
        .disconnect(mService, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    mListening = false;
    mInhibitor = QDBusUnixFileDescriptor();
}

void SystemSleepWatcher::prepareForSleep(bool start)
{
    const Callback &callback = start ? mWillSleep : mDidWake;
    if (callback)
        callback();
    if (start)
        mInhibitor = QDBusUnixFileDescriptor(); // the sleep may go on now
    else
        takeInhibitor();
}
