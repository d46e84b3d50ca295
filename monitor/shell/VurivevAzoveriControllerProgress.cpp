#include "monitor/shell/VurivevAzoveriController.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorProgressWindow.h"
#include "monitor/status/MonitorIconPainter.h"
#include "monitor/status/MonitorStatusItem.h"
#include "monitor/theme/MonitorTheme.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>

// The scheduled-job progress window: its reset, when the menu shows it, and its two buttons.

void VurivevAzoveriController::reSetSchedulerProgressWindow()
{
    mProgressWindow->reset(mProgressStarted, mScheduleBackupRunning);
}

void VurivevAzoveriController::showOngoingProgress()
{
    const QVariantMap jobs = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs"))));
    const QString signedIn =
        PropertyList::readDictionary(pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath))
            .value(QStringLiteral("Username"))
            .toString();
    for (auto entry = jobs.cbegin(); entry != jobs.cend(); ++entry) {
        for (const QVariant &job : entry.value().toList()) {
            if (job.toMap().value(QStringLiteral("operationStartType")).toInt() == 1)
                mProgressWindow->bringToFront();
            else if (!signedIn.isEmpty() && entry.key() == signedIn)
                launchApplication();
        }
    }
    isBackupRunningOrPaused();
    mProgressWindow->showDedupPanel(ZPUtilityBase::isDedupServer());
}

void VurivevAzoveriController::showSchedulerProgress()
{
    if (mScheduleBackupRunning)
        mProgressWindow->bringToFront();
}

void VurivevAzoveriController::SCpauseresume(int tag)
{
    if (tag == 1) {
        pauseToResume();
        sendDataToDaemonForCoreOperation(CoreOperationRequest::Action::Pause);
        showPausedState();
    } else {
        resumeToPause();
        sendDataToDaemonForCoreOperation(CoreOperationRequest::Action::Resume);
        showRunningState();
    }
}

void VurivevAzoveriController::pauseToResume()
{
    mIsSchedulePaused = true;
    mProgressWindow->setPauseLook(true);
    themeShouldChanged();
}

void VurivevAzoveriController::resumeToPause()
{
    mIsSchedulePaused = false;
    mProgressWindow->setPauseLook(false);
    themeShouldChanged();
}

bool VurivevAzoveriController::applicationIsOnTheDarkSide()
{
    // The desktop's colour scheme from the settings portal; without one, the palette's window colour.
    return MonitorTheme::isDark(MonitorTheme::portalColorScheme(QDBusConnection::sessionBus()),
                                QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

void VurivevAzoveriController::themeShouldChanged()
{
    mProgressWindow->setDarkAppearance(mIsDarkModeEnabled);
}

void VurivevAzoveriController::darkModeChanged()
{
    applyLook(applicationIsOnTheDarkSide());
}

void VurivevAzoveriController::colorSchemeChanged(int scheme)
{
    applyLook(MonitorTheme::isDark(scheme, QGuiApplication::palette().color(QPalette::Window).lightness() < 128));
}

void VurivevAzoveriController::applyLook(bool dark)
{
    mIsDarkModeEnabled = dark;
    // Colour images serve both looks; only the monochrome one is chosen again.
    if (isMonochrome())
        mOptions.statusItem->setImage(MonitorTheme::statusImage(
            mOptions.statusItem->image(), mIsDarkModeEnabled,
            [](const QString &name) { return MonitorIconPainter::isKnown(name); }));
    themeShouldChanged();
    // The windows of the neighbours (the disk-access prompt, the logs viewer) follow the look too.
    emit neighbourRequested(QStringLiteral("themeChanged"), mIsDarkModeEnabled);
}

void VurivevAzoveriController::isBackupRunningOrPaused()
{
    if (mIsSchedulePaused)
        pauseToResume();
    else
        resumeToPause();
}

void VurivevAzoveriController::SCstop()
{
    cancelBackupFromSubmenu();
}
