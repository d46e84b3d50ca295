#include "standins/service/ServiceConsoleDashboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QJsonObject readAll(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

} // namespace

QString ServiceConsoleDashboard::path(const QString &storeDir)
{
    return storeDir + QStringLiteral("/console/dashboard.json");
}

void ServiceConsoleDashboard::record(const QString &storeDir, const QString &account, const QVariantMap &row)
{
    if (!row.contains(QStringLiteral("at")))
        return;
    QVariantMap kept = row;
    QVariantList alerts;
    const QByteArray encoded = row.value(QStringLiteral("alert")).toString().trimmed().toLatin1();
    if (!encoded.isEmpty())
        for (const QJsonValue &alert : QJsonDocument::fromJson(QByteArray::fromBase64(encoded)).array())
            alerts.append(alert.toObject().value(QStringLiteral("errcode")).toInt());
    kept.insert(QStringLiteral("alerts"), alerts);
    const QString file = path(storeDir);
    QJsonObject all = readAll(file);
    all.insert(account + QLatin1Char('/') + row.value(QStringLiteral("pname")).toString() + QLatin1Char('/') +
                   row.value(QStringLiteral("mid")).toString(),
               QJsonObject::fromVariantMap(kept));
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(all).toJson());
        out.commit();
    }
}

QVariantMap ServiceConsoleDashboard::read(const QString &storeDir, const QString &account, const QString &profile,
                                          const QString &machine)
{
    return readAll(path(storeDir))
        .value(account + QLatin1Char('/') + profile + QLatin1Char('/') + machine)
        .toObject()
        .toVariantMap();
}

QVariant ServiceConsoleDashboard::computerTables(const QString &accountFolder, const QVariantMap &request)
{
    QVariantMap tables;
    for (const char *name : {"backupset", "settings", "scheduler", "config"}) {
        QFile in(accountFolder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".json"));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QVariantList rows;
        for (const QJsonValue &row : QJsonDocument::fromJson(in.readAll()).array()) {
            QVariantMap map = row.toObject().toVariantMap();
            if (map.value(QStringLiteral("pname")) != request.value(QStringLiteral("pname")) ||
                map.value(QStringLiteral("mid")) != request.value(QStringLiteral("mid")))
                continue;
            for (const char *key : {"cname", "aname", "pname", "mid"})
                map.remove(QLatin1String(key));
            rows.append(map);
        }
        if (!rows.isEmpty())
            tables.insert(QLatin1String(name), rows);
    }
    if (tables.isEmpty())
        return QVariantList{QVariantMap{{QStringLiteral("output"), QStringLiteral("db record not found")}}};
    return tables;
}
