#include "shell/SystemIdleInstall.h"

#include "platform/SystemIdleNotifier.h"
#include "scheduler/SystemIdleState.h"
#include "shell/CoreOperations.h"
#include "shell/ZazivurAvevezController.h"
#include "utility/ZPUtilityBase.h"

#include <QPointer>

#include <memory>

void installSystemIdleNotifier(ZazivurAvevezController &controller)
{
    QPointer<ZazivurAvevezController> owner(&controller);
    auto state = std::make_shared<SystemIdleState>(SystemIdleState::Settings{
        [] { return ZPUtilityBase::currentConsoleUserName(); },
        [owner] {
            if (owner)
                updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation(*owner);
        }});
    auto *notifier = new SystemIdleNotifier(60, &controller);
    notifier->setBeginsIdling([state] { state->timerBeginsIdling(); });
    notifier->setFinishedIdling([state] { state->timerFinishedIdling(); });
    notifier->start();
}
