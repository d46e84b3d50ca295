#include "restore/RestoreSummary.h"

#include "platform/ZPLocalizedString.h"
#include "utility/ZPUtilityBase.h"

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

QString RestoreSummary::text(const QVariantMap &stats)
{
    const QString at = QStringLiteral("%@");
    const QString ld = QStringLiteral("%ld");
    QString text;
    text += localized("Start Time: %@ \n").replace(at, stats.value(QStringLiteral("startTime")).toString().toUpper());
    text += localized("End  Time: %@ \n\n").replace(at, stats.value(QStringLiteral("endTime")).toString());
    text += localized("Files considered for restore: %ld \n").replace(ld, count(stats, "fileCountConsideredForEngine"));
    text += localized("Files already present in the restore location: %ld \n")
                .replace(ld, count(stats, "fileCountSyncForEngine"));
    text += localized("Files restored now: %ld, Size: %@")
                .replace(ld, count(stats, "fileCountSuccessForEngine"))
                .replace(at, ZPUtilityBase::formatedFileSizeAsString(
                                 stats.value(QStringLiteral("totalBackedUpFileSizeForEngine")).toULongLong()));
    text += QStringLiteral("\n");
    if (stats.value(QStringLiteral("fileCountFailureForEngine")).toLongLong() != 0)
        text += localized("Files failed to restore: %ld").replace(ld, count(stats, "fileCountFailureForEngine"));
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
    const QString at = QStringLiteral("%@");
    const QString ld = QStringLiteral("%ld");
    QString text;
    text += localized("Start Time: %@ \n").replace(at, data.value(QStringLiteral("StartTime")).toString().toUpper());
    text += localized("End  Time: %@ \n").replace(at, ZPUtilityBase::getSessionLogTime().toUpper());
    text += localized("Files considered for restore: %ld \n").replace(ld, QString::number(totalFileCount));
    text += localized("Files already present in the restore location: %ld \n")
                .replace(ld, count(data, "incSuccessFileCount"));
    text += localized("Files restored now: %ld, Size: %@")
                .replace(ld, count(data, "succesFileCount"))
                .replace(at, ZPUtilityBase::formatedFileSizeAsString(
                                 data.value(QStringLiteral("restoreSize")).toULongLong()));
    text += QStringLiteral("\n");
    if (data.value(QStringLiteral("failureFileCount")).toLongLong() != 0)
        text += QStringLiteral("Files failed to Restore: %1\n").arg(count(data, "failureFileCount"));
    return text;
}
