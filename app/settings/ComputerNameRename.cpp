#include "app/settings/ComputerNameRename.h"

#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

#include <QSysInfo>

ComputerNameRename::ComputerNameRename(QObject *parent) : VornOperation(parent)
{
    setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    setProxyObjectWithSettingsFile(StandardPath::standardize(ZPLocalizedString(QStringLiteral("ProxySetting"))));
}

QString ComputerNameRename::systemText()
{
    return QStringLiteral("Linux ") + QSysInfo::kernelVersion();
}

bool ComputerNameRename::isNetworkFailure(const QString &errorText)
{
    for (const char *phrase : {"Network is unreachable", "The request timed out", "Could not connect to the server"})
        if (errorText.contains(QLatin1String(phrase)))
            return true;
    return false;
}

bool ComputerNameRename::run(int type, const QVariantMap &details, QString *error)
{
    setRunningState(true);
    if (runEngineArguments(buildEngineArguments(type, details), 0, QString(), false, error))
        return true;
    setRunningState(false);
    return false;
}

bool ComputerNameRename::start(const QString &nickname, const QString &deviceId, QString *error)
{
    mAnsweredDeviceId.clear();
    return run(1,
               {{QStringLiteral("deviceid"), deviceId},
                {QStringLiteral("nickname"), nickname},
                {QStringLiteral("version"), systemText()}},
               error);
}

bool ComputerNameRename::startRegistration(const QString &nickname, QString *error)
{
    mAnsweredDeviceId.clear();
    return run(11, {{QStringLiteral("nickname"), nickname}, {QStringLiteral("version"), systemText()}}, error);
}

bool ComputerNameRename::startAdoption(const QString &deviceId, const QString &nickname, QString *error)
{
    mAnsweredDeviceId = deviceId;
    return run(12,
               {{QStringLiteral("deviceid"), deviceId},
                {QStringLiteral("nickname"), nickname},
                {QStringLiteral("version"), systemText()}},
               error);
}

void ComputerNameRename::engineRunFinished(const QString &outText, const QString &errorText)
{
    setRunningState(false);
    Result result = Result::NoAnswer;
    if (!errorText.isEmpty())
        result = isNetworkFailure(errorText) ? Result::NetworkFailure : Result::OtherFailure;
    else if (!outText.trimmed().isEmpty())
        result = Result::Renamed;
    if (result == Result::Renamed) {
        ZPSYNCParserDictionaryData record;
        for (const QString &line : lines(outText)) {
            if (!parseRecord(line, record, 5))
                continue;
            const QString id = record.dataDictionary().value(QStringLiteral("device_id")).toString();
            if (!id.isEmpty())
                mAnsweredDeviceId = id;
        }
    }
    if (mFinished)
        mFinished(result, errorText);
}
