#include "engine/shell/SizeTriggerShellServices.h"

#include "common/account/ZPUtility.h"
#include "engine/enumeration/ZPSizeCalculationDelegate.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/shell/BackupSetSizeTrigger.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QThreadPool>

void installSizeTrigger(ZazivurAvevezController &controller)
{
    BackupSetSizeTrigger::Services services;
    services.consoleUser = [] { return ZPUtility::currentConsoleUserName(); };
    services.accountOfProfile = [](const QString &profile) {
        const QString path = QDir::cleanPath(SystemLocations::expandTildeForProfile(
            ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile));
        const QVariantMap details = ProfileFiles::readDictionary(path, profile);
        const QString account = details.value(QStringLiteral("QuarvelUsername")).toString();
        return account.isEmpty() ? details.value(QStringLiteral("Username")).toString() : account;
    };
    const auto trigger = std::make_shared<BackupSetSizeTrigger>(std::move(services));
    BackupSetSizeTrigger::setInstalled(trigger);
    // New sizes go to the console of the profile's session.
    for (const bool local : {false, true})
        trigger->delegate(local).setFinished([](bool isLocal, const QString &user, const QString &profile,
                                                bool shouldUpdateStore) {
            QThreadPool::globalInstance()->start([isLocal, user, profile, shouldUpdateStore] {
                ConsoleAccountStatus::updateBackupSetSizeDetails(!isLocal, user, profile, shouldUpdateStore);
            });
        });
    trigger->reStartSizeCalacualtion(false);
    trigger->reStartSizeCalacualtion(true);
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    callbacks.checkForStopTransfer = [trigger] { trigger->checkForStopTransfer(); };
    controller.setTimerCallbacks(callbacks);
}
