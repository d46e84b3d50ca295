#include "utility/ZPUtility.h"

#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"

#include <atomic>

namespace {
std::atomic<int> gUserType{0};
std::atomic<int> gTabViewPlanType{0};
} // namespace

void ZPUtility::setUserTypeWithDedupState(bool dedup)
{
    gUserType = dedup ? 2 : 0;
}

int ZPUtility::userType()
{
    return gUserType;
}

bool ZPUtility::isDedupServer()
{
    return gUserType == 2;
}

bool ZPUtility::isDedupUser()
{
    return gUserType != 0;
}

void ZPUtility::setTabViewPlanType(int planType)
{
    gTabViewPlanType = planType;
}

int ZPUtility::getTabViewPlanType()
{
    return gTabViewPlanType;
}

bool ZPUtility::shouldRetainLogs()
{
    const QVariantMap settings = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("RetainDetailsFile"))));
    const QVariant value = settings.value(QStringLiteral("ShouldRetainLogs"));
    return value.metaType().id() == QMetaType::QString && value.toString() == QLatin1String("1");
}
