#include "common/platform/ConsoleUserWatch.h"

#include "common/platform/ConsoleUser.h"

namespace {
const QString kSeatPath = QStringLiteral("/org/freedesktop/login1/seat/seat0");
} // namespace

ConsoleUserWatch::ConsoleUserWatch(QDBusConnection bus, QObject *parent) : QObject(parent), mBus(std::move(bus)) {}

bool ConsoleUserWatch::start()
{
    if (!mBus.isConnected())
        return false;
    return mBus.connect(QStringLiteral("org.freedesktop.login1"), kSeatPath,
                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                        this, SLOT(seatPropertiesChanged(QString, QVariantMap, QStringList)));
}

QString ConsoleUserWatch::current() const
{
    const auto name = ConsoleUser::consoleUserFromLogind(mBus);
    if (!name)
        return {};
    return name->isEmpty() ? kNobody : *name;
}

void ConsoleUserWatch::seatPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                             const QStringList &invalidated)
{
    const QString key = QStringLiteral("ActiveSession");
    if (interface != QLatin1String("org.freedesktop.login1.Seat") ||
        (!changed.contains(key) && !invalidated.contains(key)))
        return;
    const QString name = current();
    if (!name.isNull())
        emit consoleUserChanged(name);
}
