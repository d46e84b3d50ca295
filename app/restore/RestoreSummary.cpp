#include "app/restore/RestoreSummary.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QString count(const QVariantMap &stats, const char *key)
{
    return QString::number(stats.value(QLatin1String(key)).toLongLong());
}

} // namespace

// The lines both summaries share, each looked up as a localisable text.
QString RestoreSummary::countLines(const Counts &counts)
{
    const QString at = QStringLiteral("%@");
    const QString ld = QStringLiteral("%ld");
    QString text;
    text += localized("Start Time: %@ \n").replace(at, counts.startTime.toUpper());
    text += localized("End  Time: %@ \n").replace(at, counts.endTime) + counts.afterEndTime;
    text += localized("Files considered for restore: %ld \n").replace(ld, QString::number(counts.considered));
    text += localized("Files already present in the restore location: %ld \n")
                .replace(ld, QString::number(counts.present));
    text += localized("Files restored now: %ld, Size: %@")
                .replace(ld, QString::number(counts.restored))
                .replace(at, ZPUtilityBase::formatedFileSizeAsString(counts.size));
    text += QStringLiteral("\n");
    return text;
}

QString RestoreSummary::text(const QVariantMap &stats)
{
    const auto number = [&stats](const char *key) { return stats.value(QLatin1String(key)).toLongLong(); };
    QString text = countLines({stats.value(QStringLiteral("startTime")).toString(),
                               stats.value(QStringLiteral("endTime")).toString(), QStringLiteral("\n"),
                               number("fileCountConsideredForEngine"), number("fileCountSyncForEngine"),
                               number("fileCountSuccessForEngine"),
                               stats.value(QStringLiteral("totalBackedUpFileSizeForEngine")).toULongLong()});
    if (number("fileCountFailureForEngine") != 0)
        text += localized("Files failed to restore: %ld")
                    .replace(QStringLiteral("%ld"), count(stats, "fileCountFailureForEngine"));
    if (stats.contains(QStringLiteral("errorString"))) {
        const QString error = stats.value(QStringLiteral("errorString")).toString();
        if (!error.startsWith(QLatin1Char('\n')))
            text += QStringLiteral("\n");
        text += error;
    }
    return text;
}

QString RestoreSummary::olderText(const QVariantMap &data, qint64 totalFileCount)
{
    const auto number = [&data](const char *key) { return data.value(QLatin1String(key)).toLongLong(); };
    QString text = countLines({data.value(QStringLiteral("StartTime")).toString(),
                               ZPUtilityBase::getSessionLogTime().toUpper(), QString(), totalFileCount,
                               number("incSuccessFileCount"), number("succesFileCount"),
                               data.value(QStringLiteral("restoreSize")).toULongLong()});
    if (number("failureFileCount") != 0)
        text += QStringLiteral("Files failed to Restore: %1\n").arg(count(data, "failureFileCount"));
    return text;
}
