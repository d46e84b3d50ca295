#include "app/shell/QVSessionSignal.h"

#include "common/platform/DistributedNotificationCenter.h"
#include "app/signin/QVAccountFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {
QVSessionSignal::Sink &sink()
{
    static QVSessionSignal::Sink value;
    return value;
}
} // namespace

void QVSessionSignal::setSink(Sink value)
{
    sink() = std::move(value);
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
