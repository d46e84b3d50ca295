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
// Exit status 0 when done, 1 when the controller refused.
#include "account/UserIdentityProvider.h"
#include "account/ZPUtility.h"
#include "platform/MainBundle.h"
#include "platform/DistributedNotificationCenter.h"
#include "logs/MonitorSessionLogs.h"
#include "scheduler/MonitorSchedulerController.h"
#include "shell/VurivevAzoveriController.h"
#include "ui/LogViewController.h"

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
    if (arguments.size() == 1 && arguments.first() == QLatin1String("logs")) {
        MonitorSessionLogs logs{SessionLogsHost{}};
        logs.viewSessionLog();
        LogViewController *viewer = logs.logViewer();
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
    std::fprintf(stderr, "usage: zp-installed-monitor new-daily HH:MM | run-now | show | start-application | logs\n");
    return 2;
}
