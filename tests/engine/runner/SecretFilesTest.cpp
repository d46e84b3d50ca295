#include "tests/engine/runner/RunnerTestSupport.h"

#include "common/account/QuarvelEngineSecretFiles.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

TEST(EngineSecretFiles, OwnerOnlyFilesInAnOwnerOnlyFolderGoneWithTheOperation)
{
    RunnerBundle world;
    const QString parent = world.bundle.root() + QStringLiteral("/Operation");
    QString folder;
    QString passwordFile;
    {
        QuarvelEngineSecretFiles secrets(parent);
        ASSERT_TRUE(secrets.isValid());
        folder = secrets.folder();
        EXPECT_EQ(modeOf(folder), 0700u);
        const QString password = secrets.passwordFileArgument(engineEncoded(QStringLiteral("pw")));
        const QString key = secrets.privateKeyArgument(engineEncoded(QStringLiteral("my key")));
        ASSERT_TRUE(password.startsWith(QLatin1String("--password-file=")));
        ASSERT_TRUE(key.startsWith(QLatin1String("--pvt-key=")));
        passwordFile = password.mid(int(qstrlen("--password-file=")));
        const QString keyFile = key.mid(int(qstrlen("--pvt-key=")));
        EXPECT_EQ(QFileInfo(passwordFile).absolutePath(), folder);
        EXPECT_EQ(modeOf(passwordFile), 0600u);
        EXPECT_EQ(modeOf(keyFile), 0600u);
        EXPECT_EQ(readTextFile(passwordFile), engineEncoded(QStringLiteral("pw")));
        // Neither argument carries the secret itself.
        EXPECT_FALSE(password.contains(engineEncoded(QStringLiteral("pw"))));
        // Written again, the file is replaced, not appended to.
        secrets.passwordFileArgument(engineEncoded(QStringLiteral("new")));
        EXPECT_EQ(readTextFile(passwordFile), engineEncoded(QStringLiteral("new")));
    }
    EXPECT_FALSE(QFileInfo::exists(passwordFile));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(parent));
}

// An account's key session file: the key alone, owner-only, in the folder and gone with it; with
// no key the file is empty (the engine then says the key is missing); no folder, no file.
TEST(EngineSecretFiles, AnAccountsKeySessionFileHoldsItsKeyAndGoesWithTheOperation)
{
    RunnerBundle world;
    QString path;
    {
        QuarvelEngineSecretFiles secrets(world.bundle.root() + QStringLiteral("/Operation"));
        path = secrets.pvtKeySessionFileForUser(QStringLiteral("acct"), QStringLiteral("the-key"));
        ASSERT_FALSE(path.isNull());
        EXPECT_EQ(QFileInfo(path).absolutePath(), secrets.folder());
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(readTextFile(path), QStringLiteral("the-key"));
        const QString none = secrets.pvtKeySessionFileForUser(QStringLiteral("no-key"), QString());
        ASSERT_FALSE(none.isNull());
        EXPECT_TRUE(readTextFile(none).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString blocker = world.bundle.root() + QStringLiteral("/plain-file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QuarvelEngineSecretFiles nowhere(blocker + QStringLiteral("/Operation"));
    EXPECT_TRUE(nowhere.pvtKeySessionFileForUser(QStringLiteral("acct"), QStringLiteral("the-key")).isNull());
}
