#include "common/platform/SystemIdleNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace {

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
constexpr int kBusTimeoutMs = 2000;

std::optional<QVariant> login1Property(QDBusConnection &bus, const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1Service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

SystemIdleNotifier::SystemIdleNotifier(int intervalSeconds, QObject *parent)
    : QObject(parent), mInterval(qMax(1, intervalSeconds))
{
    mSource = [] { return idleSecondsFromLogind(QDBusConnection::systemBus()); };
    mTimer.setSingleShot(true);
    connect(&mTimer, &QTimer::timeout, this, &SystemIdleNotifier::check);
}

SystemIdleNotifier::~SystemIdleNotifier() = default;

void SystemIdleNotifier::start()
{
    mTimer.start(mInterval * 1000);
}

void SystemIdleNotifier::invalidate()
{
    mTimer.stop();
}

void SystemIdleNotifier::check()
{
    const qint64 idle = mSource ? mSource().value_or(0) : 0;
    if (!mIdle) {
        if (idle >= mInterval) {
            mIdle = true;
            mLastNotifiedIdle = idle;
            if (mBegins)
                mBegins();
            mTimer.start(1000);
        } else {
            mTimer.start(mInterval * 1000);
        }
        return;
    }
    if (idle <= 1) {
        mIdle = false;
        if (mFinished)
            mFinished();
        mTimer.start(mInterval * 1000);
        return;
    }
    if (idle >= mLastNotifiedIdle + mInterval) {
        mLastNotifiedIdle = idle;
        if (mContinues)
            mContinues();
    }
    mTimer.start(1000);
}

std::optional<qint64> SystemIdleNotifier::idleSecondsFromLogind(QDBusConnection bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    const auto active = login1Property(bus, QStringLiteral("/org/freedesktop/login1/seat/seat0"),
                                 QStringLiteral("org.freedesktop.login1.Seat"), QStringLiteral("ActiveSession"));
    if (!active || !active->canConvert<QDBusArgument>())
        return std::nullopt;
    QString sessionId;
    QDBusObjectPath sessionPath;
    const QDBusArgument argument = active->value<QDBusArgument>();
    argument.beginStructure();
    argument >> sessionId >> sessionPath;
    argument.endStructure();
    if (sessionId.isEmpty() || sessionPath.path() == QLatin1String("/"))
        return std::nullopt;
    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    const auto hint = login1Property(bus, sessionPath.path(), session, QStringLiteral("IdleHint"));
    if (!hint)
        return std::nullopt;
    if (!hint->toBool())
        return 0;
    const auto since = login1Property(bus, sessionPath.path(), session, QStringLiteral("IdleSinceHint"));
    if (!since)
        return std::nullopt;
    // Microseconds of the wall clock.
    const qint64 idle = (QDateTime::currentMSecsSinceEpoch() * 1000 - since->toLongLong()) / 1000000;
    return qMax<qint64>(0, idle);
}
