#include "monitor/update/UpdateRules.h"

#include "common/platform/PropertyList.h"
#include "common/utility/UpdateSetupName.h"

#include <QFileInfo>
#include <QVariantMap>

QDateTime UpdateRules::nextCheck(const QString &dateFile, const QDateTime &now)
{
    const QVariantMap fields = PropertyList::readDictionary(dateFile);
    const QStringList keys{QStringLiteral("date"), QStringLiteral("month"), QStringLiteral("year"),
                           QStringLiteral("hour"), QStringLiteral("min"), QStringLiteral("sec")};
    for (const QString &key : keys)
        if (!fields.contains(key))
            return now.addSecs(-600);
    const QDate day(fields.value(QStringLiteral("year")).toInt(), fields.value(QStringLiteral("month")).toInt(),
                    fields.value(QStringLiteral("date")).toInt());
    const QTime time(fields.value(QStringLiteral("hour")).toInt(), fields.value(QStringLiteral("min")).toInt(),
                     fields.value(QStringLiteral("sec")).toInt());
    const QDateTime when(day, time);
    return when.isValid() ? when : now.addSecs(-600);
}

bool UpdateRules::setNextCheck(const QString &dateFile, const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const QVariantMap fields{{QStringLiteral("date"), local.date().day()},
                             {QStringLiteral("month"), local.date().month()},
                             {QStringLiteral("year"), local.date().year()},
                             {QStringLiteral("hour"), local.time().hour()},
                             {QStringLiteral("min"), local.time().minute()},
                             {QStringLiteral("sec"), local.time().second()}};
    return PropertyList::write(dateFile, fields);
}

qint64 UpdateRules::postponeSeconds(const QString &choice)
{
    static const QList<QPair<QString, qint64>> choices{
        {QStringLiteral("2 days"), 172800},  {QStringLiteral("3 days"), 259200},
        {QStringLiteral("4 days"), 345600},  {QStringLiteral("5 days"), 432000},
        {QStringLiteral("10 days"), 864000}, {QStringLiteral("15 days"), 1296000}};
    for (const auto &entry : choices)
        if (entry.first == choice)
            return entry.second;
    return 86400;
}

std::optional<QString> UpdateRules::byteLabel(qint64 received, qint64 total)
{
    const double megabytes = double(total) / 1000000.0;
    if (received < 1000)
        return QString::asprintf("%.0lf B of %.1lf MB", double(received), megabytes);
    if (received < 1000000)
        return QString::asprintf("%.0lf KB of %.1lf MB", double(received) / 1000.0, megabytes);
    if (received < 1000000000)
        return QString::asprintf("%.1lf MB of %.1lf MB", double(received) / 1000000.0, megabytes);
    return std::nullopt;
}

bool UpdateRules::isAcceptableSetupName(const QString &name)
{
    return UpdateSetupName::isAcceptable(name);
}

QString UpdateRules::setupStem(const QString &name)
{
    return UpdateSetupName::stem(name);
}

bool UpdateRules::checksAutomatically(const QString &bundleVersion)
{
    return !bundleVersion.endsWith(QLatin1String("00"));
}
