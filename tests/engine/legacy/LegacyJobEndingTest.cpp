#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/legacy/LegacyJobEnding.h"
#include "engine/legacy/LegacyKeySessionFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = LegacyJobEnding::Kind;
using Facts = LegacyJobEnding::Facts;

TEST(LegacyJobEnding, OneOutcomePerJobFromItsFlags)
{
    struct Case {
        const char *name;
        std::function<void(Facts &)> set;
        Kind kind;
        QString message;
        bool stopChannel;
    };
    const QList<Case> cases{
        {"backup success", [](Facts &) {}, Kind::Success, "", true},
        {"backup after a critical error sends nothing", [](Facts &f) { f.errorCode = 1005; }, Kind::None, "", true},
        {"backup failures", [](Facts &f) { f.failureCount = 2; }, Kind::Fail, "", true},
        {"backup over quota", [](Facts &f) { f.quotaExceeded = true; }, Kind::OverQuota, "Quota Exceeded", true},
        {"backup cancel wins over space",
         [](Facts &f) {
             f.cancelled = true;
             f.spaceError = true;
         },
         Kind::Cancel, "", true},
        {"backup retries exhausted with files missing",
         [](Facts &f) {
             f.retryCountEngine1 = 10;
             f.cancelled = true;
         },
         Kind::Fail, LegacyJobEnding::kConnectionFailed, true},
        {"backup retries exhausted but every file accounted for",
         [](Facts &f) {
             f.retryCountEngine2 = 10;
             f.allFilesAccountedFor = true;
         },
         Kind::Success, "", true},
        {"restore under maintenance leaves the console's progress",
         [](Facts &f) {
             f.restore = true;
             f.underMaintenance = true;
         },
         Kind::Fail, "Account is under maintenance", false},
        {"restore with the key flag reports only that",
         [](Facts &f) {
             f.restore = true;
             f.incorrectEncryptionKey = true;
             f.retryCountEngine1 = 11;
             f.cancelled = true;
         },
         Kind::Fail, LegacyJobEnding::kEncryptionFailed, true},
        {"restore with a wrong password sends nothing",
         [](Facts &f) {
             f.restore = true;
             f.incorrectPassword = true;
         },
         Kind::None, "", true},
        {"restore retries exhausted", [](Facts &f) {
             f.restore = true;
             f.retryCountEngine2 = 10;
         },
         Kind::Fail, LegacyJobEnding::kConnectionFailed, true},
    };
    for (const Case &c : cases) {
        Facts facts;
        c.set(facts);
        const auto ending = LegacyJobEnding::decide(facts);
        EXPECT_EQ(ending.kind, c.kind) << c.name;
        EXPECT_EQ(ending.message, c.message) << c.name;
        EXPECT_EQ(ending.stopProgressChannel, c.stopChannel) << c.name;
    }
    Facts restore;
    restore.restore = true;
    EXPECT_EQ(LegacyJobEnding::decide(restore).operationName, "Restore");
    EXPECT_EQ(LegacyJobEnding::decide(restore).progressType, "3");

    LegacyJobEnding guard;
    EXPECT_TRUE(guard.enterCleanUp());
    EXPECT_FALSE(guard.enterCleanUp());
    guard.reset();
    EXPECT_TRUE(guard.enterCleanUp());
}

TEST(LegacyKeySessionFile, OwnerOnlyAndGoneWithTheJob)
{
    TestBundle bundle;
    QTemporaryDir folder;
    QDir().mkpath(folder.path() + "/acct");
    {
        QFile key(folder.path() + "/acct/ZPKey.txt");
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(encryptedString("my secret key").toUtf8());
    }
    const passwd *self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    QString path;
    {
        LegacyKeySessionFile session;
        path = session.create(folder.path(), "acct", QString::fromLocal8Bit(self->pw_name));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.endsWith("_k.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "my secret key");
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    // No key, no file; an account that is not one path component reads nothing.
    LegacyKeySessionFile none;
    EXPECT_TRUE(none.create(folder.path(), "nobody", "root").isEmpty());
    EXPECT_TRUE(LegacyKeySessionFile::privateKeyValueForUser(folder.path(), "../acct").isNull());
}
