#include "monitor/shell/VurivevAzoveriController.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/status/MonitorIconPainter.h"
#include "monitor/status/MonitorStatusItem.h"
#include "monitor/status/MenuIconAnimation.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}
} // namespace

bool VurivevAzoveriController::isMonochrome() const
{
    const QVariantMap settings =
        PropertyList::readDictionary(StandardPath::standardize(key("AppDefaultSettings")));
    return settings.value(quarvelUsername()).toMap().value(QStringLiteral("MonochromeMenuIcon")).toBool();
}

QString VurivevAzoveriController::monochromeName(const QString &base) const
{
    // The panel's look decides; the dark form falls back to the plain one when it has no image.
    const QString configured = ZPLocalizedString(base);
    if (!mIsDarkModeEnabled)
        return configured;
    const QString dark = ZPLocalizedString(base + QStringLiteral("_alt"));
    return MonitorIconPainter::isKnown(dark) ? dark : configured;
}

bool VurivevAzoveriController::isPaused() const
{
    // As the menu paused it or the engine told ("SetPauseState", "SetResumeState"): the engine's
    // pause file lies in the account's root-only folder, which this user cannot read.
    return mIsSchedulePaused && !mOptions.scheduler->currentscheduleuser().isEmpty();
}

bool VurivevAzoveriController::isSyncOnForAccount() const
{
    const QVariantMap state =
        PropertyList::readDictionary(StandardPath::standardize(key("SyncStateFilePath")));
    return !quarvelUsername().isEmpty() && state.value(quarvelUsername().toLower()).toBool();
}

QVariantMap VurivevAzoveriController::loggedSyncDetails() const
{
    return PropertyList::readDictionary(StandardPath::standardize(
        StringFormat::format(key("LoggedSyncDetailsUserPath"), {quarvelUsername()})));
}

bool VurivevAzoveriController::isSyncAnimating() const
{
    return (mColourAnimation && mColourAnimation->isAnimating()) ||
           (mMonochromeAnimation && mMonochromeAnimation->isAnimating());
}

bool VurivevAzoveriController::isNormalIconShowing() const
{
    const QString image = mOptions.statusItem->image();
    return image == key("ApplicationIcon") || image == monochromeName(QStringLiteral("BlackAndWhiteAppIcon"));
}

void VurivevAzoveriController::setStatusMenuIconForState(int state)
{
    // Always on the main thread, in the order asked.
    QMetaObject::invokeMethod(
        this, [this, state] { applyIconState(state); }, Qt::QueuedConnection);
}

void VurivevAzoveriController::applyNormalIcon()
{
    const bool mono = isMonochrome();
    mOptions.statusItem->setImage(mono ? monochromeName(QStringLiteral("BlackAndWhiteAppIcon"))
                                       : key("ApplicationIcon"));
    mOptions.statusItem->setAlternateImage(mono ? key("BlackAndWhiteClickedMenuAppIcon")
                                                : key("ApplicationAlternateIcon"));
}

void VurivevAzoveriController::applyIconState(int state)
{
    const bool mono = isMonochrome();
    switch (state) {
    case 1:
        return;
    case 2:
        if (isSyncOnForAccount())
            return;
        mOptions.statusItem->setImage(mono ? monochromeName(QStringLiteral("BlackAndWhitePauseMenuIcon"))
                                           : key("PauseMenuIcon"));
        return;
    case 3:
        mIsQuotaExceeded = true;
        if (mColourAnimation)
            mColourAnimation->stop();
        if (mMonochromeAnimation)
            mMonochromeAnimation->stop();
        mOptions.statusItem->setImage(mono ? monochromeName(QStringLiteral("BlackAndWhiteUpgradeMenuIcon"))
                                           : key("UpgradeMenuIcon"));
        return;
    case 4:
        applySyncActivity();
        return;
    case 5:
        if (mColourAnimation)
            mColourAnimation->stop();
        if (mMonochromeAnimation)
            mMonochromeAnimation->stop();
        applyNormalIcon();
        applySyncActivity();
        return;
    default:
        applyStateZero();
        return;
    }
}

namespace {
bool isNoActivityText(const QString &text, const QString &remembered)
{
    return text == QObject::tr("All files are up to date") || text.isEmpty() ||
           text == QObject::tr("Paused") || text.startsWith(QLatin1String("You have exceeded the")) ||
           text == QLatin1String("The account has been cancelled") ||
           (text == QLatin1String("No network connectivity") &&
            remembered == QLatin1String("All files are up to date"));
}
} // namespace

void VurivevAzoveriController::applyStateZero()
{
    const bool mono = isMonochrome();
    MenuIconAnimation *current = mono ? mMonochromeAnimation : mColourAnimation;
    if (!mSyncToolTip.isNull() && current && current->isAnimating() &&
        isNoActivityText(mSyncToolTip, mSyncPreviousToolTip)) {
        current->stop();
        if (!mono)
            mOptions.statusItem->setImage(key("ApplicationIcon"));
        else if (mIsQuotaExceeded)
            mOptions.statusItem->setImage(monochromeName(QStringLiteral("BlackAndWhiteAppIcon")));
    }
    if (!mIsSyncEnabled && current)
        current->stop();
    if (!isPaused()) {
        if (!current || !current->isAnimating())
            applyNormalIcon();
        return;
    }
    if (!isSyncOnForAccount())
        mOptions.statusItem->setImage(mono ? monochromeName(QStringLiteral("BlackAndWhitePauseMenuIcon"))
                                           : key("PauseMenuIcon"));
    mOptions.statusItem->setToolTip(tr("Your Scheduled job is paused."));
}

void VurivevAzoveriController::applySyncActivity()
{
    if (mSyncToolTip.isNull())
        return;
    const bool mono = isMonochrome();
    MenuIconAnimation *current = mono ? mMonochromeAnimation : mColourAnimation;
    const bool quiet = mSyncToolTip == tr("All files are up to date") || mSyncToolTip == tr("Paused") ||
                       mSyncToolTip.isEmpty() ||
                       mSyncToolTip == QLatin1String("The account has been cancelled") ||
                       mSyncToolTip == QLatin1String("No network connectivity") ||
                       mSyncToolTip.startsWith(QLatin1String("You have exceeded the allocated"));
    if (mIsSyncEnabled && !quiet) {
        if (isNormalIconShowing() && !isSyncAnimating() && !mIsQuotaExceeded && current)
            current->start();
        return;
    }
    if (mSyncToolTip == tr("All files are up to date") || mSyncToolTip == tr("Paused") ||
        mSyncToolTip.startsWith(QLatin1String("You have exceeded the allocated")))
        applyStateZero();
}

void VurivevAzoveriController::setStatusMenuToolTipWithMessage(const QString &backup, const QString &sync)
{
    if (thread() == QThread::currentThread()) {
        setMenuToolTipWithMessage(backup, sync);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, backup, sync] { setMenuToolTipWithMessage(backup, sync); }, Qt::QueuedConnection);
}

void VurivevAzoveriController::setMenuToolTipWithMessage(const QString &backup, const QString &sync)
{
    if (!backup.isNull())
        mBackupToolTip = backup;
    if (sync.isNull() || sync.size() < 2) {
        if (mSyncToolTip == tr("Paused") && mSyncPreviousToolTip.isNull() &&
            !loggedSyncDetails().value(QStringLiteral("Pause")).toBool())
            mSyncToolTip = QString();
    } else {
        const QVariantMap details = loggedSyncDetails();
        const bool paused = details.value(QStringLiteral("Pause")).toBool();
        if (paused || details.value(QStringLiteral("Re-initialize")).toBool()) {
            if (sync == tr("Paused")) {
                if (!paused && mSyncPreviousToolTip.isNull())
                    mSyncToolTip = QString();
            } else {
                mSyncPreviousToolTip = sync;
            }
        } else {
            if (sync == tr("Paused"))
                mSyncPreviousToolTip = mSyncToolTip;
            mSyncToolTip = sync;
            writeSyncStatusForScheduler(sync);
            emit neighbourRequested(QStringLiteral("displayDesktopNotfn"),
                                    QVariantMap{{QStringLiteral("SyncStatus"), sync},
                                                {QStringLiteral("ShouldForceHide"), QStringLiteral("YES")}});
        }
        setStatusMenuIconForState(4);
    }
    mOptions.statusItem->setToolTip(composeToolTip());
}

QString VurivevAzoveriController::composeToolTip()
{
    const QString fullName = key("ApplicationFullName");
    if (!mBackupToolTip.isNull() && !mSyncToolTip.isEmpty() && mIsSyncEnabled) {
        if (mIsSyncQuotaFull)
            return tr("Backup: %1\nSync: %2\nYou have exceeded the allocated quota limit. For further "
                      "syncing you have "
                      "to upgrade your account. Click the 'Upgrade Storage' menu item to upgrade your %3 "
                      "account")
                .arg(mBackupToolTip, mSyncToolTip, fullName);
        if (mBackupToolTip == fullName) {
            QString summary;
            if (schedulerStatus() == QLatin1String("0")) {
                summary = tr("You have disabled all your scheduled job(s)");
            } else {
                const QVariantMap next = mOptions.scheduler->getNextScheduleForUser(quarvelUsername());
                if (next.isEmpty())
                    summary = tr("You have no scheduled jobs");
                else if (next.value(QStringLiteral("status")).toInt() == 1)
                    summary = tr("Scheduled Backup is in progress.");
                else
                    summary = tr("Your next scheduled job will start on %1")
                                  .arg(next.value(QStringLiteral("scheduleTimeString")).toString());
            }
            return tr("Backup: %1\nSync: %2").arg(summary, mSyncToolTip);
        }
        if (mSyncToolTip == QLatin1String("The account has been cancelled")) {
            writeText(StandardPath::standardize(
                          StringFormat::format(key("CancelledAccountInfoPath"), {quarvelUsername()})),
                      QString(QLatin1String("")));
            return tr("%1 \nYour account has been cancelled").arg(fullName);
        }
        return tr("Backup: %1\nSync: %2").arg(mBackupToolTip, mSyncToolTip);
    }
    if (!mBackupToolTip.isNull())
        return mBackupToolTip;
    return mIsSyncEnabled ? mSyncToolTip : QString();
}

void VurivevAzoveriController::resetMonitorUI()
{
    setStatusMenuToolTipWithMessage(key("ApplicationFullName"), QString());
    setStatusMenuIconForState(0);
    if (mBlinkingTimer)
        mBlinkingTimer->stop();
    mIsQuotaExceeded = false;
}
