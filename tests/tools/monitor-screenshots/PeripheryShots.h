#pragma once

// The monitor's smaller windows: the update alert and download progress, the logs window and the
// session-log list, the preferences window, the disk-access prompt and the tray help.
#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/LogViewController.h"
#include "monitor/fda/FullDiskAccessPrompt.h"
#include "monitor/logs/MonitorSessionLogs.h"
#include "monitor/preferences/MonitorPreferences.h"
#include "monitor/theme/MonitorWidgets.h"
#include "monitor/update/UpdateRules.h"
#include "monitor/update/UpdateWindows.h"
#include "tests/support/FullDiskAccessPromptTestAccess.h"
#include "tests/support/MonitorPreferencesTestAccess.h"
#include "tests/support/MonitorSessionLogsTestAccess.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTableWidget>
#include <QWidget>

#include <functional>

inline int peripheryScreenshots(const QString &outDir, const std::function<bool(QWidget *, const QString &)> &save)
{
    int failures = 0;
    const auto shot = [&](QWidget *window, const char *name) {
        window->show();
        if (!save(window, outDir + QLatin1Char('/') + QLatin1String(name)))
            ++failures;
        window->hide();
    };

    UpdateAlertWindow alert;
    alert.present(ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    alert.resize(460, alert.sizeHint().height());
    shot(&alert, "monitor-update-alert.png");

    UpdateProgressWindow progress;
    progress.begin();
    progress.setExpected(48300000);
    progress.setReceived(17500000, UpdateRules::byteLabel(17500000, 48300000).value_or(QString()));
    shot(&progress, "monitor-update-progress.png");

    // A day of session records and one session log.
    const QString key = QStringLiteral("SessionLogsNewFolderPath");
    const QString folder =
        PathSetting::placedOrEmpty(StandardPath::standardize(ZPLocalizedString(key)), key, ZPLocalizedString(key));
    if (folder.isEmpty())
        return failures + 1;
    QDir().mkpath(folder + QStringLiteral("/LOGXML"));
    const QString log = folder + QStringLiteral("/Backup 12-15-2026-09-30-00");
    QFile logFile(log);
    if (logFile.open(QIODevice::WriteOnly))
        logFile.write("Backup started 12-15-2026 09:30:00\nFiles considered for backup: 1,204\nBackup completed\n");
    logFile.close();
    QFile day(folder + QStringLiteral("/LOGXML/") + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) +
              QStringLiteral(".xml"));
    if (day.open(QIODevice::WriteOnly))
        day.write("<records><record><datetime>12-15-2026 09:42:10</datetime><status>Success</status><optype>Backup"
                  "</optype><duration>00:12:10</duration><files>1204</files><logfile>" +
                  log.toUtf8() +
                  "</logfile></record><record><datetime>12-15-2026 11:05:00</datetime><status>Failed</status>"
                  "<optype>Restore</optype><duration>00:00:40</duration><files>3</files><logfile>No File"
                  "</logfile><content>Ref : Username - demo!!!Restore stopped</content></record></records>");
    day.close();
    MonitorSessionLogs logs(SessionLogsHost{});
    logs.viewSessionLog();
    if (QWidget *window = logs.logsWindow()) {
        MonitorSessionLogsTestAccess::logViewer(logs)->applySelectionToTableViewRow(1);
        if (!save(window, outDir + QStringLiteral("/monitor-logs.png")))
            ++failures;
        window->hide();
    }
    logs.viewLog();
    if (QWidget *window = MonitorSessionLogsTestAccess::sessionLogWindow(logs)) {
        if (!save(window, outDir + QStringLiteral("/monitor-session-log-list.png")))
            ++failures;
        window->hide();
    }

    // The preferences as the monitor makes them: the bandwidth view shared with the settings tab.
    PreferencesHost preferencesHost;
    preferencesHost.bandwidth = MonitorPreferences::sharedBandwidthView(
        [] { return QStringLiteral("demo@example.com"); }, [] { return false; }, nullptr, [](const QString &) {});
    MonitorPreferences preferences(preferencesHost);
    preferences.OpenPreferences();
    if (QWidget *window = MonitorPreferencesTestAccess::window(preferences)) {
        if (!save(window, outDir + QStringLiteral("/monitor-preferences.png")))
            ++failures;
    }

    FullDiskAccessHost accessHost;
    accessHost.isQuarvelRunning = [] { return false; };
    accessHost.systemHasAccessPermission = true; // shown as other systems would
    FullDiskAccessPrompt prompt(accessHost);
    prompt.presentFullDiskAccessWindow();
    if (QWidget *window = FullDiskAccessPromptTestAccess::window(prompt)) {
        if (!save(window, outDir + QStringLiteral("/monitor-disk-access.png")))
            ++failures;
        window->hide();
    }

    QFile marker(StandardPath::standardize(ZPLocalizedString(QStringLiteral("InstallForTrayInfoPath"))));
    QDir().mkpath(QFileInfo(marker.fileName()).absolutePath());
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
    TrayHelp help([] { return QPoint(400, 300); });
    help.showTrayHelp(60000);
    if (QWidget *window = help.animationArrowWindow()) {
        if (!save(window, outDir + QStringLiteral("/monitor-tray-help.png")))
            ++failures;
    }
    return failures;
}
