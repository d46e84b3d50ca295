#include "common/utility/ZPUtilityBase.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/MainBundle.h"
#include "common/platform/ZPLocalizedString.h"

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
    return userType() == 2;
}

bool ZPUtilityBase::isDedupUser()
{
    return userType() != 0;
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

const QMap<QString, QString> &ZPUtilityBase::operationTypeNumbers()
{
    static const QMap<QString, QString> table{
        {QStringLiteral("Backup"), QStringLiteral("1")},
        {QStringLiteral("Scheduled Backup"), QStringLiteral("2")},
        {QStringLiteral("Restore"), QStringLiteral("3")},
        {QStringLiteral("Search"), QStringLiteral("4")},
        {QStringLiteral("Delete"), QStringLiteral("5")},
        {QStringLiteral("Rename"), QStringLiteral("6")},
        {QStringLiteral("Continuous Backup"), QStringLiteral("7")},
        {QStringLiteral("Archive Cleanup"), QStringLiteral("8")},
        {QStringLiteral("PutBack"), QStringLiteral("9")},
        {QStringLiteral("Periodic Cleanup"), QStringLiteral("10")},
        {QStringLiteral("Local Backup"), QStringLiteral("13")},
        {QStringLiteral("Local Scheduled Backup"), QStringLiteral("14")},
        {QStringLiteral("Local Restore"), QStringLiteral("15")},
        {QStringLiteral("Local Delete"), QStringLiteral("16")},
    };
    return table;
}

QStringList ZPUtilityBase::languageOrderForCode(const QString &code)
{
    if (code == QLatin1String("fr"))
        return {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("de")};
    if (code == QLatin1String("de"))
        return {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")};
    if (code == QLatin1String("es"))
        return {QStringLiteral("es"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")};
    return {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es")};
}
