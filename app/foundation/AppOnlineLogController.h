#pragma once

#include "common/foundation/OnlineLogControllerCore.h"

namespace app {

// The windowed application's session-log controller (OnlineLogControllerCore): always one
// session log per run, no continuous-protection day log and no retry store; the upload takes the
// storage port of the signed-in account and the summary names its backup type by the operation.
class AppOnlineLogController : public OnlineLogControllerCore {
public:
    static AppOnlineLogController *SharedOnlineLogController();
    ~AppOnlineLogController() override;

    // Ready for an operation a view starts (delete, put back): started now with `status`, no
    // session file yet, uploads from the profile's "SessionUpload/Int" folder.
    void startViewOperation(const QString &status);

protected:
    AppOnlineLogController();

    QString uploadPort() const override;
    std::shared_ptr<BackupCore> makeUploader(const BackupCore::Options &options) const override;
    QString summaryBackupType(const QString &backupType) const override;
    QString proxyRefusalLine() const override;
};

} // namespace app
