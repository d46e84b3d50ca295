#include "app/restore/RestoreRenameFlow.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

} // namespace

RestoreRenameFlow::RestoreRenameFlow(RestoreHost &host, Hooks hooks, QObject *parent)
    : QObject(parent), mHost(host), mHooks(std::move(hooks))
{
}

bool RestoreRenameFlow::hasForbiddenCharacter(const QString &text)
{
    for (const QChar c : text)
        if (QStringLiteral("/\\:*<>|").contains(c))
            return true;
    return false;
}

QString RestoreRenameFlow::renamedPath(const QString &treePath, const QString &name)
{
    const qsizetype slash = treePath.lastIndexOf(QLatin1Char('/'));
    return (slash >= 0 ? treePath.left(slash) : QString()) + QLatin1Char('/') + name;
}

bool RestoreRenameFlow::isRenaming(const QString &treePath) const
{
    for (const QString &item : mRenameItems)
        if (treePath == item || treePath.startsWith(item + QLatin1Char('/')))
            return true;
    return false;
}

bool RestoreRenameFlow::start(const QString &treePath, const QString &newName, const QString &deviceId)
{
    const QString current = treePath.section(QLatin1Char('/'), -1);
    // Names with line breaks cannot go into the engine's list; the other characters never reach here
    // through the name cell.
    if (newName.isEmpty() || newName == current || hasForbiddenCharacter(newName) || newName == QLatin1String(".") ||
        newName == QLatin1String("..") || newName.contains(QLatin1Char('\n')) || newName.contains(QLatin1Char('\r')) ||
        newName.contains(QChar(0)) || !mRenameItems.isEmpty())
        return false; // one rename at a time: a failed run then clears exactly its own item
    const QString oldPath = treePath.startsWith(QLatin1Char('/')) ? treePath : QLatin1Char('/') + treePath;
    const QString newPath = renamedPath(oldPath, newName);
    mLog.begin(QStringLiteral("Rename"), QStringLiteral("Rename Operation"));
    mRenameItems.insert(oldPath);
    mFailed = false;
    const QVariantList items{QVariantMap{{QStringLiteral("OriginalPath"), oldPath}, {QStringLiteral("RenamedPath"), newPath}}};
    if (!mHost.startRename(items, deviceId, *this)) {
        mRenameItems.remove(oldPath);
        failed(QStringLiteral("Rename operation failed with error: the rename could not start"));
        return false;
    }
    if (mHooks.busy)
        mHooks.busy(true);
    // The busy indicator names the run; the status line waits for its result.
    if (mHooks.status)
        mHooks.status(QString());
    return true;
}

void RestoreRenameFlow::sessionLog(const QString &text, bool flush)
{
    mLog.write(text, flush);
}

void RestoreRenameFlow::logReport(const QString &status)
{
    mHost.sendLogReportDetailsToDaemonWithDetails(
        {{QStringLiteral("operationType"), QStringLiteral("Rename")}, {QStringLiteral("operationStatus"), status}});
}

void RestoreRenameFlow::failed(const QString &line)
{
    mFailed = true;
    trace(line);
    sessionLog(line);
    if (mHooks.status)
        mHooks.status(ZPLocalizedString(QStringLiteral("Unable to rename. Try later.")));
}

void RestoreRenameFlow::renameDidStart(QVRenameController &)
{
    isRenameSuccessFul = false;
}

void RestoreRenameFlow::renameDidReceiveData(const QString &oldPath, const QString &newPath)
{
    mRenameItems.remove(oldPath);
    const QString line = QStringLiteral("%1\nRenamed from [%2] to [%3]").arg(OperationSessionLog::versionLine(), oldPath, newPath);
    trace(line);
    sessionLog(line);
    if (mHooks.renamed)
        mHooks.renamed(oldPath, newPath);
}

void RestoreRenameFlow::renameDidReceiveErrors(const QString &description, const QString &oldPath,
                                               const QString &newPath, QVRenameController &)
{
    mRenameItems.remove(oldPath);
    const QString reason = description.contains(QLatin1String("unauthorized user"))
                               ? QStringLiteral("Unable to continue the rename operation. Reason : Unexpected error. ")
                               : description;
    failed(QStringLiteral("Renaming from [%1] to [%2] failed. Reason: %3.").arg(oldPath, newPath, reason));
}

void RestoreRenameFlow::renameDidFinishSuccessfully(QVRenameController &)
{
    isRenameSuccessFul = true;
}

void RestoreRenameFlow::renameDidFailWithError(const QString &message, QVRenameController &)
{
    if (message.size() < 2)
        return;
    failed(QStringLiteral("Rename operation failed with error: %1").arg(message));
}

void RestoreRenameFlow::renameDidFailWithError(const QString &message, QVRenameController &,
                                               const QString &firstListLine)
{
    // "--O=" and the old path: the item's rename is over.
    mRenameItems.remove(firstListLine.mid(4));
    const bool key = message.toLower().contains(QLatin1String("encryption verification failed"));
    const QString text = key ? QStringLiteral("encryption verification failed") : message;
    failed(text.contains(QLatin1String("unauthorized user"))
               ? QStringLiteral("Unable to continue the rename operation.\n Reason : Unexpected error.")
               : QStringLiteral("Rename operation failed with error: %1\n").arg(text));
    if (mHooks.reload)
        mHooks.reload();
    if (key)
        mHost.ShowAlertForEncryptionVerification();
}

void RestoreRenameFlow::renameDiDFinish(QVRenameController &)
{
    // A run that reported no result for its item: the item is renaming no more.
    mRenameItems.clear();
    if (mHooks.busy)
        mHooks.busy(false);
    const bool success = isRenameSuccessFul && !mFailed;
    mLog.end(success, QStringLiteral("Renamed successfully"), QStringLiteral("Rename failed"));
    // The shell uploads the run's session and records it.
    mHost.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), QStringLiteral("Rename")}});
    mHost.sendSessionLogInformationWithOperation(QStringLiteral("Rename"), 1, success ? 1 : 0, mLog.path(),
                                                 mLog.duration(), false);
    // A failed rename is reported as one.
    logReport(success ? QStringLiteral("Success") : QStringLiteral("Failure"));
}
