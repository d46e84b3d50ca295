#include "tests/support/QtPrinters.h"

#include "common/platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(SafeFile, ReplaceAndCreateKeepModesAndLeaveNothingAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.plist");
    EXPECT_EQ(SafeFile::create(path, "one"), SafeFile::Result::Written);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(SafeFile::create(path, "two"), SafeFile::Result::Exists);
    EXPECT_EQ(read(path), "one");
    ASSERT_TRUE(SafeFile::replace(path, "three", 0644));
    EXPECT_EQ(read(path), "three");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"settings.plist"}));
}

TEST(SafeFile, ErrorsAreReported)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(SafeFile::replace(dir.filePath("missing/x"), "x", 0600, &error));
    EXPECT_FALSE(error.isEmpty());
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(dir.filePath("target"), link));
    error.clear();
    EXPECT_FALSE(SafeFile::replace(link, "x", 0600, &error));
    EXPECT_TRUE(error.contains("symbolic link"));
    EXPECT_FALSE(QFile::exists(dir.filePath("target")));
    EXPECT_EQ(SafeFile::create(link, "x"), SafeFile::Result::Exists);
    EXPECT_FALSE(QFile::exists(dir.filePath("target")));
}
