#include "app/onlinebackup/ArchiveCleanupGuard.h"

#include <QCoreApplication>
#include <QString>

qint64 ArchiveCleanupGuard::share(qint64 considered, qint64 listed)
{
    if (considered <= 0 || listed <= 0)
        return 0;
    return listed * 100 / considered;
}

ArchiveCleanupGuard::Verdict ArchiveCleanupGuard::check(qint64 considered, qint64 listed) const
{
    if (listed <= 0)
        return Verdict::NothingToDelete;
    // More listed than considered means the lists disagree: refuse rather than delete blindly.
    if (considered <= 0 || listed > considered)
        return Verdict::Abort;
    return share(considered, listed) > mThreshold ? Verdict::Abort : Verdict::Proceed;
}

QString ArchiveCleanupGuard::abortText()
{
    return QCoreApplication::translate(
        "ArchiveCleanup",
        "‘Cleanup Now’ operation has been aborted because we prevent the cleanup process when the number "
        "of files considered for cleanup is more than a certain percentage of the total");
}

QString ArchiveCleanupGuard::abortMessage(qint64 considered, qint64 listed)
{
    return QStringLiteral("%1\n\nTotal files in your backup set: %2\nTotal files listed for deletion: %3")
        .arg(abortText())
        .arg(considered)
        .arg(listed);
}
