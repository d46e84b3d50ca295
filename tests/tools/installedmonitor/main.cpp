// zp-installed-monitor: the tray monitor's scheduler as the installed-layout tests run it for an
// ordinary user, with the monitor's own controller (the one its scheduler window uses).
//   zp-installed-monitor new-daily HH:MM   a daily job of the signed-in account from the panel's
//                                          values, as the window's Save makes it
//   zp-installed-monitor run-now           runs the account's job now, as the job list's Run Now
//                                          does (a one-off beside the recurring job)
//   zp-installed-monitor show              "job <frequency> <HH:MM> <status>" for each job the
//                                          window would list
//   zp-installed-monitor start-application the status menu's "Start <application>" item, as the
//                                          monitor's controller acts on it (a program it starts
//                                          is named on standard output: "started <program>")
//   zp-installed-monitor logs              the status menu's Logs window: "log-row <operation> |
//                                          <status> | <duration> | <files>" for each row of its
//                                          newest day, and "log-control <text>" for each control
//                                          shown at its foot
//   zp-installed-monitor backup-now [twice] the status menu's "Backup Now", opened and clicked
//                                          as a user does (twice: at once again); each notice
//                                          and alert it shows is printed: "notice <text>",
//                                          "alert <text>"
// Exit status 0 when done, 1 when the controller refused.
#include "common/account/UserIdentityProvider.h"
#include "common/account/ZPUtility.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/MainBundle.h"
#include "common/ui/LogViewController.h"
#include "monitor/logs/MonitorSessionLogs.h"
#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "tests/support/MonitorSessionLogsTestAccess.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QProcess>
#include <QTime>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {
// What the monitor shows its user, on standard output.
class PrintedAlerts : public MonitorAlerts {
public:
    void displayWindowWithAlertMsg(const QString &message) override { print("alert", message); }
    void showNotice(const QString &message) override { print("notice", message); }
    int ask(const QString &, const QString &message, const QString &, const QString &,
            Harmless harmless) override
    {
        print("question", message);
        return harmless == Harmless::Default ? 1 : 0;
    }

private:
    static void print(const char *kind, const QString &text)
    {
        std::printf("%s %s\n", kind, text.toUtf8().constData());
        std::fflush(stdout);
    }
};
} // namespace

int main(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Monitor);
    ZPUtility::installDedupKeySwap();
    UserIdentityProvider::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const passwd *user = ::getpwuid(::geteuid());
    SchedulerHost host;
    host.consoleUser = user ? QString::fromLocal8Bit(user->pw_name) : QString();
    PrintedAlerts alerts;
    const bool backupNow = !arguments.isEmpty() && arguments.first() == QLatin1String("backup-now");
    if (backupNow) {
        host.alerts = &alerts;
        host.showNotice = [&alerts](const QString &, const QString &text) { alerts.showNotice(text); };
    }
    MonitorSchedulerController scheduler(host);
    scheduler.quarvelInitializeSchedulerSettings();
    if (arguments.size() == 2 && arguments.first() == QLatin1String("new-daily")) {
        SchedulePanelValues values;
        values.time = QDateTime(QDate::currentDate(), QTime::fromString(arguments.at(1), QStringLiteral("HH:mm")));
        values.daily = true;
        values.days = {0, 1, 2, 3, 4, 5, 6};
        return scheduler.createNewScheduleFromUI(values) ? 0 : 1;
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("run-now")) {
        scheduler.ReloadSchedules();
        for (const QuarvelScheduleItem &item : scheduler.configuredSchedules())
            if (item.frequency() != QuarvelScheduleItem::Immediate)
                return scheduler.addRunNowItem(item) ? 0 : 1;
        return 1;
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("show")) {
        scheduler.ReloadSchedules();
        for (const QuarvelScheduleItem &item : scheduler.configuredSchedules())
            std::printf("job %d %s %d\n", int(item.frequency()), item.scheduleTime().toString(QStringLiteral("HH:mm")).toUtf8().constData(),
                        int(item.status()));
        return 0;
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("start-application")) {
        DistributedNotificationCenter notifications;
        MonitorOptions options;
        options.notifications = &notifications;
        options.scheduler = nullptr;
        options.consoleUser = host.consoleUser;
        options.startDetached = [](const QString &program, const QStringList &arguments) {
            std::printf("started %s\n", program.toUtf8().constData());
            std::fflush(stdout);
            return QProcess::startDetached(program, arguments);
        };
        VurivevAzoveriController controller(options);
        QAction *start = nullptr;
        for (QAction *item : controller.mainMenu()->actions())
            if (item->text().startsWith(QLatin1String("Start ")))
                start = item;
        if (!start)
            return 1;
        start->trigger();
        // A call answered by the bus comes after the post on the same connection: the post has left.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return 0;
    }
    if (backupNow &&
        (arguments.size() == 1 || (arguments.size() == 2 && arguments.at(1) == QLatin1String("twice")))) {
        DistributedNotificationCenter notifications;
        MonitorOptions options;
        options.notifications = &notifications;
        options.alerts = &alerts;
        options.scheduler = &scheduler;
        options.consoleUser = host.consoleUser;
        VurivevAzoveriController controller(options);
        const int presses = arguments.size() == 2 ? 2 : 1;
        for (int press = 0; press < presses; ++press) {
            // The menu is brought up to date as it opens, before the click.
            QMenu *menu = controller.mainMenu();
            menu->popup(QPoint(0, 0));
            QAction *item = nullptr;
            for (QAction *action : menu->actions())
                if (action->text() == QLatin1String("Backup Now"))
                    item = action;
            if (!item || !item->isVisible() || !item->isEnabled()) {
                std::printf("no Backup Now in the menu\n");
                return 1;
            }
            item->trigger();
            menu->close();
        }
        return 0;
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("logs")) {
        MonitorSessionLogs logs{SessionLogsHost{}};
        logs.viewSessionLog();
        LogViewController *viewer = MonitorSessionLogsTestAccess::logViewer(logs);
        if (!viewer)
            return 1;
        QTableWidget *table = viewer->mTableView();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (const int column : {0, 3, 2, 4})
                cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
            std::printf("log-row %s\n", cells.join(QStringLiteral(" | ")).toUtf8().constData());
        }
        for (const QWidget *control : logs.logsWindow()->findChildren<QWidget *>())
            if (control->isVisible() && (qobject_cast<const QLabel *>(control) || qobject_cast<const QAbstractButton *>(control))) {
                const auto *label = qobject_cast<const QLabel *>(control);
                const auto *button = qobject_cast<const QAbstractButton *>(control);
                std::printf("log-control %s\n", (label ? label->text() : button->text()).toUtf8().constData());
            }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: zp-installed-monitor new-daily HH:MM | run-now | show | start-application | logs | "
                 "backup-now [twice]\n");
    return 2;
}
