#include "shell/SizeTriggerShellServices.h"

#include "account/ZPUtility.h"
#include "foundation/ProfileFiles.h"
#include "platform/PropertyList.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"
#include "shell/BackupSetSizeTrigger.h"
#include "shell/ZazivurAvevezController.h"

#include <QDir>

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
    trigger->reStartSizeCalacualtion(false);
    trigger->reStartSizeCalacualtion(true);
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    callbacks.checkForStopTransfer = [trigger] { trigger->checkForStopTransfer(); };
    controller.setTimerCallbacks(callbacks);
}
