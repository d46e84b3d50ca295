#include "app/shell/QVAccountDevices.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

namespace {
constexpr int kDeviceListOperation = 0;
constexpr int kElementColumns = 5;
} // namespace

QVAccountDevices::QVAccountDevices(QObject *parent) : VornOperation(parent) {}

void QVAccountDevices::start(const QString &proxySettingsFile, Done done)
{
    mDone = std::move(done);
    setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    setProxyObjectWithSettingsFile(proxySettingsFile);
    setRunningState(true);
    QString error;
    if (!startEngineRun(kDeviceListOperation, {}, 0, QString(), &error))
        engineRunFinished(QString(), error.isEmpty() ? QStringLiteral("not started") : error);
}

QVariantList QVAccountDevices::devicesOf(const QString &outText, const QString &errorText)
{
    if (!errorText.isEmpty()) {
        trace(QStringLiteral("The account's device list failed: %1").arg(errorText));
        return {};
    }
    QVariantList devices;
    ZPSYNCParserDictionaryData record;
    for (const QString &line : lines(outText)) {
        if (!parseRecord(line, record, kElementColumns))
            continue;
        const QVariantMap fields = record.dataDictionary();
        const QString id = fields.value(QStringLiteral("device_id")).toString();
        if (!id.isEmpty())
            devices.append(QVariant(QVariantList{id, fields.value(QStringLiteral("nick_name")).toString()}));
    }
    return devices;
}

void QVAccountDevices::engineRunFinished(const QString &outText, const QString &errorText)
{
    setRunningState(false);
    const QVariantList devices = devicesOf(outText, errorText);
    if (Done done = std::exchange(mDone, {}))
        done(devices, errorText);
}
