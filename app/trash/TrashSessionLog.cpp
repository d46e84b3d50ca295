#include "app/trash/TrashSessionLog.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>

void TrashSessionLog::start(const QString &folderName, const QString &operationTitle,
                            const QString &contentFormat, const QStringList &paths)
{
    const QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
                               ApplicationFile::SessionLogsNewFolderPath) +
                           QLatin1Char('/') + folderName;
    QDir().mkpath(folder);
    mFile = QStringLiteral("%1/%2").arg(folder, ZPUtilityBase::getLogTime());
    mStartTime = ZPUtilityBase::getSessionLogTime();
    write(QStringLiteral("%1 Version: %2")
              .arg(ZPUtilityBase::applicationName(),
                   PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                       .value(QStringLiteral("CFBundleVersion"))
                       .toString()));
    write(operationTitle, false);
    write(QStringLiteral("Username: %1").arg(User::sharedUser()->UserName()), false);
    write(QStringLiteral("Start Time: %1").arg(mStartTime), false);
    write(contentFormat.arg(paths.join(QLatin1Char('\n'))));
}

void TrashSessionLog::write(const QString &text, bool flush) const
{
    if (!mFile.isEmpty())
        ZPBackupProgressLogger::progressLogger()->writeSessionLog(text, mFile, flush);
}

void TrashSessionLog::writeFailure(const FailureTexts &texts, const QString &error,
                                   const QString &plainEndFormat) const
{
    const QString time = ZPUtilityBase::getSessionLogTime();
    if (error.isEmpty())
        write(plainEndFormat.arg(time));
    else
        write(QStringLiteral("%1\nEnd Time:%2\n").arg(failureReason(texts, error), time));
}

QString TrashSessionLog::failureReason(const FailureTexts &texts, const QString &error)
{
    return error.contains(QLatin1String("unauthorized user")) ? texts.unexpected : texts.reason.arg(error);
}

QString TrashSessionLog::countText(qint64 count, const char *what)
{
    return QStringLiteral("%1 %2 %3")
        .arg(count)
        .arg(count < 2 ? QStringLiteral("item") : QStringLiteral("items"))
        .arg(QLatin1String(what));
}

void TrashLogPosting::notify(const QString &operation, const QString &object, const QString &status,
                             const QString &startTime, qint64 totalFiles) const
{
    if (!notifier)
        return;
    const QString now = ZPUtilityBase::getSessionLogTime();
    QVariantMap info{{QStringLiteral("opType"), operation},
                     {QStringLiteral("Status"), status},
                     {QStringLiteral("TotalFileCount"), QString::number(totalFiles)},
                     {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                     {QStringLiteral("logfile"), QString()},
                     {QStringLiteral("logFilePath"), QString()},
                     {QStringLiteral("StartTime"), startTime.isEmpty() ? now : startTime},
                     {QStringLiteral("duration"), ZPUtilityBase::getSessionDurationWithStartDate(startTime, now)}};
    const QString user = User::sharedUser()->UserName();
    if (!user.isEmpty())
        info.insert(QStringLiteral("username"), user);
    notifier(ZPLocalizedString(QStringLiteral("logNotification")), object, info);
}

void TrashLogPosting::report(const QString &operation, const QString &status) const
{
    if (reporter)
        reporter(QVariantMap{{QStringLiteral("operationType"), operation}, {QStringLiteral("operationStatus"), status}});
}
