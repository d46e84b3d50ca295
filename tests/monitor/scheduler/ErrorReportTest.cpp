#include "monitor/scheduler/MonitorErrorReport.h"
#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/ErrorReportForm.h"
#include "monitor/shell/MonitorAlerts.h"

#include "tests/support/LoopbackService.h"
#include "tests/support/QtPrinters.h"
#include "tests/monitor/scheduler/SchedulerTestApp.h"
#include "tests/support/TestBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/SchedulerFilePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString formValue(const QByteArray &body, const QString &name)
{
    const QUrlQuery form(QString::fromUtf8(body));
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

TEST(ErrorReport, LogTailsEscapesAndLayout)
{
    ensureSchedulerTestApp();
    TestBundle bundle(MainBundle::Application::Monitor);
    reloadZPLocalizedStringTable();
    // The table keeps these logs' "~"; the report reads them in the home.
    const QString daemonLog = StandardPath::expandTilde(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ScheduledBackupLog));
    const QString enumeration = StandardPath::expandTilde(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::DeduplicationTraceFilePath));
    ASSERT_TRUE(daemonLog.startsWith(bundle.home())) << qPrintable(daemonLog);
    writeFile(daemonLog, "HEAD" + QByteArray(MonitorErrorReport::kLogTail, 'x'));
    writeFile(enumeration, QByteArray(MonitorErrorReport::kLogTail, 'e'));
    EXPECT_EQ(MonitorErrorReport::tailOfFile(daemonLog), QString(MonitorErrorReport::kLogTail, QLatin1Char('x')));
    EXPECT_EQ(MonitorErrorReport::tailOfFile(enumeration).size(), MonitorErrorReport::kLogTail) << "whole";
    EXPECT_EQ(MonitorErrorReport::tailOfFile(bundle.root() + "/missing"), QString());
    // "+" would arrive as a blank and "%e" as a broken escape if only "&" and "=" were escaped.
    EXPECT_EQ(MonitorErrorReport::replaceSpecialCharacters(QStringLiteral("a&b=c+d%e")),
              QStringLiteral("a%26b%3Dc%2Bd%25e"));

    MonitorErrorReport::Request request;
    request.account = QStringLiteral("al ice");
    request.email = QStringLiteral("a@example.com");
    request.message = QStringLiteral("Backups & restores = broken");
    request.gatewayIp = QStringLiteral("127.0.0.1");
    const QString form = MonitorErrorReport::compose(request);
    EXPECT_TRUE(form.contains(QStringLiteral("Gateway IP: 127.0.0.1\n")));
    EXPECT_TRUE(form.contains(QStringLiteral("Username: al%20ice[L] \n"))) << qPrintable(form.left(600));
    EXPECT_TRUE(form.contains(QStringLiteral("Direct (No Proxy Server)")));
    EXPECT_LT(form.indexOf(QStringLiteral("Daemon Session Log")), form.indexOf(QStringLiteral("Enumeration Trace Log")));
    EXPECT_TRUE(form.contains(QStringLiteral("Release Date : ")));
    EXPECT_TRUE(form.contains(QStringLiteral("Daemon Session Log ----------\n\n") +
                              QString(MonitorErrorReport::kLogTail, QLatin1Char('x'))))
        << "the home's session log is in the report";

    MonitorErrorReport::Request console = request;
    console.console = true;
    const QString remote = MonitorErrorReport::compose(console);
    EXPECT_FALSE(remote.contains(QStringLiteral("Gateway IP")));
    EXPECT_TRUE(remote.contains(QStringLiteral("Username: al%20ice \n")));
    EXPECT_LT(remote.indexOf(QStringLiteral("Enumeration Trace Log")), remote.indexOf(QStringLiteral("Daemon Session Log")));
    EXPECT_FALSE(remote.contains(QStringLiteral("Release Date")));

    // Subjects with and without a ticket; every field of the post escaped, the ticket too.
    const QString name = SchedulerFilePaths::applicationName();
    EXPECT_EQ(MonitorErrorReport::subject(request), name + QStringLiteral(" Mac error report"));
    request.ticket = QStringLiteral("7&x=1");
    EXPECT_EQ(MonitorErrorReport::subject(request), name + QStringLiteral(" Mac error report [#7&x=1]"));
    const QByteArray body = MonitorErrorReport::formBody(request, form);
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(body)).queryItems().size(), 4);
    EXPECT_EQ(formValue(body, QStringLiteral("SUBJECT")), MonitorErrorReport::subject(request));
    EXPECT_EQ(formValue(body, QStringLiteral("CONTENT")), form);
    EXPECT_EQ(formValue(body, QStringLiteral("user_email")), request.email);

    // The console's request needs a valid address.
    EXPECT_FALSE(MonitorErrorReport::fromConsole({{"email", "nobody"}, {"userName", "alice"}}));
    const auto asked = MonitorErrorReport::fromConsole({{"email", "a@example.com"}, {"userName", "alice"}});
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->ticket.isEmpty()) << "an absent ticket counts as given";
    reloadZPLocalizedStringTable();
}

namespace {
// The monitor's world with the stand-in service as its account server.
struct ErrorReportToService : testing::Test {
    // The widget application comes first: the service would otherwise make a plain one.
    const bool applicationReady = (ensureSchedulerTestApp(), true);
    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor, service.bundleOverrides());
        reloadZPLocalizedStringTable();
    }
};
} // namespace

TEST_F(ErrorReportToService, ConsoleRequestPostsOffTheUiThreadAndTheLookUpAnswers)
{
    writeFile(StandardPath::expandTilde(
                  SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ScheduleTraceFilePath)),
              "schedule trace line\n");
    const QString signIn =
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath);
    QDir().mkpath(QFileInfo(signIn).absolutePath());
    ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"QuarvelUsername", "alice"}}));
    {
        SchedulerHost host;
        host.consoleUser = QStringLiteral("tester");
        MonitorSchedulerController controller(host);
        QEventLoop loop;
        bool sent = false;
        QObject::connect(&controller, &MonitorSchedulerController::errorReportSent, &loop, [&](bool ok) {
            sent = ok;
            loop.quit();
        });
        controller.sendErrorReportServer(QVariantMap{{"email", "a@example.com"}, {"userName", "alice"},
                                                     {"tno", ""}, {"msg", "help"}});
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(sent);
        // An invalid address sends nothing.
        controller.sendErrorReportServer(QVariantMap{{"email", "nobody"}});
    }
    QList<QVariantMap> posts;
    for (const QVariantMap &request : service.journal()) {
        if (request.value("path").toString() == QLatin1String("/cgi-bin/Notify_unicode"))
            posts << request;
    }
    ASSERT_EQ(posts.size(), 1);
    const QByteArray body = posts.first().value("body").toByteArray();
    EXPECT_EQ(formValue(body, QStringLiteral("SUBJECT")), SchedulerFilePaths::applicationName() + " Mac error report");
    EXPECT_TRUE(formValue(body, QStringLiteral("CONTENT")).contains(QStringLiteral("schedule trace line")));
    EXPECT_EQ(posts.first().value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));

    EXPECT_EQ(MonitorErrorReport::lookUpPublicAddress(), QStringLiteral("127.0.0.1"));
    reloadZPLocalizedStringTable();
}

namespace {
struct Alerts : MonitorAlerts {
    QStringList windows;
    void displayWindowWithAlertMsg(const QString &message) override { windows << message; }
    int ask(const QString &, const QString &, const QString &, const QString &, Harmless) override { return 1; }
};
} // namespace

TEST_F(ErrorReportToService, FormChecksItsFieldsAndTellsTheOutcome)
{
    bundle->pathForKey(QStringLiteral("MonitorTraceFilePath")); // makes the log folder
    Alerts alerts;
    {
        ErrorReportForm form(&alerts);
        EXPECT_FALSE(form.prepare()) << "no sign-in";
        EXPECT_EQ(alerts.windows.size(), 1);
        const QString signIn =
            SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath);
        QDir().mkpath(QFileInfo(signIn).absolutePath());
        ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"QuarvelUsername", "alice"}}));
        ASSERT_TRUE(form.prepare());
        EXPECT_EQ(form.accountField->text(), QStringLiteral("alice"));
        QFile trace(bundle->pathForKey(QStringLiteral("MonitorTraceFilePath")));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        EXPECT_TRUE(trace.readAll().contains("Old Architecture")) << "the form's opening names the architecture";

        struct Case {
            const char *email, *message, *alert;
        };
        for (const Case &c : {Case{"", "x", "Enter an email address "}, Case{"nobody", "x", "Provide a valid email address"},
                              Case{"a@example.com", " \n\t", "Enter your feedback/query."}}) {
            form.emailField->setText(QString::fromUtf8(c.email));
            form.messageArea->setPlainText(QString::fromUtf8(c.message));
            form.sendErrorReport();
            EXPECT_EQ(alerts.windows.last(), QString::fromUtf8(c.alert));
            EXPECT_TRUE(form.sendButton->isEnabled());
        }
        form.show();
        form.messageArea->setPlainText(QStringLiteral("It stopped"));
        QEventLoop loop;
        bool sent = false;
        QObject::connect(&form, &ErrorReportForm::finished, &loop, [&](bool ok) {
            sent = ok;
            loop.quit();
        });
        form.sendErrorReport();
        EXPECT_FALSE(form.sendButton->isEnabled());
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(sent);
        EXPECT_FALSE(form.isVisible());
    }
    QStringList paths;
    for (const QVariantMap &request : service.journal())
        paths << request.value("path").toString();
    EXPECT_EQ(paths, (QStringList{"/quarvel/app/getRemoteIP", "/cgi-bin/Notify_unicode"}));
    const QByteArray body = service.journal().last().value("body").toByteArray();
    EXPECT_TRUE(formValue(body, QStringLiteral("CONTENT")).contains(QStringLiteral("Gateway IP: 127.0.0.1\n")));
    reloadZPLocalizedStringTable();
}

TEST(ErrorReport, HelpPageOfTheSiteForEachInstallation)
{
    ensureSchedulerTestApp();
    TestBundle bundle(MainBundle::Application::Monitor, {{"WebSiteURL", "https://127.0.0.1:8444"}});
    reloadZPLocalizedStringTable();
    EXPECT_EQ(MonitorSchedulerController::errorReportHelpPage(false),
              QUrl(QStringLiteral("https://127.0.0.1:8444/help/Mac/send_error_report.htm")));
    EXPECT_EQ(MonitorSchedulerController::errorReportHelpPage(true),
              QUrl(QStringLiteral("https://127.0.0.1:8444/help/mac-thin/send_error_report")));
    {
        SchedulerHost host;
        QList<QUrl> opened;
        host.openUrl = [&opened](const QUrl &page) { opened << page; };
        MonitorSchedulerController controller(host);
        controller.onlineHelp();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened.first().path().endsWith(QStringLiteral("send_error_report.htm")) ||
                    opened.first().path().endsWith(QStringLiteral("send_error_report")));
        // The form's Help button asks for it (the monitor connects it to the page above).
        ErrorReportForm form(nullptr);
        QSignalSpy asked(&form, &ErrorReportForm::helpRequested);
        QTest::mouseClick(form.helpButton, Qt::LeftButton);
        EXPECT_EQ(asked.count(), 1);
    }
    TestBundle plain(MainBundle::Application::Monitor, {{"WebSiteURL", "http://127.0.0.1:8444"}});
    reloadZPLocalizedStringTable();
    EXPECT_TRUE(MonitorSchedulerController::errorReportHelpPage(false).isEmpty()) << "no plain http page";
    reloadZPLocalizedStringTable();
}

namespace {

QString monitorTrace(const TestBundle &bundle)
{
    QFile file(bundle.pathForKey(QStringLiteral("MonitorTraceFilePath")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ErrorReport, ArchitectureLineFollowsTheEntryTheSignInDetailsName)
{
    struct Case {
        QVariantMap details;
        const char *line;
    };
    const Case cases[] = {
        {{}, "Old Architecture"},
        {{{"serverName", "host"}, {"host", "vorn42.example"}}, "New Architecture"},
        {{{"serverName", "host"}, {"host", "web42.example"}}, "Old Architecture"},
        // Nothing under the server's name: the user name's entry decides.
        {{{"serverName", "none"}, {"ZephaneUserName", "alice"}, {"alice", "vornalice"}}, "New Architecture"},
        {{{"serverName", "vorn1"}}, "Old Architecture"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MonitorErrorReport::architectureLine(c.details), QString::fromUtf8(c.line)) << c.line;
}

TEST_F(ErrorReportToService, ABrokenProxyStopsEitherReportWithItsOwnTraceLine)
{
    bundle->pathForKey(QStringLiteral("MonitorTraceFilePath")); // makes the log folder
    // A proxy on a port nobody listens on: the network check cannot pass.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const quint16 port = gone.serverPort();
    gone.close();
    const QString proxy = bundle->pathForKey(QStringLiteral("ProxySetting"));
    QDir().mkpath(QFileInfo(proxy).absolutePath());
    ASSERT_TRUE(PropertyList::write(proxy, QVariantMap{{"ProxyEnable", 1}, {"ProxyAuthEnable", 0},
                                                       {"ProxyAddress", "127.0.0.1"}, {"ProxyPort", QString::number(port)}}));
    for (const bool console : {false, true}) {
        QString why;
        EXPECT_FALSE(MonitorErrorReport::post("x=1", console, &why));
        const QString line = console ? QStringLiteral("Proxy failure:Send error report to server failed in schedular controller")
                                     : QStringLiteral("Proxy failure:Send error report failed in schedular controller");
        EXPECT_EQ(why, line);
        EXPECT_TRUE(monitorTrace(*bundle).contains(line)) << console;
    }
    for (const QVariantMap &request : service.journal())
        EXPECT_NE(request.value("path").toString(), QStringLiteral("/cgi-bin/Notify_unicode")) << "nothing was posted";
    reloadZPLocalizedStringTable();
}
