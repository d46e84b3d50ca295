#include "app/foundation/AppOnlineLogController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "app/foundation/AppBackup.h"
#include "common/utility/ZPUtilityBase.h"

namespace app {

AppOnlineLogController *AppOnlineLogController::SharedOnlineLogController()
{
    // Lives for the whole process.
    static AppOnlineLogController *const instance = new AppOnlineLogController();
    return instance;
}

AppOnlineLogController::AppOnlineLogController() = default;

void AppOnlineLogController::startViewOperation(const QString &status)
{
    setOperationStartTime(ZPUtilityBase::getSessionLogTime());
    setOperationStatus(status);
    SetOperationSessionFile(QString());
    SetSessionPath(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::RootUserFolder) +
        QStringLiteral("/SessionUpload/Int"));
}

AppOnlineLogController::~AppOnlineLogController()
{
    // The runs call back into this object's overrides: they end before it goes.
    waitForUploads();
}

QString AppOnlineLogController::uploadPort() const
{
    return ZPUtility::getVornSrvPort();
}

std::shared_ptr<BackupCore> AppOnlineLogController::makeUploader(const BackupCore::Options &options) const
{
    return std::make_shared<AppBackup>(options);
}

QString AppOnlineLogController::summaryBackupType(const QString &backupType) const
{
    return QString::number(getOperationType(backupType));
}

QString AppOnlineLogController::proxyRefusalLine() const
{
    return QStringLiteral("Proxy Failure:Send data to dashboard failed");
}

} // namespace app
