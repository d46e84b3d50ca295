#include "common/account/ZPUtility.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool endsSoon(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (!ProcessTable::hasEnded(pid)) {
        if (timer.elapsed() > 5000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString currentUserName()
{
    const struct passwd *me = ::getpwuid(::geteuid());
    return me ? QString::fromLocal8Bit(me->pw_name) : QString();
}

} // namespace

TEST(ZPUtilityProcesses, OnlyProcessesThisProgramStartedAreStopped)
{
    EXPECT_EQ(ZPUtility::killProcess(0), 0);
    EXPECT_EQ(ZPUtility::killProcess(-7), 0);
    EXPECT_EQ(ZPUtility::killProcess(1), -1);
    EXPECT_EQ(ZPUtility::killProcess(::getpid()), -1);

    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_EQ(ZPUtility::killProcess(child.processId()), 0);
    EXPECT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const qint64 started = ZPUtility::executeShellCommandAsynchronously("sleep", {"30"});
    ASSERT_GT(started, 0);
    EXPECT_EQ(ZPUtility::killProcess(started), 0);
    EXPECT_TRUE(endsSoon(started));

    // Detached without being recorded: somebody else's as far as we can tell.
    qint64 stranger = 0;
    ASSERT_TRUE(QProcess::startDetached("sleep", {"30"}, QString(), &stranger));
    EXPECT_EQ(ZPUtility::killProcess(stranger), -1);
    EXPECT_FALSE(ProcessTable::hasEnded(stranger));
    ::kill(pid_t(stranger), SIGKILL);
}

TEST(ZPUtilityProcesses, CommandsTakeTheirArgumentsLiterally)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("marker");
    const QString text = "$(touch " + marker + "); `touch " + marker + "` | > *";
    const auto echo = ZPUtility::taskForShellCommand("/bin/echo", {text});
    echo->start();
    ASSERT_TRUE(echo->waitForFinished());
    EXPECT_EQ(QString::fromUtf8(echo->readAllStandardOutput()), text + "\n");
    EXPECT_FALSE(QFile::exists(marker));

    const auto task = ZPUtility::taskForShellCommand("/bin/echo", {"a"});
    EXPECT_EQ(task->state(), QProcess::NotRunning);
    EXPECT_EQ(task->program(), QString("/bin/echo"));
    EXPECT_EQ(ZPUtility::executeShellCommandAsynchronously(QString(), {}), 0);
}

TEST(ZPUtilityProcesses, ApplicationsAreProgramsInstalledWithABundle)
{
    // <prefix>/bin/Sleeper with its bundle at <prefix>/share/Sleeper, as the applications install.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("bin"));
    QDir().mkpath(dir.filePath("share/Sleeper"));
    const QString program = dir.filePath("bin/Sleeper");
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    ASSERT_TRUE(PropertyList::write(dir.filePath("share/Sleeper/Info.plist"),
                                    QVariantMap{{"CFBundleName", "Sleepy Application"}}));
    const QString bare = dir.filePath("bin/Bare");
    ASSERT_TRUE(QFile::copy("/bin/sleep", bare));

    QProcess app;
    app.start(program, {"30"});
    ASSERT_TRUE(app.waitForStarted());
    QProcess plain;
    plain.start(bare, {"30"});
    ASSERT_TRUE(plain.waitForStarted());

    const QVariantMap info = ZPUtility::infoForPID(app.processId());
    EXPECT_EQ(info.value("CFBundleName").toString(), QString("Sleepy Application"));
    EXPECT_EQ(info.value("BundlePath").toString(), QDir::cleanPath(dir.filePath("share/Sleeper")));
    EXPECT_EQ(info.value("CFBundleExecutable").toString(), program);
    EXPECT_FALSE(ZPUtility::infoForPID(plain.processId()).contains("CFBundleName"));
    EXPECT_TRUE(ZPUtility::infoForPID(999999999).isEmpty());

    const QStringList running = ZPUtility::getBSDProcessList();
    EXPECT_TRUE(running.contains("Sleepy Application"));
    EXPECT_FALSE(running.contains("Bare"));

    EXPECT_TRUE(ZPUtility::isApplicationRunningForUser("Sleeper", currentUserName()));
    EXPECT_FALSE(ZPUtility::isApplicationRunningForUser("NoSuchApplication", currentUserName()));
    EXPECT_FALSE(ZPUtility::isApplicationRunningForUser("Sleeper", "no-such-user-here"));
    // A command that only names a program (a build of it, say) is not the program running.
    QProcess naming;
    naming.start("/bin/sh", {"-c", "sleep 30; :", "Lookalike"});
    ASSERT_TRUE(naming.waitForStarted());
    EXPECT_FALSE(ZPUtility::isApplicationRunningForUser("Lookalike", currentUserName()));
    naming.kill();
    naming.waitForFinished();

    app.kill();
    plain.kill();
    app.waitForFinished();
    plain.waitForFinished();
}
