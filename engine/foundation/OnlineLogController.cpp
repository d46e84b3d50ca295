#include "engine/foundation/OnlineLogController.h"

#include "engine/foundation/Backup.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/SafeFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QDir>
#include <QFile>

#include <type_traits>

#include <unistd.h>

OnlineLogController *OnlineLogController::SharedOnlineLogController()
{
    // Lives for the whole process.
    static OnlineLogController *const instance = new OnlineLogController();
    return instance;
}

OnlineLogController::OnlineLogController() = default;

OnlineLogController::~OnlineLogController()
{
    // The runs call back into this object's overrides: they end before it goes.
    waitForUploads();
}

#define ZP_FIELD(Type, Getter, Setter, Field)                                                                \
    void OnlineLogController::Setter(Type value)                                                             \
    {                                                                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        Field = value;                                                                                       \
    }                                                                                                        \
    std::remove_cvref_t<Type> OnlineLogController::Getter() const                                            \
    {                                                                                                        \
        std::lock_guard lock(mMutex);                                                                        \
        return Field;                                                                                        \
    }

ZP_FIELD(const QString &, mSessionStartTime, setMSessionStartTime, mSessionStartTimeValue)
ZP_FIELD(const QString &, cdpcompllog, setCdpcompllog, mCdpcompllog)
ZP_FIELD(bool, mIsLocalBackup, setMIsLocalBackup, mLocalBackup)
ZP_FIELD(bool, isCDP, setIsCDP, mIsCDP)

#undef ZP_FIELD

QString OnlineLogController::newSessionFilePath(const QString &sessionPath, const QDateTime &time) const
{
    if (!mIsCDP)
        return OnlineLogControllerCore::newSessionFilePath(sessionPath, time);
    return QStringLiteral("%1/%2_00-00-00.txt").arg(sessionPath, time.toString(QStringLiteral("MM-dd-yyyy")));
}

void OnlineLogController::prepareSessionLogForUpload(const QString &recordFolder, const QString &sessionFile)
{
    if (!isCDP())
        return;
    const QString extra = cdpcompllog();
    if (!extra.isEmpty() && entryExists(sessionFile))
        writeToFile(sessionFile, extra);
    const std::optional<QString> session = readTextFile(sessionFile);
    if (!session) {
        trace(QStringLiteral("Continuous-protection session log %1 cannot be read").arg(sessionFile));
        return;
    }
    const QString dayLog =
        QStringLiteral("%1/%2_cdplogs.txt").arg(recordFolder, now().toString(QStringLiteral("MMddyyyy")));
    if (entryExists(dayLog)) {
        const std::optional<QString> day = readTextFile(dayLog);
        if (!day) {
            // The day's earlier runs are in there: keep it as it is and upload this run alone.
            trace(QStringLiteral("Continuous-protection day log %1 cannot be read; it is kept as it is")
                      .arg(dayLog));
            return;
        }
        const QString combined = QStringLiteral("%1\n%2").arg(*session, *day);
        SafeFile::replace(dayLog, combined.toUtf8());
        SafeFile::replace(sessionFile, combined.toUtf8());
        return;
    }
    const QStringList names =
        QDir(recordFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!name.contains(QLatin1String("_cdplogs.txt"), Qt::CaseInsensitive))
            continue;
        const QString path = recordFolder + QLatin1Char('/') + name;
        if (entryIsFolder(path))
            ZPUtility::removeFolder(path);
        else
            ::unlink(QFile::encodeName(path).constData());
    }
    SafeFile::replace(dayLog, session->toUtf8());
}

bool OnlineLogController::skipsUploadRun() const
{
    return mIsLocalBackup();
}

QString OnlineLogController::uploadPort() const
{
    return UserDS::userDsObject()->getVornSrvPort(profileName());
}

std::shared_ptr<BackupCore> OnlineLogController::makeUploader(const BackupCore::Options &options) const
{
    return std::make_shared<Backup>(options);
}

QString OnlineLogController::summaryBackupType(const QString &) const
{
    return QStringLiteral("2");
}

QString OnlineLogController::proxyRefusalLine() const
{
    return QStringLiteral("Proxy Failure:Send dashboard response failed");
}
