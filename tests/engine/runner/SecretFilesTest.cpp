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
