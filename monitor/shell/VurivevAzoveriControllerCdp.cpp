#include "monitor/shell/VurivevAzoveriController.h"

#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAction>
#include <QFileInfo>

// The continuous-protection item: its presence, its check mark and the confirmed switch.

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}
} // namespace

QString VurivevAzoveriController::cdpSettingsPath() const
{
    return StandardPath::standardize(StringFormat::format(key("CDPFilePath"), {mPreviouslyLoggedInUser}));
}

void VurivevAzoveriController::hideCDPForNonDedupUser()
{
    // The item stays in the menu, hidden, so its tag keeps finding it.
    const bool offered =
        !ZPUtilityBase::isDedupServer() && isVornUser(quarvelUsername()) && !mOptions.thinClient;
    itemWithTag(TagContinuousProtection)->setVisible(offered);
}

void VurivevAzoveriController::checkAndUpdateCDPState()
{
    if (mPreviouslyLoggedInUser.isEmpty())
        return;
    QAction *item = itemWithTag(TagContinuousProtection);
    const QString settings = cdpSettingsPath();
    if (QFileInfo::exists(settings)) {
        const QVariant read = PropertyList::read(settings);
        if (read.isValid())
            item->setChecked(read.toMap().value(QStringLiteral("Enabled")).toInt() != 0);
    }
    const QString lock =
        StandardPath::standardize(StringFormat::format(key("lockDetailsPath"), {mPreviouslyLoggedInUser}));
    if (QFileInfo::exists(lock))
        item->setEnabled(!PropertyList::readDictionary(lock).value(QStringLiteral("chk_cdp")).toBool());
}

void VurivevAzoveriController::ContinuousDataProtectionSelected()
{
    QAction *item = itemWithTag(TagContinuousProtection);
    const QString fullName = key("ApplicationFullName");
    if (User::sharedUser()->mAccountPlanType() == QLatin1String("MobileOnly")) {
        if (mOptions.alerts &&
            mOptions.alerts->ask(
                fullName,
                tr("Your current plan allows data backup only from mobiles. Upgrade your account "
                   "to backup unlimited computers and devices."),
                tr("Upgrade"), tr("Close"), MonitorAlerts::Harmless::Alternate) == 1)
            upgradeAccount();
        item->setChecked(false);
        return;
    }
    const bool on = item->isChecked();
    if (!on && QFileInfo::exists(StandardPath::standardize(key("MagicFile"))) && mOptions.alerts &&
        mOptions.alerts->ask(
            fullName,
            tr("THIS APPLICATION HAS BEEN CONFIGURED FOR INTERNAL SUPPORT USE.\nWould you like to "
               "enable CDP in this machine?"),
            tr("OK"), tr("Cancel"), MonitorAlerts::Harmless::Alternate) != 1) {
        item->setChecked(false);
        return;
    }
    if (mPreviouslyLoggedInUser.isEmpty()) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(ZPLocalizedString(StringFormat::format(
                tr("Login to the %@ application and enable Continuous backup feature."), {fullName})));
        return;
    }
    const QString text =
        on ? tr("On disabling this option, your files and folders will be backed up only at the next "
                "scheduled time.")
           : tr("On enabling this option, any changes made to the files and folders will be backed up in "
                "real "
                "time.\n\nNote : The Continuous Data Protection feature is designed to backup files in "
                "frequent "
                "intervals. It is not a replacement for the schedule backup operation - which backs up all "
                "the "
                "files in your Backup set and takes place even if you have enabled Continuous Data "
                "Protection.\n\nContinuous Data Protection will be skipped if immediate or scheduled backup "
                "is "
                "running and resume once the ongoing backup job is complete.\n\nWould you like to enable "
                "Continuous Data Protection?");
    // The confirmation window is a modal question with the window's Yes and No.
    if (mOptions.alerts && mOptions.alerts->ask(fullName, text, tr("Yes"), tr("No"), MonitorAlerts::Harmless::Alternate) == 1)
        onCDPYesButton();
    else
        onCDPNoButton();
}

void VurivevAzoveriController::onCDPYesButton()
{
    QAction *item = itemWithTag(TagContinuousProtection);
    const QString settings = cdpSettingsPath();
    QVariantMap stored = PropertyList::readDictionary(settings);
    const int before = stored.value(QStringLiteral("Enabled")).toInt();
    const bool now = !item->isChecked();
    item->setChecked(now);
    stored.insert(QStringLiteral("Enabled"), now ? QStringLiteral("1") : QStringLiteral("0"));
    stored.insert(QStringLiteral("Username"), mPreviouslyLoggedInUser);
    // Owner-writable only: the root engine acts on this file for the account.
    QString error;
    if (!PropertyList::write(settings, stored, PropertyList::Format::Xml, &error, 0644))
        trace(QStringLiteral("Continuous protection settings not written: %1").arg(error));
    onCDPNoButton();
    if (int(now) != before)
        updateVornCDPTimerDetails();
    sendData(
        {{QStringLiteral("type"), QStringLiteral("RemoteManage")},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), mLoggedInProfile},
                                              {QStringLiteral("ChannelType"), QStringLiteral("Settings")}}}});
    postDistributed(key("LoadPreferences"));
}

void VurivevAzoveriController::onCDPNoButton()
{
    // The confirmation is modal and already closed; nothing changes.
}

void VurivevAzoveriController::updateVornCDPTimerDetails()
{
    sendData({{QStringLiteral("type"), QStringLiteral("CDPTimer")},
              {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), mLoggedInProfile},
                                                   {QStringLiteral("userName"), mPreviouslyLoggedInUser}}}});
}
