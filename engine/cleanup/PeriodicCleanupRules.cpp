#include "engine/cleanup/PeriodicCleanupRules.h"

#include "common/utility/ZPUtilityBase.h"

#include <QTimeZone>

#include <limits>

namespace PeriodicCleanupRules {

QString dateText(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

std::optional<QDateTime> parseDateText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 25 || trimmed.at(19) != QLatin1Char(' '))
        return std::nullopt;
    QDateTime date = QDateTime::fromString(trimmed.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString zone = trimmed.mid(20);
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = zone.mid(1, 2).toInt(&hoursOk);
    const int minutes = zone.mid(3, 2).toInt(&minutesOk);
    if (!date.isValid() || (zone.at(0) != QLatin1Char('+') && zone.at(0) != QLatin1Char('-')) || !hoursOk ||
        !minutesOk)
        return std::nullopt;
    const int offset = (hours * 3600 + minutes * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
    date.setTimeZone(QTimeZone(offset));
    return date;
}

qint64 wholeDays(const QDateTime &since, const QDateTime &now)
{
    const qint64 seconds = since.secsTo(now);
    return seconds <= 0 ? 0 : seconds / 86400;
}

Decision classify(const QString &syncDate, bool present, bool timeMachine, qint64 days, const QDateTime &now)
{
    if (syncDate.isEmpty() || syncDate == QLatin1String("NA")) {
        if (present)
            return syncDate.isEmpty() ? Decision::MarkPresent : Decision::Keep;
        return timeMachine ? Decision::Delete : Decision::StampMissing;
    }
    if (present)
        return Decision::MarkPresent;
    const auto stamped = parseDateText(syncDate);
    if (!stamped)
        return timeMachine ? Decision::Delete : Decision::StampMissing;
    return timeMachine || wholeDays(*stamped, now) >= days ? Decision::Delete : Decision::Keep;
}

double share(qint64 toDelete, qint64 total)
{
    if (toDelete <= 0)
        return 0.0;
    if (total <= 0)
        return std::numeric_limits<double>::infinity();
    return double(toDelete) * 100.0 / double(total);
}

bool guardAllows(qint64 limitPercent, double sharePercent)
{
    return double(limitPercent) >= sharePercent;
}

QList<QStringList> deleteLists(const QStringList &paths)
{
    QList<QStringList> lists;
    qsizetype from = 0;
    while (paths.size() - from > 5000) {
        lists.append(paths.mid(from, 4999));
        from += 4999;
    }
    lists.append(paths.mid(from));
    return lists;
}

QStringList withThumbnails(const QStringList &paths)
{
    static const QStringList images{QStringLiteral("jpe"),  QStringLiteral("jpg"),  QStringLiteral("gif"),
                                    QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
                                    QStringLiteral("dib"),  QStringLiteral("png"),  QStringLiteral("jfif"),
                                    QStringLiteral("jpeg"), QStringLiteral("rle")};
    QStringList result = paths;
    for (const QString &path : paths)
        if (ZPUtilityBase::isSupportedImageFileWithExtensions(path, images))
            result << path + QStringLiteral("_THINT") << path + QStringLiteral("_THSML");
    return result;
}

} // namespace PeriodicCleanupRules
