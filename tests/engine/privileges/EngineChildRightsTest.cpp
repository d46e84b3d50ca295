// The transfer engine's child runs with the profile's user's rights alone: the spawn layer takes
// the user's groups, group and user id before the program runs, nothing of root's capabilities or
// descriptors reaches the child, and the engine runner never falls back to root for a profile it
// cannot find.
#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/support/TestUsers.h"

#include "common/platform/ChildProcessSpawner.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// What a shell started through the spawn layer says about itself.
QMap<QString, QString> identityOf(const ChildSpawnOptions &base, QString *error = nullptr)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    ChildSpawnOptions options = base;
    options.arguments = {
        QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("echo uid=$(id -u); echo gid=$(id -g); echo groups=$(id -G); "
                       "echo fds=$(ls /proc/$$/fd | tr '\\n' ' '); echo dir=$(pwd); "
                       "echo env=$(env | sort | tr '\\n' ' '); "
                       "grep -E '^(CapEff|CapPrm|CapAmb|NoNewPrivs):' /proc/$$/status | tr -d '\\t' "
                       "| sed 's/:/=/'")};
    options.standardOutput = out[1];
    const Result<pid_t> child = ChildProcessSpawner::spawn(options);
    ::close(out[1]);
    QMap<QString, QString> answers;
    if (!child) {
        if (error)
            *error = child.error();
        ::close(out[0]);
        return answers;
    }
    QFile reader;
    reader.open(out[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    for (const QByteArray &line : reader.readAll().split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            answers.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)).trimmed());
    }
    int status = 0;
    ::waitpid(child.value(), &status, 0);
    return answers;
}

QStringList groupsOf(const ChildUser &user)
{
    QStringList names;
    for (gid_t gid : user.groups)
        names << QString::number(gid);
    names.sort();
    names.removeDuplicates();
    return names;
}

QStringList sortedWords(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.sort();
    words.removeDuplicates();
    return words;
}

class Recorder : public QuarvelCoreOperationProcessLibProtocol {
public:
    QStringList data;
    QStringList errors;
    int finished = 0;
    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *) override { data << text; }
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *) override
    {
        errors << text;
    }
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *) override { ++finished; }
    bool taskCancelledDuringExecution() override { return false; }
};

} // namespace

TEST(EngineChildRights, AChildForAUserHasItsIdsAndGroupsAndNothingOfRoot)
{
    QString why;
    const auto a = TestUsers::first(&why);
    if (!a)
        GTEST_SKIP() << qPrintable(why);
    const Result<ChildUser> user = ChildUser::forName(a->name);
    ASSERT_TRUE(user.ok()) << qPrintable(user.error());
    EXPECT_EQ(user->uid, a->uid);

    // A descriptor of the engine that is not close-on-exec (a file only root may read) must not
    // reach the child.
    const int leaked = ::open("/proc/self/status", O_RDONLY);
    ASSERT_GE(leaked, 3);
    ChildSpawnOptions options;
    options.user = user.value();
    options.environment = QMap<QString, QString>{{QStringLiteral("ONLY"), QStringLiteral("this")}};
    options.workingDirectory = QStringLiteral("/");
    QString error;
    const QMap<QString, QString> seen = identityOf(options, &error);
    ::close(leaked);
    ASSERT_FALSE(seen.isEmpty()) << qPrintable(error);

    EXPECT_EQ(seen.value(QStringLiteral("uid")), QString::number(a->uid));
    EXPECT_EQ(seen.value(QStringLiteral("gid")), QString::number(a->gid));
    EXPECT_EQ(sortedWords(seen.value(QStringLiteral("groups"))), groupsOf(user.value()));
    EXPECT_FALSE(sortedWords(seen.value(QStringLiteral("groups"))).contains(QStringLiteral("0")));
    for (const char *capability : {"CapEff", "CapPrm", "CapAmb"})
        EXPECT_EQ(seen.value(QLatin1String(capability)), QStringLiteral("0000000000000000")) << capability;
    EXPECT_EQ(seen.value(QStringLiteral("NoNewPrivs")), QStringLiteral("1"));
    EXPECT_FALSE(sortedWords(seen.value(QStringLiteral("fds"))).contains(QString::number(leaked)));
    EXPECT_EQ(seen.value(QStringLiteral("env"))
                  .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                  .filter(QStringLiteral("ONLY=")),
              QStringList{QStringLiteral("ONLY=this")});
    EXPECT_EQ(seen.value(QStringLiteral("dir")), QStringLiteral("/"));
}

TEST(EngineChildRights, AChildForRootKeepsRootsIds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const Result<ChildUser> root = ChildUser::forName(QStringLiteral("root"));
    ASSERT_TRUE(root.ok()) << qPrintable(root.error());
    ChildSpawnOptions options;
    options.user = root.value();
    const QMap<QString, QString> seen = identityOf(options);
    EXPECT_EQ(seen.value(QStringLiteral("uid")), QStringLiteral("0"));
    EXPECT_EQ(seen.value(QStringLiteral("gid")), QStringLiteral("0"));
}

TEST(EngineChildRights, AWorkingFolderTheUserCannotEnterStopsTheStartWithItsReason)
{
    QString why;
    const auto a = TestUsers::first(&why);
    if (!a)
        GTEST_SKIP() << qPrintable(why);
    // Entered only after the ids are taken: root's private folder is not the user's to work in.
    RunnerBundle world;
    const QString closed = world.bundle.root() + QStringLiteral("/root only");
    ASSERT_TRUE(QDir().mkpath(closed));
    ::chmod(QFile::encodeName(closed).constData(), 0700);
    ChildSpawnOptions options;
    options.arguments = {QStringLiteral("/bin/true")};
    options.user = ChildUser::forName(a->name).value();
    options.workingDirectory = closed;
    const Result<pid_t> child = ChildProcessSpawner::spawn(options);
    ASSERT_FALSE(child.ok());
    EXPECT_TRUE(child.error().contains(QLatin1String("working folder"))) << qPrintable(child.error());

    options.workingDirectory.clear();
    options.arguments = {QStringLiteral("/usr/bin/zp-no-such-program")};
    const Result<pid_t> missing = ChildProcessSpawner::spawn(options);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().contains(QLatin1String("No such file"))) << qPrintable(missing.error());
}

// The engine runner as a profile's run uses it: the child runs as the profile's user and writes
// its output into a file the runner made for it in a root-owned run folder.
TEST(EngineChildRights, TheRunnerStartsTheEngineAsTheProfilesUser)
{
    QString why;
    const auto a = TestUsers::first(&why);
    if (!a)
        GTEST_SKIP() << qPrintable(why);
    RunnerBundle world;
    const QString folder = QuarvelOperationFolder::runFolderForProfile(a->name, QStringLiteral("carol"),
                                                                       QStringLiteral("Backup"));
    ASSERT_FALSE(folder.isEmpty());
    const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder);
    ASSERT_TRUE(made) << qPrintable(made.error());
    TestUsers::allowTraversal(folder);

    Recorder recorder;
    QuarvelCoreOperationProcessLib runner(&recorder);
    runner.setTimings(fastTimings());
    runner.setProfile(a->name);
    runner.setOutDataFilePath(folder + QStringLiteral("OutData_1.txt"));
    runner.setErrorDataFilePath(folder + QStringLiteral("ErrorData_1.txt"));
    runner.setArguments(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("echo \"ran as $(id -u)\" >> \"$0\"; touch \"$1\" || echo refused >> \"$0\""),
         folder + QStringLiteral("OutData_1.txt"), folder + QStringLiteral("planted")});
    runner.startProcess();
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(recorder.errors.join(QString()));
    EXPECT_EQ(recorder.data.join(QString()), QStringLiteral("ran as %1\nrefused\n").arg(a->uid));
    // The child cannot add anything of its own to the run folder.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("planted")));
}

TEST(EngineChildRights, AProfileWithoutAUserAccountFailsTheRunAndNothingStarts)
{
    RunnerBundle world;
    const QString marker = world.bundle.root() + QStringLiteral("/ran");
    Recorder recorder;
    QuarvelCoreOperationProcessLib runner(&recorder);
    runner.setTimings(fastTimings());
    runner.setOutDataFilePath(world.bundle.root() + QStringLiteral("/OutData_1.txt"));
    runner.setErrorDataFilePath(world.bundle.root() + QStringLiteral("/ErrorData_1.txt"));
    runner.setArguments(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("touch \"$0\""), marker});
    for (const QString &profile : {QStringLiteral("zp-no-such-user"), QString()}) {
        recorder.errors.clear();
        runner.setProfile(profile);
        runner.setArguments(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("touch \"$0\""), marker});
        runner.startProcess();
        ASSERT_EQ(recorder.errors.size(), 1) << qPrintable(profile);
        EXPECT_TRUE(recorder.errors.first().contains(
            QLatin1String("Failed to start the transfer engine for the profile")))
            << qPrintable(recorder.errors.first());
        EXPECT_EQ(runner.lastTerminationStatus(), -1);
        EXPECT_FALSE(QFile::exists(marker));
    }
    EXPECT_EQ(recorder.finished, 2);
}
