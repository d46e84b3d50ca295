// "Backup Now" in the monitor, run by the real engine: the stand-in service with a demo account and
// the engine come from zp-link-client's demo world; the monitor writes the immediate job into the
// profile's schedule file and the engine's scheduler starts it.
#include "MonitorTestSupport.h"

#include "scheduler/QuarvelSchedulerController.h"
#include "scheduler/SchedulerFilePaths.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace monitortest;

namespace {

QString buildDir()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build);
}

// The demo world kept running by "zp-link-client serve" until the test ends.
struct DemoWorld {
    QTemporaryDir folder;
    QProcess process;
    QString portFile, profile, account;

    bool start()
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(buildDir() + QStringLiteral("/bin/zp-link-client"),
                      {QStringLiteral("serve"), folder.path() + QStringLiteral("/demo")});
        if (!process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && account.isEmpty() && process.state() == QProcess::Running) {
            if (!process.canReadLine() && !process.waitForReadyRead(500))
                continue;
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("port-file=")))
                portFile = line.section(QLatin1Char('='), 1);
            else if (line.startsWith(QLatin1String("profile=")))
                profile = line.section(QLatin1Char('='), 1);
            else if (line.startsWith(QLatin1String("account=")))
                account = line.section(QLatin1Char('='), 1);
        }
        return !account.isEmpty();
    }
    QString home() const { return folder.path() + QStringLiteral("/demo/homes/") + profile; }
    QString engineOutput() const
    {
        QFile file(folder.path() + QStringLiteral("/demo/engine-output.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000)) : QString();
    }
    ~DemoWorld()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(ScheduledBackupWithEngine, BackupNowIsStartedByTheEnginesScheduler)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine only starts as root";
    for (const char *program : {"zp-link-client", "ZazivurAvevez", "standin-service", "qvornutil"}) {
        if (!QFileInfo::exists(buildDir() + QStringLiteral("/bin/") + QLatin1String(program)))
            GTEST_SKIP() << program << " is not built";
    }
    ensureApplication();
    DemoWorld world;
    ASSERT_TRUE(world.start()) << world.process.readAllStandardError().toStdString();

    TestBundle monitorBundle(MainBundle::Application::Monitor, {{QStringLiteral("TCPPortFile"), world.portFile}});
    // The monitor runs as the profile's user: its files are the demo home's.
    qputenv("HOME", world.home().toLocal8Bit());
    reloadZPLocalizedStringTable();
    const QString signIn = SchedulerFilePaths::pathForApplicationFile(4);
    QVariantMap details = PropertyList::readDictionary(signIn);
    ASSERT_FALSE(details.isEmpty()) << "the demo signs the account in at " << signIn.toStdString();
    details.insert(QStringLiteral("QuarvelUsername"), world.account);
    details.insert(QStringLiteral("profileName"), world.profile);
    details.insert(QStringLiteral("serverName"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(PropertyList::write(signIn, details));

    SchedulerHost host;
    host.consoleUser = world.profile;
    QStringList notices;
    host.showNotice = [&notices](const QString &, const QString &text) { notices << text; };
    QuarvelSchedulerController scheduler(host);
    ASSERT_TRUE(scheduler.backupNow());
    QList<QuarvelScheduleItem> items = scheduler.scheduleFile().read().value_or(QList<QuarvelScheduleItem>());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().frequency(), QuarvelScheduleItem::Immediate);
    EXPECT_EQ(items.first().username(), world.account + QStringLiteral(": ") + world.profile);
    EXPECT_EQ(notices.size(), 1);

    // Due 45 s ahead; the engine's scheduler looks every 30 s.
    QList<int> seen;
    RecordingEnginePeer::waitFor(
        [&] {
            items = scheduler.scheduleFile().read().value_or(QList<QuarvelScheduleItem>());
            const int status = items.isEmpty() ? -1 : items.first().status();
            if (seen.isEmpty() || seen.last() != status)
                seen << status;
            return status == -1 || status == QuarvelScheduleItem::Completed || status == QuarvelScheduleItem::Cancelled;
        },
        240000);
    std::string trail;
    for (const int status : seen)
        trail += std::to_string(status) + " ";
    EXPECT_TRUE(seen.contains(QuarvelScheduleItem::InProgress)) << trail << world.engineOutput().toStdString();
    EXPECT_TRUE(seen.last() == QuarvelScheduleItem::Completed || seen.last() == -1) << trail;
}

} // namespace
