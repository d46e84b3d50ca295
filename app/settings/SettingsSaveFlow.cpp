#include "app/settings/SettingsSaveFlow.h"

#include "common/platform/ZPLocalizedString.h"
#include "app/views/QVAlertPresenter.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
QVariantMap frame(const QString &type, const QVariantMap &data)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}
} // namespace

SettingsSaveFlow::SettingsSaveFlow(GeneralSettingsStore store, Context context, Hooks hooks)
    : mStore(std::move(store)), mContext(std::move(context)), mHooks(std::move(hooks))
{
}

void SettingsSaveFlow::sendDedupStateChnagesMessage(bool deduplication)
{
    const QString device = mHooks.deviceId ? mHooks.deviceId() : QString();
    if (device.isNull())
        return;
    const QVariantMap data{{QStringLiteral("Profile"), mContext.profile},
                           {QStringLiteral("UserName"), mContext.account},
                           {QStringLiteral("Deduplication"), deduplication},
                           {QStringLiteral("DeviceId"), device}};
    if (mHooks.trace)
        mHooks.trace(
            QStringLiteral("--- Sending Deduplication message from Quarvel to Daemon  Dict : %1  ----")
                .arg(QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact))));
    mHooks.send(frame(QStringLiteral("DeduplicationState"), data));
}

void SettingsSaveFlow::updateVornCDPTimerDetails()
{
    mHooks.send(frame(QStringLiteral("CDPTimer"), {{QStringLiteral("profileName"), mContext.profile},
                                                   {QStringLiteral("userName"), mContext.account}}));
}

void SettingsSaveFlow::sendRemoteManage(const QString &channel)
{
    mHooks.send(frame(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), mContext.profile},
                                                       {QStringLiteral("UserName"), mContext.account},
                                                       {QStringLiteral("ChannelType"), channel}}));
}

// False when the user chose to keep the running backup: the whole save is abandoned.
bool SettingsSaveFlow::saveDeduplication(bool optimizeCpu)
{
    const GeneralSettingsStore::Deduplication stored = mStore.deduplication();
    if (!stored.exists || !mContext.optimizeCpuVisible)
        return true;
    const bool deduplication = !optimizeCpu;
    if (deduplication == stored.deduplicationEnabled) {
        if (!stored.optimizeCpuStored)
            mStore.saveOptimizeCpuOnly(optimizeCpu);
        return true;
    }
    QVAlertRequest request;
    request.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    if (mContext.backupRunning && !mContext.continuousProtectionOfDedupRunning) {
        request.message = QStringLiteral("Backup is in progress. Click on 'Yes' if you wish to restart the "
                                         "ongoing backup. Click 'No' otherwise.");
        request.defaultButton = QStringLiteral("Yes");
        request.alternateButton = QStringLiteral("No");
        request.harmless = QVAlertButton::Alternate;
        if (mHooks.alerts && mHooks.alerts->present(request) != 1)
            return false;
    } else {
        request.message = QStringLiteral("Your online backup set will be scanned and the files in the backup "
                                         "set will be updated for the backup.");
        request.defaultButton = QStringLiteral("OK");
        if (mHooks.alerts)
            mHooks.alerts->present(request);
    }
    mStore.saveDeduplication(optimizeCpu);
    sendDedupStateChnagesMessage(deduplication);
    return true;
}

SettingsSaveFlow::Outcome SettingsSaveFlow::savePreferences(const Form &form, const QDateTime &now)
{
    if (!saveDeduplication(form.optimizeCpu))
        return Outcome::Abandoned;
    if (mContext.vornUser && mStore.saveContinuousProtection(form.continuousProtection))
        updateVornCDPTimerDetails();
    if (mContext.dedupAccount && form.verifySchedule)
        mStore.saveVerifySchedule(*form.verifySchedule, now);
    mStore.save(form.values);
    if (mContext.vornUser && form.cleanup) {
        mStore.saveCleanup(*form.cleanup);
        if (mHooks.setTotalPercentage)
            mHooks.setTotalPercentage(mStore.cleanup().totalPercentage);
    }
    if (mHooks.saveTimeMachine)
        mHooks.saveTimeMachine();
    sendRemoteManage(QStringLiteral("archivecleanup"));
    if (mHooks.trace)
        mHooks.trace(
            QStringLiteral("------ SavePreferences  Writing deduplication value indefault --------"));
    if (!mContext.dedupServer && mHooks.storeComputerName)
        mHooks.storeComputerName();
    if (mHooks.post)
        mHooks.post(ZPLocalizedString(QStringLiteral("ReloadPreferences")));
    if (mHooks.saveBandwidth)
        mHooks.saveBandwidth();
    if (mHooks.saveExclusions)
        mHooks.saveExclusions();
    if (!form.saveButtonOn)
        sendRemoteManage(QStringLiteral("Settings"));
    return Outcome::Saved;
}

SettingsSaveFlow::Outcome SettingsSaveFlow::saveSettings(const Form &form, const QDateTime &now)
{
    const Outcome outcome = savePreferences(form, now);
    sendRemoteManage(QStringLiteral("Settings"));
    return outcome;
}
