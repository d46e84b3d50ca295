#include "utility/ZPUtilityBase.h"

#include "logging/ZPLoggerSupport.h"
#include "platform/MainBundle.h"
#include "platform/ZPLocalizedString.h"

#include <atomic>

namespace {
std::atomic<int> gUserType{0};
std::atomic<int> gTabViewPlanType{0};
} // namespace

void ZPUtilityBase::setUserTypeWithDedupState(bool dedup)
{
    gUserType = dedup ? 2 : 0;
}

int ZPUtilityBase::userType()
{
    return gUserType;
}

bool ZPUtilityBase::isDedupServer()
{
    return gUserType == 2;
}

bool ZPUtilityBase::isDedupUser()
{
    return gUserType != 0;
}

void ZPUtilityBase::setTabViewPlanType(int planType)
{
    gTabViewPlanType = planType;
}

int ZPUtilityBase::getTabViewPlanType()
{
    return gTabViewPlanType;
}

bool ZPUtilityBase::shouldRetainLogs()
{
    return ZPLoggerSupport::shouldRetainLogs();
}

void ZPUtilityBase::installDedupKeySwap()
{
    setZPLocalizedStringKeySwap([](const QString &key) {
        if (MainBundle::application() != MainBundle::Application::Engine && isDedupServer() &&
            key == QLatin1String("ExecuterPathVorn"))
            return QStringLiteral("ExecuterPathDedupVorn");
        return key;
    });
}
