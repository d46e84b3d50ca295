// zp-monitor-screenshots OUTDIR (also the windows of PeripheryShots.h): starts the tray monitor offscreen in a private world, signed in
// as a storage-service account with a scheduled job running, and writes PNGs of its status menu
// and of its scheduled-job progress window.
#include "tests/tools/ShotSupport.h"
#include "tests/tools/monitor-screenshots/PeripheryShots.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/ErrorReportForm.h"
#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/SchedulerListWindow.h"
#include "monitor/shell/MonitorProgressWindow.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "monitor/status/MonitorStatusItem.h"
#include "monitor/scheduler/ScheduleEditSheet.h"
#include "monitor/windows/DisplayController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextStream>

namespace {

// The panel's tray has no picture of its own here: the item only keeps what it is given.
struct PictureStatusItem : MonitorStatusItem {
    QString imageName, tip;
    QMenu *shown = nullptr;
    void setImage(const QString &name) override { imageName = name; }
    QString image() const override { return imageName; }
    void setAlternateImage(const QString &) override {}
    void setToolTip(const QString &text) override { tip = text; }
    QString toolTip() const override { return tip; }
    void setMenu(QMenu *menu) override { shown = menu; }
    QMenu *menu() const override { return shown; }
    void setEnabled(bool) override {}
};

// A scheduled job of the signed-in account runs.
struct RunningJob : NoSchedulerWindow {
    QString account;
    bool isScheduleBackupInProgress() override { return true; }
    QString currentscheduleuser() override { return account; }
};

QString tablePath(const char *key, const QString &account = QString())
{
    QString value = ZPLocalizedString(QLatin1String(key));
    if (!account.isNull())
        value.replace(QStringLiteral("%@"), account);
    const QString path = StandardPath::standardize(value);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useFixedLook();
    if (argc < 2) {
        QTextStream(stderr) << "usage: zp-monitor-screenshots OUTDIR\n";
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    TestBundle bundle(MainBundle::Application::Monitor);
    const QString account = QStringLiteral("demo@example.com");
    PropertyList::write(
        tablePath("LastUserLoginDetailsFilePath"),
        QVariantMap{{QStringLiteral("QuarvelUsername"), account}, {QStringLiteral("Username"), account}});
    PropertyList::write(tablePath("VornUserDetails", account), QVariantMap{});

    PictureStatusItem item;
    RunningJob scheduler;
    scheduler.account = account;
    MonitorOptions options;
    options.statusItem = &item;
    options.scheduler = &scheduler;
    options.linkSchedule = [](int, std::function<void()>) {};
    options.runningProcesses = [] { return QStringList(); };
    options.autostartFolder = bundle.home() + QStringLiteral("/.config/autostart");
    options.consoleUser = QStringLiteral("demo");
    VurivevAzoveriController controller(options);
    controller.awakeFromNib();

    int failures = 0;
    QMenu *menu = controller.mainMenu();
    controller.menuWillOpen();
    controller.menuNeedsUpdate();
    menu->popup(QPoint(0, 0));
    if (!save(menu, outDir + QStringLiteral("/monitor-menu.png")))
        ++failures;
    menu->hide();

    MonitorProgressWindow *window = controller.progressWindow();
    controller.setScheduleBackupRunning(true);
    controller.setProgressStarted(true);
    window->scProceesStatus->setText(QStringLiteral("Backing up files..."));
    window->scFilePath->setText(QStringLiteral("Uploading Documents/Report.pdf  (2.4 MB)"));
    window->scElapsedTime->setText(QStringLiteral("Elapsed Time: 00:03:12"));
    window->scEstimatedTime->setText(QStringLiteral("Estimated Time: 00:05:40"));
    window->scPercentageText->setText(QStringLiteral("36 %"));
    window->scLevelIndicator->setValue(36);
    window->scLevelIndicator->show();
    window->scSpeedText->setText(QStringLiteral("1.2 MB/s"));
    window->scPauseButton->show();
    window->showDedupPanel(false);
    window->resize(420, window->sizeHint().height());
    window->bringToFront();
    if (!save(window, outDir + QStringLiteral("/monitor-progress.png")))
        ++failures;
    window->hide();

    // The scheduler window over a list of the account's jobs, one of them running.
    SchedulerHost host;
    host.consoleUser = options.consoleUser;
    MonitorSchedulerController schedules(host);
    QDir().mkpath(QFileInfo(schedules.scheduleFile().path()).absolutePath());
    QList<QuarvelScheduleItem> jobs;
    const QDateTime today(QDate::currentDate(), QTime(21, 30));
    for (const auto &[frequency, status, offset] :
         {std::tuple{2, 1, -1}, std::tuple{5, 0, 1}, std::tuple{4, 0, 9}}) {
        QuarvelScheduleItem job;
        job.setUsername(account + QStringLiteral(": demo"));
        job.setQuarvelUserName(account);
        job.setFrequency(frequency);
        job.setStatus(status);
        job.setSelectedDaysForSchedule({1, 3, 5});
        job.setScheduleTime(today.addDays(offset));
        jobs << job;
    }
    schedules.scheduleFile().write(jobs);
    schedules.ReloadSchedules();
    SchedulerListWindow list(&schedules);
    list.table()->selectRow(1);
    list.show();
    if (!save(&list, outDir + QStringLiteral("/monitor-scheduler.png")))
        ++failures;
    list.hide();

    // The error-report form, filled in.
    ErrorReportForm report(nullptr);
    report.prepare();
    report.emailField->setText(QStringLiteral("demo@example.com"));
    report.phoneField->setText(QStringLiteral("555 0100"));
    report.messageArea->setPlainText(QStringLiteral("The scheduled backup stopped at 40 % last night."));
    report.show();
    if (!save(&report, outDir + QStringLiteral("/monitor-error-report.png")))
        ++failures;

    // The edit sheet over the weekly job.
    ScheduleEditSheet sheet(&schedules);
    sheet.setScheduledJobFields(jobs.at(1), false);
    sheet.show();
    if (!save(&sheet, outDir + QStringLiteral("/monitor-schedule-edit.png")))
        ++failures;
    sheet.hide();

    // The status window after a finished backup, and the small message window.
    DisplayHost displayHost;
    displayHost.consoleUser = options.consoleUser;
    displayHost.isVornUser = [](const QString &) { return true; };
    DisplayController display(displayHost);
    display.displayDesktopNotfn(false, false,
                                {{QStringLiteral("Username"), account},
                                 {QStringLiteral("SuccessCount"), QStringLiteral("1250")},
                                 {QStringLiteral("SyncFileCount"), QStringLiteral("48211")},
                                 {QStringLiteral("FailureCount"), QStringLiteral("2")},
                                 {QStringLiteral("TotalCount"), QStringLiteral("49463")},
                                 {QStringLiteral("UsedQuota"), QStringLiteral("12.40 GB")},
                                 {QStringLiteral("TotalQuota"), QStringLiteral("50.00 GB")},
                                 {QStringLiteral("PercentageQuota"), 25},
                                 {QStringLiteral("NextScheduledItem"), today.addDays(1).toString()},
                                 {QStringLiteral("SyncStatus"), QStringLiteral("Sync is up to date")}});
    settle(100);
    if (!save(display.statusWindow(), outDir + QStringLiteral("/monitor-status-window.png")))
        ++failures;
    display.statusWindow()->hide();
    display.displayMessage({{QStringLiteral("Title"), QStringLiteral("Backup completed")},
                            {QStringLiteral("Message"), QStringLiteral("Your scheduled backup finished at 21:42.")},
                            {QStringLiteral("Subtitle1"), QStringLiteral("Files backed up: 1250")},
                            {QStringLiteral("UsedQuota"), 25}});
    if (!save(display.displayWindow(), outDir + QStringLiteral("/monitor-message-window.png")))
        ++failures;
    display.close();
    failures += peripheryScreenshots(outDir, save);
    return failures == 0 ? 0 : 1;
}
