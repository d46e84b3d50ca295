#include "standins/service/ServiceConsolePolicy.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

namespace {

QString stamped(const QString &value, qint64 time)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("value"), value},
                                                       {QStringLiteral("time"), QString::number(time)}})
                                 .toJson(QJsonDocument::Compact));
}

bool split(const QString &pair, QString *key, QString *value)
{
    const qsizetype at = pair.indexOf(QLatin1Char('='));
    if (at <= 0)
        return false;
    *key = pair.left(at);
    *value = pair.mid(at + 1);
    return true;
}

QJsonObject message(const QString &type, const QJsonObject &record, const QJsonObject &addressing, bool admin)
{
    QJsonObject m = addressing;
    m.insert(QStringLiteral("channeltype"), type);
    m.insert(QStringLiteral("content"), QJsonArray{record});
    if (admin)
        m.insert(QStringLiteral("isAdmin"), true);
    return m;
}

} // namespace

QList<QJsonObject> ServiceConsolePolicy::messages(const Request &request, QString *error)
{
    const qint64 time = request.time > 0 ? request.time : QDateTime::currentMSecsSinceEpoch();
    const QJsonObject toAccount{{QStringLiteral("cname"), request.user.toLower()}};
    QList<QJsonObject> out;
    const auto record = [&](const QStringList &pairs, QJsonObject *into) {
        for (const QString &pair : pairs) {
            QString key, value;
            if (!split(pair, &key, &value)) {
                *error = QStringLiteral("not KEY=VALUE: ") + pair;
                return false;
            }
            into->insert(key, stamped(value, time));
        }
        return true;
    };
    if (!request.lock.isNull())
        out.append(message(QStringLiteral("lockinfo"), {{QStringLiteral("lock"), stamped(request.lock, time)}},
                           {{QStringLiteral("grp"), QString()}}, request.admin));
    if (!request.settings.isEmpty()) {
        QJsonObject settings;
        if (!record(request.settings, &settings))
            return {};
        out.append(message(QStringLiteral("settings"), settings, toAccount, request.admin));
    }
    QMap<QString, QStringList> bySet;
    for (const QString &entry : request.schedules) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            *error = QStringLiteral("not SET:KEY=VALUE: ") + entry;
            return {};
        }
        bySet[entry.left(colon)].append(entry.mid(colon + 1));
    }
    for (auto it = bySet.cbegin(); it != bySet.cend(); ++it) {
        QJsonObject schedule{{QStringLiteral("bksetname"), it.key()}};
        if (!record(it.value(), &schedule))
            return {};
        out.append(message(QStringLiteral("scheduler"), schedule, toAccount, request.admin));
    }
    if (!request.cleanup.isEmpty()) {
        QJsonObject cleanup;
        if (!record(request.cleanup, &cleanup))
            return {};
        out.append(message(QStringLiteral("archivecleanup"), cleanup, toAccount, request.admin));
    }
    return out;
}
