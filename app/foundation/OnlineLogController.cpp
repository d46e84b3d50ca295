#include "foundation/OnlineLogController.h"

#include "account/QVSupportFileManager.h"
#include "account/ZPUtility.h"
#include "foundation/Backup.h"
#include "utility/ZPUtilityBase.h"

namespace app {

OnlineLogController *OnlineLogController::SharedOnlineLogController()
{
    // Lives for the whole process.
    static OnlineLogController *const instance = new OnlineLogController();
    return instance;
}

OnlineLogController::OnlineLogController() = default;

void OnlineLogController::startViewOperation(const QString &status)
{
    setOperationStartTime(ZPUtilityBase::getSessionLogTime());
    setOperationStatus(status);
    SetOperationSessionFile(QString());
    SetSessionPath(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::RootUserFolder) +
        QStringLiteral("/SessionUpload/Int"));
}

OnlineLogController::~OnlineLogController()
{
    // The runs call back into this object's overrides: they end before it goes.
    waitForUploads();
}

QString OnlineLogController::uploadPort() const
{
    return ZPUtility::getVornSrvPort();
}

std::shared_ptr<BackupCore> OnlineLogController::makeUploader(const BackupCore::Options &options) const
{
    return std::make_shared<Backup>(options);
}

QString OnlineLogController::summaryBackupType(const QString &backupType) const
{
    return QString::number(getOperationType(backupType));
}

QString OnlineLogController::proxyRefusalLine() const
{
    return QStringLiteral("Proxy Failure:Send data to dashboard failed");
}

} // namespace app
