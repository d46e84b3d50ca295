#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/QVCommandExcecuter.h"
#include "common/account/User.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/sync/WebAccessRequests.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Widgets of the other tests of this program need a QApplication, whichever test runs first.
void ensureWidgetsApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_sync_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Opener : MonitorTargetOpener {
    QStringList urls;
    bool openUrl(const QUrl &url) override
    {
        urls << url.toString(QUrl::FullyEncoded);
        return true;
    }
    bool openFile(const QString &) override { return false; }
};

bool leave(const QString &path, const QVariantList &request, mode_t mode = 0600)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, request, PropertyList::Format::Xml, nullptr, mode) &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

TEST(WebAccessTest, BodiesEscapeEveryValue)
{
    EXPECT_EQ(WebAccessRequests::webAccessBody(QStringLiteral("alice"), QStringLiteral("p&w=1+ 2"),
                                               QStringLiteral("/My Docs/a&b")),
              QByteArray("uid=alice&pwd=p%26w%3D1%2B%202&op_type=browseFolder&folderPaths=%2FMy%20Docs%2Fa%26b&from=sync"));
    EXPECT_EQ(WebAccessRequests::shareBody(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("/f.txt"), false),
              QByteArray("uid=alice&pwd=pw&op_type=share&filePaths=%2Ff.txt&from=sync"));
    EXPECT_EQ(WebAccessRequests::shareBody(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("/d"), true),
              QByteArray("uid=alice&pwd=pw&op_type=share&folderPaths=%2Fd&from=sync"));
}

TEST(WebAccessTest, OnlyASuccessReplyOpensTheTokenPage)
{
    ensureWidgetsApplication();
    TestBundle bundle(MainBundle::Application::Monitor);
    const struct {
        const char *reply;
        const char *page; // null: nothing opens
    } cases[] = {
        {"SUCCESS:abc123\n", "https://127.0.0.1:8443/quarvel/desktop/Auto?token=abc123"},
        {"SUCCESS:abc:def", "https://127.0.0.1:8443/quarvel/desktop/Auto?token=abc"},
        {"SUCCESS:a&b=c", "https://127.0.0.1:8443/quarvel/desktop/Auto?token=a%26b%3Dc"},
        {"SUCCESS", nullptr},
        {"SUCCESS:", nullptr},
        {"FAILURE:Invalid username or Password", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const auto page = WebAccessRequests::pageForReply(QByteArray(c.reply));
        if (c.page)
            EXPECT_EQ(page ? page->toString(QUrl::FullyEncoded) : QString(), QString::fromLatin1(c.page)) << c.reply;
        else
            EXPECT_FALSE(page.has_value()) << c.reply;
    }
    reloadZPLocalizedStringTable();
}

TEST(WebAccessTest, RequestFilesAreTakenOnlyWhenTheUsersOwnAndAlwaysRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SyncShareDetails.plist"));
    const QVariantList request{QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("/d"), true};

    ASSERT_TRUE(leave(path, request));
    EXPECT_EQ(WebAccessRequests::takeRequest(path), request);
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(leave(path, request, 0644));
    EXPECT_EQ(WebAccessRequests::takeRequest(path), std::nullopt) << "readable by others";
    EXPECT_FALSE(QFile::exists(path));

    const QString target = dir.filePath(QStringLiteral("target.plist"));
    ASSERT_TRUE(leave(target, request));
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_EQ(WebAccessRequests::takeRequest(path), std::nullopt) << "a link";
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(QFile::exists(target)) << "the link's target is left alone";

    if (::geteuid() != 0) {
        GTEST_SKIP() << "a request file of another owner needs root to make";
    }
    ASSERT_TRUE(leave(path, request));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_EQ(WebAccessRequests::takeRequest(path), std::nullopt) << "another user's file";
    EXPECT_FALSE(QFile::exists(path));
}

TEST(WebAccessTest, AShareRequestLeftForTheMonitorOpensTheTokenPage)
{
    ensureWidgetsApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.addAccount(QStringLiteral("alice"), QStringLiteral("p&ss word")));
    TestBundle bundle(MainBundle::Application::Monitor, service.bundleOverrides());
    Opener opener;
    WebAccessRequests requests(&opener);
    QList<bool> answers;
    QObject::connect(&requests, &WebAccessRequests::answered, [&answers](bool opened) { answers << opened; });
    requests.start();

    // The sync helper stand-in leaves the share request (account, password, path, folder flag).
    const QString file = bundle.pathForKey(QStringLiteral("SyncShareDetails"));
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    const QString helper = (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                           QStringLiteral("/bin/synchelper");
    if (!QFileInfo(helper).isExecutable())
        GTEST_SKIP() << "the sync helper stand-in is not built: " << helper.toStdString();
    QProcess leaving;
    leaving.start(helper, {QStringLiteral("request"), QStringLiteral("--user"), QStringLiteral("alice"),
                           QStringLiteral("--machine-id"), QStringLiteral("M1"), QStringLiteral("--file"), file,
                           QStringLiteral("--path"), QStringLiteral("/Sync/a b.txt"), QStringLiteral("--share")});
    leaving.write("p&ss word\n");
    leaving.closeWriteChannel();
    ASSERT_TRUE(leaving.waitForFinished(30000));
    ASSERT_EQ(leaving.exitCode(), 0) << leaving.readAllStandardError().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return !answers.isEmpty(); }, 30000));
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(opener.urls.size(), 1);
    EXPECT_TRUE(opener.urls.first().startsWith(service.url() + QStringLiteral("/quarvel/desktop/Auto?token=")))
        << opener.urls.first().toStdString();

    QByteArray body;
    for (const QVariantMap &request : service.journal())
        if (request.value(QStringLiteral("path")) == QLatin1String("/quarvel/desktop/getToken"))
            body = request.value(QStringLiteral("body")).toByteArray();
    EXPECT_EQ(body, QByteArray("uid=alice&pwd=p%26ss%20word&op_type=share&filePaths=%2FSync%2Fa%20b.txt&from=sync"));

    // A wrong password opens nothing.
    ASSERT_TRUE(leave(bundle.pathForKey(QStringLiteral("SyncOpenWebsiteDetails")),
                      {QStringLiteral("alice"), QStringLiteral("wrong"), QStringLiteral("/Sync")}));
    ASSERT_TRUE(nettest::waitFor([&] { return answers.size() == 2; }, 30000));
    EXPECT_EQ(answers.last(), false);
    EXPECT_EQ(opener.urls.size(), 1);
    reloadZPLocalizedStringTable();
}

TEST(WebAccessTest, PortArgumentLookup)
{
    QVCommandExcecuter runner;
    User::sharedUser()->setPort(QStringLiteral("4433"));
    runner.setCommandArguments({QStringLiteral("--port=4433"), QStringLiteral("x")});
    EXPECT_EQ(runner.getIndexOfUserPort(), 0);
    runner.setCommandArguments({QStringLiteral("-a"), QStringLiteral("alice@127.0.0.1:4433/home")});
    EXPECT_EQ(runner.getIndexOfUserPort(), 1);
    runner.setCommandArguments({QStringLiteral("-a")});
    EXPECT_EQ(runner.getIndexOfUserPort(), -1);
    runner.setCommandArguments({});
    EXPECT_EQ(runner.getIndexOfUserPort(), -1);
}

} // namespace
