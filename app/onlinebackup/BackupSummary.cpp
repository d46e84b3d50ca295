#include "app/onlinebackup/BackupSummary.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

QString BackupSummary::text(const QVariantMap &stats, bool dedupServer, bool dedupEnumerationUnfinished)
{
    const qint64 considered = stats.value(QStringLiteral("fileCountConsideredForEngine")).toLongLong();
    const qint64 sync = stats.value(QStringLiteral("fileCountSyncForEngine")).toLongLong();
    const qint64 success = stats.value(QStringLiteral("fileCountSuccessForEngine")).toLongLong();
    const qint64 failure = stats.value(QStringLiteral("fileCountFailureForEngine")).toLongLong();
    const quint64 size = stats.value(QStringLiteral("totalBackedUpFileSizeForEngine")).toULongLong();
    QString text;
    text += localized("Start Time: %@ \n").replace(QStringLiteral("%@"),
                                             stats.value(QStringLiteral("startTime")).toString().toUpper());
    text += localized("End  Time: %@ \n\n").replace(QStringLiteral("%@"), stats.value(QStringLiteral("endTime")).toString());
    text += localized("Files considered for backup: %ld \n").replace(QStringLiteral("%ld"), QString::number(considered));
    const bool starred = sync != 0 && (!dedupServer || dedupEnumerationUnfinished);
    text += (starred ? localized("Files already present* in your account: %ld \n")
                     : localized("Files already present in your account: %ld \n"))
                .replace(QStringLiteral("%ld"), QString::number(sync));
    text += localized("Files backed up now: %ld, Size: %@ ")
                .replace(QStringLiteral("%ld"), QString::number(success))
                .replace(QStringLiteral("%@"), ZPUtilityBase::formatedFileSizeAsString(size));
    text += QStringLiteral("\n");
    if (failure != 0)
        text += localized("Files failed to backup: %ld").replace(QStringLiteral("%ld"), QString::number(failure));
    if (stats.contains(QStringLiteral("errorString"))) {
        const QString error = stats.value(QStringLiteral("errorString")).toString();
        if (!error.startsWith(QLatin1Char('\n')))
            text += QStringLiteral("\n");
        text += error;
    }
    if (stats.value(QStringLiteral("DidFailureCountMismatchOccur")).toBool())
        text += localized("\nSome files / folders could not be backed up due to an unexpected error.");
    if (!dedupServer && sync > 0)
        text += localized("\n\n* If files are in Trash, they may be restored directly to the account if the files match your "
                   "backup set items during backup. These files will be included in the 'Files already present' "
                   "count.\n");
    return text;
}
