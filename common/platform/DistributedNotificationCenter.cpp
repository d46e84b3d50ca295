#include "common/platform/DistributedNotificationCenter.h"

#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

DistributedNotificationCenter::DistributedNotificationCenter(QObject *parent)
    : DistributedNotificationCenter(QDBusConnection::sessionBus(), parent)
{
}

DistributedNotificationCenter::DistributedNotificationCenter(QDBusConnection bus, QObject *parent)
    : QObject(parent), mBus(std::move(bus))
{
    if (!mBus.isConnected()) {
        qWarning("No session bus: notifications between the desktop programs are off");
        return;
    }
    mListening = mBus.connect(QString(), QLatin1String(kPath), QLatin1String(kInterface),
                              QLatin1String(kMember), this, SLOT(onPosted(QDBusMessage)));
}

void DistributedNotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    if (!mBus.isConnected())
        return;
    mBus.send(postedSignal(name, userInfo));
}

QDBusMessage DistributedNotificationCenter::postedSignal(const QString &name, const QVariantMap &userInfo)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QLatin1String(kMember));
    signal << name
           << QString::fromUtf8(
                  QJsonDocument(QJsonObject::fromVariantMap(userInfo)).toJson(QJsonDocument::Compact));
    return signal;
}

void DistributedNotificationCenter::addObserver(const QString &name, Callback callback)
{
    mObservers.insert(name, std::move(callback));
}

void DistributedNotificationCenter::deliver(const QString &name, const QVariantMap &userInfo)
{
    const auto found = mObservers.constFind(name);
    if (found != mObservers.constEnd())
        found.value()(name, userInfo);
}

void DistributedNotificationCenter::onPosted(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 1 || args.at(0).typeId() != QMetaType::QString)
        return;
    QVariantMap userInfo;
    if (args.size() > 1) {
        const QJsonDocument doc = QJsonDocument::fromJson(args.at(1).toString().toUtf8());
        if (doc.isObject())
            userInfo = doc.object().toVariantMap();
    }
    deliver(args.at(0).toString(), userInfo);
}
