#include "engine/shell/BandwidthThrottleState.h"

#include "common/account/User.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/legacy/LegacyTransferDriver.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelBandwidthThrottleSettings.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

constexpr int kThrottleFileCode = EngineFile::SchedulerBandwidthThrottleFilePath;
constexpr int kScheduleBackupFolderCode = EngineFile::ScheduleBackupFolderPath;
const QString kCopyName = QStringLiteral("QVThrottleB.txt");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString fileText(const QString &path)
{
    QFile file(path);
    if (SafeFile::isSymbolicLink(path) || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64));
}

QString valueText(const QVariantMap &settings, const QString &key)
{
    return QString::number(settings.value(key).toLongLong());
}

} // namespace

BandwidthThrottleState::BandwidthThrottleState(ZazivurAvevezController &controller)
    : mController(controller), mNow([] { return QDateTime::currentDateTime(); })
{
}

BandwidthThrottleState::Job BandwidthThrottleState::job() const
{
    Job job;
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        job.account = state.gQuarvelUserName;
        job.paused = state.isPause;
        job.restore = state.isRestore;
        job.running = state.mIsBackupRunning;
        job.local = state.mIsLocalBackup;
        job.vorn = state.mIsVornUser;
        job.currentKey = state.mCurrentBandWidthKey;
    }
    // Without a job the settings are those of the account signed in.
    if (job.account.isEmpty())
        job.account = mController.gQuarvelUserName();
    return job;
}

void BandwidthThrottleState::setCurrentKey(const QString &key)
{
    DriverState &state = mController.driverState();
    std::lock_guard lock(state.lock());
    state.mCurrentBandWidthKey = key;
}

QVariantMap BandwidthThrottleState::bandwidthSettings(bool *found) const
{
    // A driver job's settings are read as its engines' were at its start: the profile's own
    // entry for the account first, then the engine's preferences.
    if (const auto [account, profile] = driverJob(); !account.isEmpty()) {
        const QVariantMap settings = QuarvelBandwidthThrottleSettings::settings(account, profile);
        if (found)
            *found = !settings.isEmpty();
        return settings;
    }
    const QVariant root = PropertyList::read(mController.applicationFilePathDaemonPreference());
    if (found)
        *found = root.typeId() == QMetaType::QVariantMap;
    const QVariantMap top = root.toMap();
    const QVariant entry = top.value(job().account);
    return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : top;
}

std::pair<QString, QString> BandwidthThrottleState::driverJob() const
{
    QString account;
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        account = state.gQuarvelUserName;
    }
    const QString profile = jobProfile();
    if (account.isEmpty() || profile.isEmpty())
        return {};
    return {account, profile};
}

QString BandwidthThrottleState::valueInForce(const QVariantMap &settings, const QString &key) const
{
    // A driver job's engines start unthrottled without a value, as its throttle files say.
    if (!settings.contains(key) && !driverJob().first.isEmpty())
        return QStringLiteral("100");
    return valueText(settings, key);
}

QString BandwidthThrottleState::keyInForce(const QVariantMap &settings) const
{
    if (!settings.value(kEnableKey).toBool())
        return kThrottleKey;
    return mController.mIsSystemInIdleState() ? kIdleKey : kAutoPauseKey;
}

QString BandwidthThrottleState::jobProfile() const
{
    DriverState &state = mController.driverState();
    std::lock_guard lock(state.lock());
    return state.currentDaemonOperationProfile;
}

QString BandwidthThrottleState::throttleFilePath() const
{
    // The account's name makes a folder name of the path: nothing else may reach there.
    const Job current = job();
    const QString account = current.account;
    if (!isOnePathComponent(account))
        return {};
    // The storage engines run as the profile's user and read the profile's own throttle files.
    if (current.vorn)
        return ProfileThrottleFiles::paths(jobProfile(), account).first;
    return pathForApplicationFile(mController, kThrottleFileCode);
}

std::optional<QString> BandwidthThrottleState::readValue(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    if (const Job current = job(); current.vorn)
        return ProfileThrottleFiles::read(jobProfile(), current.account);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return fileText(path);
}

BandwidthThrottleState::Controls BandwidthThrottleState::controls() const
{
    return {mCheckbox, mValueField, mSlider, mHintHidden, mToolTipEnabled};
}

void BandwidthThrottleState::sendChange(const QString &key, const QString &value)
{
    QString operation, user;
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        operation = state.ScheduleOpType;
        user = state.CurrentSchedulerUser;
    }
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("Progress")},
                              {QStringLiteral("data"), QVariantList{key, value}},
                              {QStringLiteral("operation"), operation},
                              {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                              {QStringLiteral("UserName"), user}};
    mController.sendDataTagToProfileForUser(message, kChangeTag, QString(), User::sharedUser()->UserName());
    mController.sendDataTagToProfile(message, kChangeTag, QString());
}

void BandwidthThrottleState::showValue(int value)
{
    mController.setMBandwidthThrottingValue(QStringLiteral("%1 %").arg(value));
    mSlider = value;
}

void BandwidthThrottleState::setToolTip(bool enabled)
{
    mToolTipEnabled = enabled;
}

void BandwidthThrottleState::showSettings(bool enabled, int value)
{
    mCheckbox = enabled;
    mValueField = value;
    mSlider = value;
    mHintHidden = !enabled;
}

bool BandwidthThrottleState::writeValue(const QString &path, const QString &value, bool withCopy)
{
    if (const Job current = job(); current.vorn)
        return ProfileThrottleFiles::write(jobProfile(), current.account, value);
    const QByteArray bytes = value.toUtf8();
    QString error;
    bool written = SafeFile::replace(path, bytes, 0644, &error);
    if (withCopy)
        written = SafeFile::replace(QFileInfo(path).path() + QLatin1Char('/') + kCopyName, bytes, 0644, &error) &&
                  written;
    if (!written)
        trace(QStringLiteral("The throttle file %1 is not written: %2").arg(path, error));
    return written;
}

void BandwidthThrottleState::bandwidthThrottingValueWriteToFile()
{
    try {
        const Job current = job();
        if (current.paused)
            return;
        const QString path = throttleFilePath();
        if (path.isEmpty()) {
            trace(QStringLiteral("No throttle file for the account %1").arg(current.account));
            return;
        }
        const QString folder = pathForApplicationFile(mController, kScheduleBackupFolderCode);
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        const QVariantMap settings = bandwidthSettings();
        const QString key = keyInForce(settings);
        setCurrentKey(key);
        setToolTip(settings.value(kEnableKey).toBool());
        const QString value = valueInForce(settings, key);
        if (readValue(path) == value)
            return;
        sendChange(key, value);
        showValue(value.toInt());
        writeValue(path, value, true);
    } catch (const std::exception &exception) {
        trace(QStringLiteral("BandwidthThrottingValueWriteToFile Exception rasied %1")
                  .arg(QString::fromUtf8(exception.what())));
    }
}

void BandwidthThrottleState::updateBandwidthThrottleInfo(const std::function<void()> &stopAtCutoff)
{
    try {
        const Job current = job();
        if (current.restore)
            return;
        if (current.paused) {
            cutoffCheck(stopAtCutoff);
            return;
        }
        bool found = false;
        const QVariantMap settings = bandwidthSettings(&found);
        if (!found)
            return;
        const bool enabled = settings.value(kEnableKey).toBool();
        const bool idle = mController.mIsSystemInIdleState();
        mCheckbox = enabled;
        mHintHidden = !(enabled && !idle);
        mValueField = settings.value(enabled && !idle ? kIdleKey : kThrottleKey).toInt();
        mSlider = mValueField;

        const QString path = throttleFilePath();
        // The re-evaluation never makes the file: the job's start does.
        const std::optional<QString> inFile = readValue(path);
        if (!inFile)
            return;
        const QString key = keyInForce(settings);
        const QString value = valueInForce(settings, key);
        if (inFile == value && key == job().currentKey)
            return;
        // Both kinds of account take the key in force, so the message names the value it carries
        // and goes out once per change.
        setCurrentKey(key);
        setToolTip(enabled);
        sendChange(key, value);
        showValue(value.toInt());
        if (job().vorn)
            writeValue(path, value, true);
        else if (!job().account.isEmpty())
            writeValue(path, value, false);
    } catch (const std::exception &exception) {
        trace(QStringLiteral("UpdateBandwidthThrottle  Exception rasied%1").arg(QString::fromUtf8(exception.what())));
    }
}

void BandwidthThrottleState::cutoffCheck(const std::function<void()> &stop)
{
    // The job's schedule item names the profile whose notification details hold its cut-off.
    QString profile;
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        if (state.gCurrentSchedule)
            profile = state.gCurrentSchedule->profileName();
    }
    if (profile.isEmpty())
        profile = driverJob().second;
    if (profile.isEmpty())
        profile = mController.currentUserName();
    const Job current = job();
    const QString configured = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("NotificationDetailsRootFilePath")), profile);
    const QString path =
        StandardPath::standardize(ZPLoggerSupport::stringWithFormat(configured, {current.account}));
    const QVariantMap details = ProfileFiles::readDictionary(path, profile);

    const bool local = current.local;
    const bool enabled =
        details.value(local ? QStringLiteral("LocalEnableCutoffTimeKey") : QStringLiteral("EnableCutoffTimeKey"))
            .toBool();
    const QDateTime cutOff =
        details.value(local ? QStringLiteral("LocalCutoffTimeKey") : QStringLiteral("CutoffTimeKey")).toDateTime();
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        state.mEnableCutoffFlag = enabled;
        if (enabled)
            state.cutOffTime = cutOff;
    }
    if (!enabled || !current.running || !cutOff.isValid())
        return;
    const QTime at = cutOff.toLocalTime().time();
    const QTime now = mNow().toLocalTime().time();
    if (at.hour() != now.hour() || at.minute() != now.minute() || at.second() - now.second() > 30)
        return;
    trace(QStringLiteral("<<<< In Update Bandwidth throttle INFO  >>>"));
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        state.mIsCutoffBackup = true;
    }
    mController.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("SetResumeState")},
                                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QString()}}}},
                                     8, QString());
    if (stop)
        stop();
}

void BandwidthThrottleState::storeSetting(const QString &key, const QVariant &value)
{
    const QString path = mController.applicationFilePathDaemonPreference();
    QVariantMap top = PropertyList::read(path).toMap();
    const QString account = job().account;
    // A file that keeps an entry per account keeps it, and the other accounts' entries stay.
    if (top.value(account).typeId() == QMetaType::QVariantMap) {
        QVariantMap entry = top.value(account).toMap();
        entry.insert(key, value);
        top.insert(account, entry);
    } else {
        top.insert(key, value);
    }
    QString error;
    if (!PropertyList::write(path, top, PropertyList::Format::Xml, &error, 0644))
        trace(QStringLiteral("The bandwidth settings are not written: %1").arg(error));
}

void BandwidthThrottleState::enableBandwidthThroutingCheckBox(bool checked)
{
    const QVariantMap settings = bandwidthSettings();
    const QString shown = checked ? kIdleKey : kThrottleKey;
    mCheckbox = checked;
    mValueField = settings.value(shown).toInt();
    mSlider = mValueField;
    if (!checked)
        mHintHidden = true;
    storeSetting(kEnableKey, checked);
    storeSetting(shown, mValueField);
    if (!job().account.isEmpty())
        bandwidthThrottingValueWriteToFile();
}

void BandwidthThrottleState::getSliderValue(int value)
{
    mSlider = value;
    mValueField = value;
    storeSetting(mCheckbox ? kIdleKey : kThrottleKey, value);
}
