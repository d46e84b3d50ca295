#include "engine/shell/SystemIdleInstall.h"

#include "common/platform/SystemIdleNotifier.h"
#include "engine/scheduler/SystemIdleState.h"
#include "common/utility/ZPUtilityBase.h"

#include <memory>

void installSystemIdleNotifier(QObject &owner, std::function<void()> refreshBandwidth)
{
    auto state = std::make_shared<SystemIdleState>(
        SystemIdleState::Settings{[] { return ZPUtilityBase::currentConsoleUserName(); }, std::move(refreshBandwidth)});
    auto *notifier = new SystemIdleNotifier(60, &owner);
    notifier->setBeginsIdling([state] { state->timerBeginsIdling(); });
    notifier->setFinishedIdling([state] { state->timerFinishedIdling(); });
    notifier->start();
}
