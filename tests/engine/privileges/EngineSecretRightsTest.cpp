// The secrets of a run reach the transfer engine in files that only the run's user and root can
// reach, and none outlives the run or the engine.
#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/support/TestUsers.h"

#include "common/account/QuarvelEngineSecretFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

int readsFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return 1;
    char byte = 0;
    const bool read = ::read(fd, &byte, 1) == 1;
    ::close(fd);
    return read ? 0 : 1;
}

} // namespace

TEST(EngineSecretRights, TheRunsUserAloneReadsItsSecretsAndTheyGoWithTheRun)
{
    QString why;
    const auto a = TestUsers::first(&why);
    const auto b = TestUsers::second(&why);
    if (!a || !b)
        GTEST_SKIP() << qPrintable(why);
    RunnerBundle world;
    const QString parent = world.bundle.root() + QStringLiteral("/EngineSecrets");
    TestUsers::allowTraversal(world.bundle.root());
    QString folder;
    QByteArray password;
    {
        QuarvelEngineSecretFiles secrets(parent, SafeFile::Owner{a->uid, a->gid});
        ASSERT_TRUE(secrets.isValid());
        const QString argument = secrets.passwordFileArgument(QStringLiteral("encoded"));
        ASSERT_TRUE(argument.startsWith(QLatin1String("--password-file=")));
        ASSERT_FALSE(secrets.privateKeyArgument(QStringLiteral("key")).isEmpty());
        folder = secrets.folder();
        password = QFile::encodeName(argument.mid(int(qstrlen("--password-file="))));

        EXPECT_EQ(statOf(parent).st_uid, 0u);
        EXPECT_EQ(statOf(parent).st_mode & 07777, 0711u);
        EXPECT_EQ(statOf(folder).st_uid, a->uid);
        EXPECT_EQ(statOf(folder).st_mode & 07777, 0500u);
        EXPECT_EQ(statOf(QFile::decodeName(password)).st_uid, a->uid);
        EXPECT_EQ(statOf(QFile::decodeName(password)).st_mode & 07777, 0400u);
        EXPECT_EQ(TestUsers::runAs(*a, [&] { return readsFile(password); }), 0);
        EXPECT_EQ(TestUsers::runAs(*b, [&] { return readsFile(password); }), 1);
        // Nobody else lists the parent to find the run's folder.
        const QByteArray parentName = QFile::encodeName(parent);
        EXPECT_EQ(TestUsers::runAs(
                      *b, [&] { return ::open(parentName.constData(), O_RDONLY | O_DIRECTORY) < 0 ? 0 : 1; }),
                  0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(EngineSecretRights, TheEngineSweepsSecretFoldersThatEarlierRunsLeft)
{
    RunnerBundle world;
    const QString parent = world.bundle.root() + QStringLiteral("/EngineSecrets");
    QString left;
    {
        QuarvelEngineSecretFiles secrets(parent);
        ASSERT_FALSE(secrets.passwordFileArgument(QStringLiteral("encoded")).isEmpty());
        left = secrets.folder();
        // An engine that ended abruptly: the folder stays behind.
        ASSERT_TRUE(QDir().rename(left, parent + QStringLiteral("/.engine-secrets-left")));
    }
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/kept")));
    QuarvelEngineSecretFiles::sweep(parent);
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("kept")});
}
