// A restore destination chosen on the web console reaches the windowed application: the real
// engine, signed in through the application, keeps the profile's console session with the stand-in
// service; the console page sets the restore path and the restore tab shows it.
#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/support/ConsoleStandin.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("console.path@example.com");
const QString kPassword = QStringLiteral("path pass");

} // namespace

TEST(ConsoleSetPathEndToEnd, ThePathSetOnTheConsoleShowsInTheRestoreTab)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    // Every service host of the engine and its console's web socket are the stand-in's.
    world.engineTable = [](const LoopbackService &service) {
        QVariantMap table;
        for (const char *key : {"PingServerURL", "WebSiteURL", "AccountWebServerURL", "SyncStorageServerURL", "SyncWebServerURL"})
            table.insert(QLatin1String(key), service.url());
        table.insert(QStringLiteral("PinnedRootCertificatePath"), service.caPath());
        table.insert(QStringLiteral("RemoteManagePort"), QString::number(ConsoleStandin(service).port()));
        return table;
    };
    // The engine asks the machine's reachability only when it was not running five minutes ago;
    // a test machine may have no outside network at all, and loopback is all this test needs.
    const auto recentStart = [&world] {
        const QString count = world.bundle->relocated(QStringLiteral("/var/lib/Quarvel/RemoteLoginCount.plist"));
        QDir().mkpath(QFileInfo(count).path());
        QFile file(count);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::toData(QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTime().addSecs(-10)}}));
        file.close();
    };
    world.startWithTabs(
        kUser, kPassword, [](QVMainControllerOptions &options) { options.restoreTab = &QVMainControllerRestoreHost::makeTab; },
        recentStart);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The sign-in alone gives the engine the console's server and flow: the profile's session opens
    // on the sign-in message, without waiting for the engine's daily refresh of the account.
    world.signInPlain(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto *restore = dynamic_cast<RemoteViewController *>(world.controller->views().restore);
    ASSERT_NE(restore, nullptr);

    const QString chosen = world.bundle->home() + QStringLiteral("/Restored from the console");
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_NE(restore->restoreDestination(), chosen);
    const QString message = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("setpath")},
                                  {QStringLiteral("content"), QJsonObject{{QStringLiteral("path"), chosen}}}})
            .toJson(QJsonDocument::Compact));
    // The page attaches once the engine's session for the profile is up.
    const ConsoleStandin console(*world.service);
    ASSERT_TRUE(nettest::waitFor(
        [&] {
            return console.run({QStringLiteral("--user"), kUser, QStringLiteral("--profile"), consoleName(),
                                QStringLiteral("--message"), message, QStringLiteral("--wait"), QStringLiteral("1")}) == 0;
        },
        60000))
        << "no console session of the profile; the engine's remote trace ends:\n" << [&] {
               const QString trace = PropertyList::readDictionary(world.bundle->root() + "/engine-bundle/Localizable.plist")
                                         .value(QStringLiteral("RemoteTraceFile"))
                                         .toString();
               QFile file(trace);
               return file.open(QIODevice::ReadOnly) ? file.readAll().right(3000).toStdString() : "(no trace at " + trace.toStdString() + ")";
           }();
    EXPECT_TRUE(nettest::waitFor([&] { return restore->restoreDestination() == chosen; }, 30000))
        << restore->restoreDestination().toStdString();
}
