#include "app/shell/QVSessionSignal.h"

#include "common/platform/DistributedNotificationCenter.h"
#include "app/signin/QVAccountFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>

QVSessionSignal::Sink &QVSessionSignal::sink()
{
    static Sink value;
    return value;
}

void QVSessionSignal::send(const QString &name, const QVariantMap &info)
{
    if (sink()) {
        sink()(name, info);
        return;
    }
    if (!QDBusConnection::sessionBus().send(DistributedNotificationCenter::postedSignal(name, info)))
        QVAccountFiles::trace(QStringLiteral("Session signal %1 not sent: no session bus").arg(name));
}
