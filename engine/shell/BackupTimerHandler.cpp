#include "engine/shell/BackupTimerHandler.h"

#include "engine/foundation/StartBackupTimerRecord.h"
#include "engine/foundation/UserDS.h"

void BackupTimerHandler::initiateBackupTimer(const QVariantMap &details)
{
    const QString profile = details.value(QStringLiteral("profileName")).toString();
    const QString user = details.value(QStringLiteral("userName")).toString();
    UserDS *registry = UserDS::userDsObject();
    if (profile.isEmpty() || user.isEmpty() || !registry->isDedupServerForUserName(user))
        return;
    const bool isCDP = details.value(QStringLiteral("isCDP")).toBool();
    auto record = std::dynamic_pointer_cast<StartBackupTimerRecord>(registry->GetTimerDataForProfileName(profile));
    if (!record || record->username() != user) {
        // A record of another account goes, its timer with it.
        registry->RemoveTimerDataForProfile(profile);
        record = std::dynamic_pointer_cast<StartBackupTimerRecord>(registry->createTimerDataWithDetailsAndAdd(details));
    }
    if (record)
        record->initiateBackupTimer(isCDP);
}
