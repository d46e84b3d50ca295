#include "QvornHashCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {
struct stat identity(quint64 inode, qint64 size = 10)
{
    struct stat st {};
    st.st_dev = 7;
    st.st_ino = ino_t(inode);
    st.st_size = size;
    st.st_mtim.tv_sec = 1700000000;
    st.st_ctim.tv_sec = 1700000000;
    return st;
}

QString md5Text(quint64 n)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex());
}

qint64 recordsIn(const QString &path)
{
    return (QFileInfo(path).size() - 8) / qint64(sizeof(QvornHashCache::Record));
}
} // namespace

TEST(QvornHashCache, ALargeRunHandsItsRecordsToTheFileAsItGoesAndLosesNone)
{
    QTemporaryDir dir;
    const QStringList names{QStringLiteral("account"), QStringLiteral("computer"), QStringLiteral("/src")};
    constexpr quint64 files = 600000; // more than two hand-overs' worth
    {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        ASSERT_TRUE(cache.isOpen());
        for (quint64 n = 1; n <= files; ++n) {
            cache.remember(identity(n), md5Text(n));
            // Before the run saves, a crash keeps what was handed over so far.
            if (n == 300000) {
                EXPECT_GT(recordsIn(cache.path()), 0) << "nothing reached the file before the run's end";
            }
        }
        ASSERT_TRUE(cache.save());
        EXPECT_EQ(recordsIn(cache.path()), qint64(files));
    }
    QvornHashCache reopened;
    reopened.open(dir.path(), names);
    for (quint64 n : {quint64(1), quint64(262144), quint64(262145), quint64(524289), files})
        EXPECT_EQ(reopened.md5Of(identity(n)), md5Text(n)) << n;
    EXPECT_TRUE(reopened.md5Of(identity(files + 1)).isEmpty());
}

TEST(QvornHashCache, WhatARunLearnsWinsOverWhatItMetAndOtherIdentitiesStay)
{
    QTemporaryDir dir;
    const QStringList names{QStringLiteral("a")};
    {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        cache.remember(identity(1), md5Text(1));
        cache.remember(identity(2), md5Text(2));
        ASSERT_TRUE(cache.save());
    }
    {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        EXPECT_EQ(cache.md5Of(identity(1)), md5Text(1));
        // The same identity hashed again in the run (the file read once more) keeps the new word.
        cache.remember(identity(1), md5Text(100));
        cache.remember(identity(3), md5Text(3));
        ASSERT_TRUE(cache.save());
    }
    QvornHashCache cache;
    cache.open(dir.path(), names);
    EXPECT_EQ(cache.md5Of(identity(1)), md5Text(100));
    EXPECT_EQ(cache.md5Of(identity(2)), md5Text(2));
    EXPECT_EQ(cache.md5Of(identity(3)), md5Text(3));
    EXPECT_EQ(recordsIn(cache.path()), 3);
}
