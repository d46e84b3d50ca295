#include "foundation/OnlineLogController.h"

#include "foundation/Backup.h"
#include "account/ZPUtility.h"

namespace app {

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

QString OnlineLogController::uploadPort() const
{
    return ZPUtility::getVornSrvPort();
}

std::shared_ptr<BackupCore>
OnlineLogController::makeUploader(const QString &executable, const QString &userName, const QString &password,
                                  const QString &port, const QString &serverIP, const QString &errorFile,
                                  const QString &tree, const QString &serverPath, bool isVornUser,
                                  bool isDefaultKey, const QString &privateKey) const
{
    return std::make_shared<Backup>(executable, userName, password, port, serverIP, errorFile, tree,
                                    serverPath, false, isVornUser, isDefaultKey, privateKey, 0);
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
