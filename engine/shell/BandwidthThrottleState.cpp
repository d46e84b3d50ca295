#include "shell/BandwidthThrottleState.h"

#include "account/User.h"
#include "driver/DriverState.h"
#include "foundation/ProfileFiles.h"
#include "foundation/ProfileThrottleFiles.h"
#include "legacy/LegacyTransferDriver.h"
#include "logging/ZPBackupProgressLogger.h"
#include "logging/ZPLoggerSupport.h"
#include "platform/PathComponent.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"
#include "shell/FilePathAPIs.h"
#include "shell/LegacyJobHooks.h"
#include "shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

constexpr int kThrottleFileCode = 39;
constexpr int kScheduleBackupFolderCode = 73;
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
    mCutoffStop = [this] {
        if (const auto driver = mController.messageHandlers().legacyDriver)
            driver->stopBackupDueToCutoff();
        else
            trace(QStringLiteral("No transfer driver to stop the job at its cut-off time"));
    };
}

QVariantMap BandwidthThrottleState::bandwidthSettings(bool *found) const
{
    const QVariant root = PropertyList::read(mController.applicationFilePathDaemonPreference());
    if (found)
        *found = root.typeId() == QMetaType::QVariantMap;
    const QVariantMap top = root.toMap();
    const QVariant entry = top.value(mController.gQuarvelUserName());
    return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : top;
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
    const QString account = mController.gQuarvelUserName();
    if (!isOnePathComponent(account))
        return {};
    // The storage engines run as the profile's user and read the profile's own throttle files.
    if (mController.mIsVornUser())
        return ProfileThrottleFiles::paths(jobProfile(), account).first;
    return pathForApplicationFile(mController, kThrottleFileCode);
}

std::optional<QString> BandwidthThrottleState::readValue(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    if (mController.mIsVornUser())
        return ProfileThrottleFiles::read(jobProfile(), mController.gQuarvelUserName());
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
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("Progress")},
                              {QStringLiteral("data"), QVariantList{key, value}},
                              {QStringLiteral("operation"), mController.ScheduleOpType()},
                              {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                              {QStringLiteral("UserName"), mController.CurrentSchedulerUser()}};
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

bool BandwidthThrottleState::writeValue(const QString &path, const QString &value, bool withCopy)
{
    if (mController.mIsVornUser())
        return ProfileThrottleFiles::write(jobProfile(), mController.gQuarvelUserName(), value);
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
        if (mController.isPause())
            return;
        const QString path = throttleFilePath();
        if (path.isEmpty()) {
            trace(QStringLiteral("No throttle file for the account %1").arg(mController.gQuarvelUserName()));
            return;
        }
        const QString folder = pathForApplicationFile(mController, kScheduleBackupFolderCode);
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        const QVariantMap settings = bandwidthSettings();
        const QString key = keyInForce(settings);
        mController.setMCurrentBandWidthKey(key);
        setToolTip(settings.value(kEnableKey).toBool());
        const QString value = valueText(settings, key);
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

void BandwidthThrottleState::updateBandwidthThrottleInfo()
{
    try {
        if (mController.isRestore())
            return;
        if (mController.isPause()) {
            cutoffCheck();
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
        const std::optional<QString> current = readValue(path);
        if (!current)
            return;
        const QString key = keyInForce(settings);
        const QString value = valueText(settings, key);
        if (current == value && key == mController.mCurrentBandWidthKey())
            return;
        // Both kinds of account take the key in force, so the message names the value it carries
        // and goes out once per change.
        mController.setMCurrentBandWidthKey(key);
        setToolTip(enabled);
        sendChange(key, value);
        showValue(value.toInt());
        if (mController.mIsVornUser())
            writeValue(path, value, true);
        else if (!mController.gQuarvelUserName().isEmpty())
            writeValue(path, value, false);
    } catch (const std::exception &exception) {
        trace(QStringLiteral("UpdateBandwidthThrottle  Exception rasied%1").arg(QString::fromUtf8(exception.what())));
    }
}

void BandwidthThrottleState::cutoffCheck()
{
    QString profile;
    if (mController.gCurrentSchedule()) {
        if (const auto hooks = mController.legacyJobHooks())
            profile = hooks->currentScheduleProfileName();
    }
    if (profile.isEmpty())
        profile = mController.currentUserName();
    const QString configured = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("NotificationDetailsRootFilePath")), profile);
    const QString path = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(configured, {mController.gQuarvelUserName()}));
    const QVariantMap details = ProfileFiles::readDictionary(path, profile);

    const bool local = mController.mIsLocalBackup();
    mController.setMEnableCutoffFlag(
        details.value(local ? QStringLiteral("LocalEnableCutoffTimeKey") : QStringLiteral("EnableCutoffTimeKey"))
            .toBool());
    if (!mController.mEnableCutoffFlag())
        return;
    const QDateTime cutOff =
        details.value(local ? QStringLiteral("LocalCutoffTimeKey") : QStringLiteral("CutoffTimeKey")).toDateTime();
    mController.setCutOffTime(cutOff);
    if (!mController.mIsBackupRunning() || !cutOff.isValid())
        return;
    const QTime at = cutOff.toLocalTime().time();
    const QTime now = mNow().toLocalTime().time();
    if (at.hour() != now.hour() || at.minute() != now.minute() || at.second() - now.second() > 30)
        return;
    trace(QStringLiteral("<<<< In Update Bandwidth throttle INFO  >>>"));
    mController.setMIsCutoffBackup(true);
    mController.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("SetResumeState")},
                                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QString()}}}},
                                     8, QString());
    if (mCutoffStop)
        mCutoffStop();
}

void BandwidthThrottleState::storeSetting(const QString &key, const QVariant &value)
{
    const QString path = mController.applicationFilePathDaemonPreference();
    QVariantMap top = PropertyList::read(path).toMap();
    const QString account = mController.gQuarvelUserName();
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
    if (!mController.gQuarvelUserName().isEmpty())
        bandwidthThrottingValueWriteToFile();
}

void BandwidthThrottleState::getSliderValue(int value)
{
    mSlider = value;
    mValueField = value;
    storeSetting(mCheckbox ? kIdleKey : kThrottleKey, value);
}
