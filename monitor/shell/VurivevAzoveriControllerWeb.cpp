#include "monitor/shell/VurivevAzoveriController.h"

#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

// The per-account web-management switch: its state file, its markers and the engine's message.

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}
} // namespace

QString VurivevAzoveriController::webManagementStatePath(const QString &account) const
{
    // A Vorn account keeps it in the user's home; other accounts in the machine-wide twin (a
    // configured path of its own: the home path without its "~" would be "/.local/...").
    return StandardPath::standardize(
        key(isVornUser(account) ? "WebmanagementFilePath" : "WebmanagementMachineFilePath"));
}

void VurivevAzoveriController::writeWebManagementState(bool enabled, const QString &account)
{
    const QString path = webManagementStatePath(account);
    QVariantMap state = PropertyList::readDictionary(path);
    state.insert(account, enabled ? QStringLiteral("1") : QStringLiteral("0"));
    if (!PropertyList::write(path, state, PropertyList::Format::Xml, nullptr, 0644))
        trace(QStringLiteral("Web-management state not written for %1").arg(account));
}

QString VurivevAzoveriController::markerPath(const char *name) const
{
    const QString configured = key(name);
    // Without a configured path there is no marker to keep: never a file named after the key.
    return configured == QLatin1String(name) ? QString() : StandardPath::standardize(configured);
}

QString VurivevAzoveriController::keepAliveMarker() const
{
    return markerPath(isVornUser(mPreviouslyLoggedInUser) ? "KeepAlive" : "RsyncKeepAlive");
}

void VurivevAzoveriController::setKeepAlive(bool on)
{
    const QString marker = keepAliveMarker();
    if (marker.isEmpty())
        return;
    if (on)
        SafeFile::replace(marker, QByteArray(), 0644);
    else
        QFile::remove(marker);
}

QString VurivevAzoveriController::getLastLoggedInUser() const
{
    const QString signInFile = pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath);
    if (!QFileInfo::exists(signInFile))
        return QString();
    return PropertyList::readDictionary(signInFile).value(QStringLiteral("QuarvelUsername")).toString();
}

void VurivevAzoveriController::enableWebManagementForFirstTimeLoginforUser(const QString &account)
{
    const QString path = webManagementStatePath(account);
    QVariantMap state = PropertyList::readDictionary(path);
    if (state.contains(account))
        return;
    state.insert(account, QStringLiteral("1"));
    if (!PropertyList::write(path, state, PropertyList::Format::Xml, nullptr, 0644))
        trace(QStringLiteral("Web-management state not written for %1").arg(account));
}

QString VurivevAzoveriController::setWebManagementState()
{
    QAction *item = itemWithTag(TagWebAccess);
    const QString account = getLastLoggedInUser();
    if (account.isEmpty()) {
        item->setEnabled(false);
        for (const char *name : {"KeepAlive", "RsyncKeepAlive"}) {
            const QString marker = markerPath(name);
            if (!marker.isEmpty())
                QFile::remove(marker);
        }
        return QString();
    }
    if (User::sharedUser()->mAccountPlanType() == QLatin1String("MobileOnly")) {
        item->setText(tr("Enable Web Access"));
        const QString marker = markerPath("KeepAlive");
        if (!marker.isEmpty())
            QFile::remove(marker);
    } else {
        if (!isVornUser(mPreviouslyLoggedInUser))
            item->setText(tr("Remote Manage"));
        item->setEnabled(true);
    }
    enableWebManagementForFirstTimeLoginforUser(account);
    return account;
}

void VurivevAzoveriController::refreshWebManagement()
{
    const QString account = setWebManagementState();
    if (account.isEmpty()) {
        webManagementQuit(false);
    } else if (account != mPreviouslyLoggedInUser) {
        trace(QStringLiteral("The signed-in account changed from %1 to %2")
                  .arg(mPreviouslyLoggedInUser, account));
        mPreviouslyLoggedInUser = account;
        webManagementQuit(false);
    }
    checkWebmanagementState();
}

void VurivevAzoveriController::showWebAccessOff()
{
    QAction *item = itemWithTag(TagWebAccess);
    item->setChecked(false);
    if (isVornUser(mPreviouslyLoggedInUser))
        item->setText(tr("Enable Web Access"));
    setKeepAlive(false);
}

void VurivevAzoveriController::showWebAccessOn()
{
    QAction *item = itemWithTag(TagWebAccess);
    if (isVornUser(mPreviouslyLoggedInUser)) {
        item->setChecked(false);
        item->setText(tr("Disable Web Access"));
    } else {
        item->setChecked(true);
    }
    setKeepAlive(true);
}

void VurivevAzoveriController::SendEnableDisableMessageForRemoteManage(bool enabled)
{
    sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
              {QStringLiteral("data"),
               QVariantMap{{QStringLiteral("Profile"), mLoggedInProfile},
                           {QStringLiteral("UserName"), mPreviouslyLoggedInUser},
                           {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                           {QStringLiteral("remoteStatus"), enabled}}}});
}

void VurivevAzoveriController::webManagement()
{
    const QString fullName = key("ApplicationFullName");
    if (mPreviouslyLoggedInUser.isEmpty()) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(StringFormat::format(
                tr("Login to the %@ application and enable the Remote Manage feature."), {fullName}));
        return;
    }
    if (User::sharedUser()->mAccountPlanType() == QLatin1String("MobileOnly")) {
        if (mOptions.alerts &&
            mOptions.alerts->ask(
                fullName,
                tr("Your current plan allows data backup only from mobiles. Upgrade your account "
                   "to backup unlimited computers and devices."),
                tr("Upgrade"), tr("Close"), MonitorAlerts::Harmless::Alternate) == 1)
            upgradeAccount();
        showWebAccessOff();
        return;
    }
    QAction *item = itemWithTag(TagWebAccess);
    const bool enable = item->text() == tr("Enable Web Access") ||
                        (item->text() == tr("Remote Manage") && !item->isChecked());
    // Markers and the state file change before the message: the engine reads them on it.
    if (enable) {
        // The web-management application's state may refuse: the feature stays off and the engine
        // hears so.
        if (!webManagementQuit(true)) {
            showWebAccessOff();
            SendEnableDisableMessageForRemoteManage(false);
            return;
        }
        if (QFileInfo::exists(key("MagicFile")) && mOptions.alerts &&
            mOptions.alerts->ask(
                fullName,
                tr("THIS APPLICATION HAS BEEN CONFIGURED FOR INTERNAL SUPPORT USE.\nWould you like "
                   "to enable Remote Manage in this machine?"),
                key("OK"), key("Cancel"), MonitorAlerts::Harmless::Alternate) != 1) {
            showWebAccessOff();
            writeWebManagementState(false, mPreviouslyLoggedInUser);
            SendEnableDisableMessageForRemoteManage(false);
            return;
        }
        showWebAccessOn();
        writeWebManagementState(true, mPreviouslyLoggedInUser);
        SendEnableDisableMessageForRemoteManage(true);
        return;
    }
    // "No" is the default button and the Escape answer: only an explicit "Yes" disables.
    if (!mOptions.alerts ||
        mOptions.alerts->ask(
            fullName,
            tr("Remote Manage helps you manage your backup set, schedule backups and view backup "
               "logs via a web browser. Do you want to disable this feature?"),
            tr("No"), tr("Yes"), MonitorAlerts::Harmless::Default) != 0)
        return;
    webManagementQuit(false);
    showWebAccessOff();
    writeWebManagementState(false, mPreviouslyLoggedInUser);
    SendEnableDisableMessageForRemoteManage(false);
}

void VurivevAzoveriController::remoteStartStop(const QVariantMap &data)
{
    const bool disable = data.value(QStringLiteral("disable")).toBool();
    webManagementQuit(false);
    QAction *item = itemWithTag(TagWebAccess);
    item->setText(disable ? tr("Enable Web Access") : tr("Disable Web Access"));
    setKeepAlive(!disable);
    writeWebManagementState(!disable, mPreviouslyLoggedInUser);
}

bool VurivevAzoveriController::webManagementQuit(bool launch)
{
    const QString appState = StandardPath::standardize(key("WebmanagementFilePathTemp"));
    if (QFileInfo::exists(appState)) {
        const QString userState = PropertyList::readDictionary(appState)
                                      .value(mPreviouslyLoggedInUser)
                                      .toMap()
                                      .value(QStringLiteral("User_State"))
                                      .toString();
        if (userState == QLatin1String("3") || userState == QLatin1String("4")) {
            writeWebManagementState(false, mPreviouslyLoggedInUser);
            launch = false;
        } else if (userState == QLatin1String("2")) {
            const QVariantMap state =
                PropertyList::readDictionary(webManagementStatePath(mPreviouslyLoggedInUser));
            if (state.value(mPreviouslyLoggedInUser).toString() == QLatin1String("1")) {
                writeWebManagementState(false, mPreviouslyLoggedInUser);
                if (mOptions.alerts)
                    mOptions.alerts->displayWindowWithAlertMsg(StringFormat::format(
                        tr("Authentication failed. Login to %@ with your updated credentials."),
                        {key("ApplicationFullName")}));
                launch = false;
            }
        }
    }
    // The web-management application's process count would not change the answer: not taken.
    return isVornUser(mPreviouslyLoggedInUser) || launch;
}

void VurivevAzoveriController::checkWebmanagementState()
{
    if (mPreviouslyLoggedInUser.isEmpty())
        return;
    const QString user = mPreviouslyLoggedInUser;
    if (User::sharedUser()->mAccountPlanType() == QLatin1String("MobileOnly"))
        showWebAccessOff();
    const QVariantMap state = PropertyList::readDictionary(webManagementStatePath(user));
    const QVariant entry = state.value(user);
    if (!entry.isValid()) {
        webManagementQuit(false);
        showWebAccessOff();
    } else if (entry.toString() == QLatin1String("1")) {
        if (!webManagementQuit(true))
            showWebAccessOff();
        else if (!QFileInfo::exists(key("MagicFile"))) {
            // A disconnected account keeps its mark but the engine is not kept alive for it.
            const bool disconnected = !isVornUser(user) && isDisconnnectedUser(user);
            if (disconnected)
                itemWithTag(TagWebAccess)->setChecked(true);
            else
                showWebAccessOn();
        }
    } else if (entry.toString() == QLatin1String("0")) {
        showWebAccessOff();
    }
    // The continuous-protection mark follows the same refresh: on only for this account's own setting.
    const QVariantMap cdp = PropertyList::readDictionary(cdpSettingsPath());
    itemWithTag(TagContinuousProtection)
        ->setChecked(cdp.value(QStringLiteral("Username")).toString() == user &&
                     cdp.value(QStringLiteral("Enabled")).toString() == QLatin1String("1"));
}
