#include "app/restore/OperationSessionLog.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>

namespace {
constexpr int kSessionLogsFolder = ApplicationFile::SessionLogsNewFolderPath; // "SessionLogsNewFolderPath"
}

QString OperationSessionLog::versionLine()
{
    return QStringLiteral("%1 Version: %2")
        .arg(ZPUtilityBase::applicationName(),
             PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                 .value(QStringLiteral("CFBundleVersion"))
                 .toString());
}

void OperationSessionLog::begin(const QString &folderName, const QString &title, const QString &source)
{
    const QString folder =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(kSessionLogsFolder) + QLatin1Char('/') + folderName;
    // A fresh account may lack the folder; a run without its log would be lost.
    QDir().mkpath(folder);
    mPath = QStringLiteral("%1/%2").arg(folder, ZPUtilityBase::getLogTime());
    write(versionLine(), false);
    write(title, false);
    write(QStringLiteral("Username: %1").arg(User::sharedUser()->UserName()), false);
    if (!source.isEmpty())
        write(QStringLiteral("Delete From: %1").arg(source), false);
    mStartTime = ZPUtilityBase::getSessionLogTime();
    write(QStringLiteral("Start Time: %1").arg(mStartTime));
}

QString OperationSessionLog::duration() const
{
    return ZPUtilityBase::getSessionDurationWithStartDate(mStartTime, ZPUtilityBase::getSessionLogTime());
}

void OperationSessionLog::write(const QString &text, bool flush) const
{
    if (!mPath.isEmpty())
        ZPBackupProgressLogger::progressLogger()->writeSessionLog(text, mPath, flush);
}

void OperationSessionLog::end(bool success, const QString &successLine, const QString &failureLine)
{
    write(QStringLiteral("End time: %1").arg(ZPUtilityBase::getSessionLogTime()), false);
    write(success ? successLine : failureLine, false);
    write(QString(50, QLatin1Char('-')));
}
