#include "tests/support/LogViewControllerTestAccess.h"
#include "tests/support/MonitorSessionLogsTestAccess.h"
#include "tests/support/TestBundle.h"

#include "common/foundation/LogParseOperation.h"
#include "monitor/logs/MonitorSessionLogs.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "common/ui/LogViewController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QAbstractButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_logs_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Opener : MonitorTargetOpener {
    QStringList files;
    bool opens = true;
    bool openUrl(const QUrl &) override { return false; }
    bool openFile(const QString &path) override
    {
        files << path;
        return opens;
    }
};

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray record(const char *op, const char *when, const char *status, const QString &logfile)
{
    return QStringLiteral("<record><datetime>%1</datetime><status>%2</status><optype>%3</optype>"
                          "<content>Ref : Username - alice!!!Backup done</content><logfile>%4</logfile></record>")
        .arg(QLatin1String(when), QLatin1String(status), QLatin1String(op), logfile)
        .toUtf8();
}

class SessionLogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        newFolder = bundle->pathForKey(QStringLiteral("SessionLogsNewFolderPath"));
        oldFolder = bundle->pathForKey(QStringLiteral("SessionLogsFolderPath"));
        // Requests to the monitor lie in the user's own folder, which the monitor may empty.
        root = bundle->pathForKey(QStringLiteral("ApplicationUserFolderPath"));
        QDir().mkpath(root);
        SessionLogsHost host;
        host.opener = &opener;
        host.remoteInstall = [this] { calls << QStringLiteral("remoteInstall:") + present("remoteInstall"); };
        host.manageSchedules = [this] { calls << QStringLiteral("manage:") + present("viewManageScheduleJobs"); };
        host.closeFullDiskAccessWindow = [this] { calls << QStringLiteral("closeFDA"); };
        logs = std::make_unique<MonitorSessionLogs>(host);
    }

    void TearDown() override
    {
        logs.reset();
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    QString present(const char *name) const
    {
        return QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(name)) ? QStringLiteral("there")
                                                                                : QStringLiteral("gone");
    }

    std::unique_ptr<TestBundle> bundle;
    QString newFolder, oldFolder, root;
    Opener opener;
    QStringList calls;
    std::unique_ptr<MonitorSessionLogs> logs;
};

TEST_F(SessionLogsTest, ViewerListsDaysNewestFirstAndShowsOnlyLogsBelowItsFolders)
{
    const QString inside = newFolder + QStringLiteral("/Backup 12-14-2026-10-00-00");
    write(inside, "the session log text");
    const QString outside = bundle->root() + QStringLiteral("/elsewhere.log");
    write(outside, "secret");
    write(newFolder + QStringLiteral("/LOGXML/12-13-2026.xml"),
          "<records>" + record("Backup", "12-13-2026 09:00:00", "Success", QStringLiteral("No File")) + "</records>");
    write(newFolder + QStringLiteral("/LOGXML/12-14-2026.xml"),
          "<records>" + record("Backup", "12-14-2026 10:00:00", "Success", inside) +
              record("Restore", "12-14-2026 11:00:00", "Failed", outside) + "</records>");
    write(newFolder + QStringLiteral("/LOGXML/notes.xml"), "<records/>");
    ASSERT_TRUE(QFile::link(newFolder + QStringLiteral("/LOGXML/12-13-2026.xml"),
                            newFolder + QStringLiteral("/LOGXML/12-15-2026.xml")));

    logs->viewSessionLog();
    LogViewController *viewer = MonitorSessionLogsTestAccess::logViewer(*logs);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(logs->logsWindow()->isVisible());
    ASSERT_EQ(viewer->days().size(), 2) << "a day file behind a link and a name that is no date are left out";
    EXPECT_EQ(viewer->days().first().day, QDate(2026, 12, 14));
    ASSERT_EQ(viewer->mTableView()->rowCount(), 2);
    EXPECT_EQ(viewer->mTableView()->item(0, 0)->text(), QStringLiteral("Restore")) << "newest record first";
    EXPECT_EQ(LogViewControllerTestAccess::logText(*viewer),
              QStringLiteral("Ref : Username - alice\nBackup done"))
        << "a log outside the log folders is not read";
    viewer->applySelectionToTableViewRow(1);
    EXPECT_EQ(LogViewControllerTestAccess::logText(*viewer), QStringLiteral("the session log text"));

    // No control of the window leads to another system's privacy settings.
    for (const QLabel *label : logs->logsWindow()->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("Full Disk Access")))
            << label->text().toStdString();
    for (const QAbstractButton *button : logs->logsWindow()->findChildren<QAbstractButton *>())
        EXPECT_FALSE(button->text().contains(QStringLiteral("Disk Access"))) << button->text().toStdString();
}

// Escape closes the logs window as its close box does, from its table too, and lets the viewer go.
TEST_F(SessionLogsTest, EscapeClosesTheLogsWindow)
{
    logs->viewSessionLog();
    QPointer<QWidget> window = logs->logsWindow();
    ASSERT_TRUE(window && window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(MonitorSessionLogsTestAccess::logViewer(*logs)->mTableView(), Qt::Key_Escape);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(calls.contains(QStringLiteral("closeFDA"))) << "closed as by its close box";
}

TEST_F(SessionLogsTest, DurationHeaderSortsByNumberAndRowsKeepTheirLogs)
{
    const auto timed = [](const char *duration, const char *content) {
        return QStringLiteral("<record><datetime>12-14-2026 10:00:00</datetime><status>Success</status>"
                              "<optype>Backup</optype><duration>%1</duration><content>%2</content>"
                              "<logfile>No File</logfile></record>")
            .arg(QLatin1String(duration), QLatin1String(content))
            .toUtf8();
    };
    write(newFolder + QStringLiteral("/LOGXML/12-14-2026.xml"),
          "<records>" + timed("10", "ten") + timed("9", "nine") + timed("100", "hundred") + timed("2", "two") +
              "</records>");
    logs->viewSessionLog();
    LogViewController *viewer = MonitorSessionLogsTestAccess::logViewer(*logs);
    QTableWidget *table = viewer->mTableView();
    const auto column = [table](int c) {
        QStringList cells;
        for (int row = 0; row < table->rowCount(); ++row)
            cells << table->item(row, c)->text();
        return cells;
    };
    ASSERT_EQ(table->rowCount(), 4);
    emit table->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(column(2), (QStringList{"2", "9", "10", "100"})) << "digits compare by value, not as text";
    viewer->applySelectionToTableViewRow(1);
    EXPECT_EQ(LogViewControllerTestAccess::logText(*viewer), QStringLiteral("nine"))
        << "a sorted row still shows its own record";
    emit table->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(column(2), (QStringList{"100", "10", "9", "2"}));
    emit table->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(column(2), (QStringList{"100", "10", "9", "2"})) << "only the duration column sorts";
}

TEST_F(SessionLogsTest, ClosingReleasesTheViewerUnlessAnOperationRuns)
{
    logs->viewSessionLog();
    logs->logNotificationProcessor({{QStringLiteral("optype"), QStringLiteral("Backup")},
                                    {QStringLiteral("status"), QStringLiteral("In Progress")}});
    ASSERT_EQ(MonitorSessionLogsTestAccess::logViewer(*logs)->mTableView()->rowCount(), 1);
    logs->logsWindow()->close();
    EXPECT_TRUE(MonitorSessionLogsTestAccess::logViewer(*logs)) << "kept while a backup runs";
    EXPECT_TRUE(calls.contains(QStringLiteral("closeFDA")));

    logs->logNotificationProcessor({{QStringLiteral("optype"), QStringLiteral("Backup")},
                                    {QStringLiteral("status"), QStringLiteral("Success")}});
    logs->viewSessionLog();
    logs->logsWindow()->close();
    EXPECT_FALSE(MonitorSessionLogsTestAccess::logViewer(*logs));
    logs->viewSessionLog();
    EXPECT_TRUE(MonitorSessionLogsTestAccess::logViewer(*logs)) << "made again on the next use";
}

// The day's records name their operations as the application does, and a run that ends is shown
// by its record alone: its live row, with no duration and no files, goes, also when the record is
// written a moment after the word that the run ended.
TEST_F(SessionLogsTest, EachRunIsShownOnceByItsOperationsName)
{
    const QString day = newFolder + QStringLiteral("/LOGXML/12-14-2026.xml");
    const auto timed = [](const char *code, const char *when) {
        return QStringLiteral("<record><datetime>12-14-2026 %1</datetime><status>Success</status><optype>%2</optype>"
                              "<duration>00:00:05</duration><files>3</files><logfile>No File</logfile></record>")
            .arg(QLatin1String(when), QLatin1String(code))
            .toUtf8();
    };
    // Code as written, name shown (oldest first in the file, newest first in the table).
    const std::vector<std::pair<const char *, QString>> codes{
        {"1", "Backup"},         {"2", "Scheduled Backup"}, {"3", "Restore"},      {"11", "Schedule Restore"},
        {"13", "Local Backup"},  {"15", "Local Restore"},   {"99", "99"},          {"Backup", "Backup"}};
    QByteArray records;
    QStringList names;
    int minute = 0;
    for (const auto &[code, name] : codes) {
        records += timed(code, QStringLiteral("09:%1:00").arg(minute++, 2, 10, QLatin1Char('0')).toLatin1().constData());
        names.prepend(name);
    }
    write(day, "<records>" + records + "</records>");
    logs->viewSessionLog();
    LogViewController *viewer = MonitorSessionLogsTestAccess::logViewer(*logs);
    QTableWidget *table = viewer->mTableView();
    const auto column = [table](int c) {
        QStringList cells;
        for (int row = 0; row < table->rowCount(); ++row)
            cells << table->item(row, c)->text();
        return cells;
    };
    EXPECT_EQ(column(0), names);

    // Two more runs of a backup: each is one row while it runs and one row, its record, after.
    for (const bool recordLate : {false, true}) {
        SCOPED_TRACE(recordLate ? "the record comes after the word" : "the record comes first");
        const int before = table->rowCount();
        logs->logNotificationProcessor({{QStringLiteral("optype"), QStringLiteral("Backup")},
                                        {QStringLiteral("status"), QStringLiteral("In Progress")},
                                        {QStringLiteral("datetime"), QStringLiteral("12-14-2026 10:00:00")}});
        ASSERT_EQ(table->rowCount(), before + 1);
        EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("In Progress"));
        records += timed("1", recordLate ? "11:00:00" : "10:00:00");
        if (!recordLate)
            write(day, "<records>" + records + "</records>");
        logs->logNotificationProcessor({{QStringLiteral("optype"), QStringLiteral("Backup")},
                                        {QStringLiteral("status"), QStringLiteral("Success")},
                                        {QStringLiteral("datetime"), QStringLiteral("12-14-2026 10:00:00")}});
        if (recordLate) {
            EXPECT_EQ(table->rowCount(), before) << "no row without a record of the run";
            write(day, "<records>" + records + "</records>");
            const QDeadlineTimer deadline(10000);
            while (table->rowCount() == before && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_EQ(table->rowCount(), before + 1);
        EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Backup"));
        EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("00:00:05")) << "the record, with its duration";
        EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("3"));
        EXPECT_FALSE(viewer->isAnyBackupOrRestoreRunning());
    }
}

TEST_F(SessionLogsTest, OldLogsAreOfferedOnlyWithEntriesAndTheFlag)
{
    const QString list = bundle->pathForKey(QStringLiteral("SessionLogsPlistPath"));
    EXPECT_FALSE(logs->isOldSessionLogsFolderExist());
    logs->createPlistForOldSessionLogs();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(list).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(PropertyList::readDictionary(list).value(QStringLiteral("shouldShowOldLogs")), QStringLiteral("1"));

    QDir().mkpath(oldFolder + QStringLiteral("/LOGXML"));
    EXPECT_FALSE(logs->isOldSessionLogsFolderExist()) << "empty LOGXML";
    write(oldFolder + QStringLiteral("/LOGXML/01-02-2020.xml"),
          "<records>" + record("Backup", "01-02-2020 09:00:00", "Success", QStringLiteral("No File")) + "</records>");
    EXPECT_TRUE(logs->isOldSessionLogsFolderExist());
    ASSERT_TRUE(PropertyList::write(list, QVariantMap{{QStringLiteral("shouldShowOldLogs"), QStringLiteral("0")}}));
    EXPECT_FALSE(logs->isOldSessionLogsFolderExist());
    logs->createPlistForOldSessionLogs();
    EXPECT_FALSE(logs->isOldSessionLogsFolderExist()) << "an existing list is kept";

    ASSERT_TRUE(PropertyList::write(list, QVariantMap{{QStringLiteral("shouldShowOldLogs"), QStringLiteral("1")}}));
    logs->viewSessionLog();
    EXPECT_TRUE(MonitorSessionLogsTestAccess::logViewer(*logs)->days().isEmpty());
    emit MonitorSessionLogsTestAccess::logViewer(*logs)->archiveButton()->clicked();
    ASSERT_EQ(MonitorSessionLogsTestAccess::logViewer(*logs)->days().size(), 1);
    EXPECT_EQ(MonitorSessionLogsTestAccess::logViewer(*logs)->days().first().day, QDate(2020, 1, 2));
}

TEST_F(SessionLogsTest, RequestFilesAreRemovedBeforeTheyAreCarriedOut)
{
    for (const char *name : {"viewLogs", "remoteInstall", "viewManageScheduleJobs"})
        write(root + QLatin1Char('/') + QLatin1String(name), QByteArray());
    logs->shouldShowLogView();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("remoteInstall:gone"), QStringLiteral("manage:gone")}));
    EXPECT_TRUE(logs->logsWindow() && logs->logsWindow()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/viewLogs")));
    calls.clear();
    logs->shouldShowLogView();
    EXPECT_TRUE(calls.isEmpty()) << "each request once";
}

TEST_F(SessionLogsTest, SessionLogListRowsOpeningAndDeleting)
{
    const struct {
        const char *name;
        QDateTime start;
    } cases[] = {
        {"Backup 12-14-2026-10-20-30", QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30))},
        {"Odd name", QDateTime()},
        {"Restore 12-14-2026-11-05", QDateTime(QDate(2026, 12, 14), QTime(11, 5))},
    };
    for (const auto &c : cases)
        write(newFolder + QLatin1Char('/') + QLatin1String(c.name), "log of " + QByteArray(c.name));
    write(newFolder + QStringLiteral("/.hidden"), "x");

    logs->viewLog();
    const QList<MonitorSessionLogs::Row> rows = logs->sessionLogArray();
    ASSERT_EQ(rows.size(), 3) << "names beginning with a dot are skipped";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows.at(i).filePath, newFolder + QLatin1Char('/') + QLatin1String(cases[i].name));
        EXPECT_EQ(rows.at(i).startTime, cases[i].start) << cases[i].name;
    }
    EXPECT_EQ(rows.at(0).description, QStringLiteral("Backup"));
    EXPECT_TRUE(MonitorSessionLogsTestAccess::sessionLogWindow(*logs)->isVisible());

    opener.opens = false;
    logs->openSelectedSessionLogs({2});
    ASSERT_TRUE(MonitorSessionLogsTestAccess::builtInViewer(*logs));
    EXPECT_EQ(
        static_cast<QPlainTextEdit *>(MonitorSessionLogsTestAccess::builtInViewer(*logs))->toPlainText(),
        QStringLiteral("log of Restore 12-14-2026-11-05"));

    QFile::remove(rows.at(0).filePath);
    logs->deleteSelectedSessionLogs({0, 1});
    ASSERT_EQ(logs->sessionLogArray().size(), 2) << "the row whose file was already gone stays";
    EXPECT_EQ(logs->sessionLogArray().at(0).description, QStringLiteral("Backup"));
    EXPECT_EQ(logs->sessionLogArray().at(1).description, QStringLiteral("Restore"));
    EXPECT_FALSE(QFile::exists(rows.at(1).filePath));
}

} // namespace
