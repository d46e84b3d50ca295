#include "standins/qvornutil/QvornHashCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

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

// The files a backup's records lie in: the main file and the deltas beside it.
QStringList filesOf(const QString &path)
{
    const QFileInfo main(path);
    QStringList files;
    for (const QString &name : QDir(main.absolutePath()).entryList({main.fileName() + QStringLiteral("*")}, QDir::Files))
        files.append(main.absolutePath() + QLatin1Char('/') + name);
    return files;
}

qint64 recordsKept(const QString &path)
{
    qint64 total = 0;
    for (const QString &file : filesOf(path))
        total += recordsIn(file);
    return total;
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
        EXPECT_EQ(recordsKept(cache.path()), qint64(files));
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
    EXPECT_EQ(recordsKept(cache.path()), 3);
}

// A backup of many runs: each run that adds a little to a large file leaves the file as it is and
// writes what it adds beside it; a later run's word wins; the deltas are merged back in before
// they grow past a quarter of the file, and nothing is lost on the way.
TEST(QvornHashCache, RunsThatAddLittleLeaveTheLargeFileAsItIsAndLoseNothing)
{
    QTemporaryDir dir;
    const QStringList names{QStringLiteral("many runs")};
    constexpr quint64 base = 4000;
    QString path;
    {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        for (quint64 n = 1; n <= base; ++n)
            cache.remember(identity(n), md5Text(n));
        ASSERT_TRUE(cache.save());
        path = cache.path();
    }
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
    quint64 next = base + 1;
    int mergedAt = -1;
    for (int run = 0; run < 40; ++run) {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        // Met today already: a met record adds nothing to write.
        EXPECT_EQ(cache.md5Of(identity(5)), md5Text(5));
        for (int i = 0; i < 50; ++i, ++next)
            cache.remember(identity(next), md5Text(next));
        // The file's own record for 7 gets a later word in one run.
        if (run == 3)
            cache.remember(identity(7), md5Text(700));
        ASSERT_TRUE(cache.save());
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
        if (now.st_ino != first.st_ino) {
            mergedAt = run;
            break;
        }
        EXPECT_EQ(filesOf(path).size(), run + 2) << "one delta per run until they are merged";
    }
    EXPECT_GT(mergedAt, 4) << "the file was written again too soon (-1: never)";
    EXPECT_EQ(filesOf(path), QStringList{path}) << "deltas left beside the merged file";
    EXPECT_EQ(recordsKept(path), qint64(next - 1));
    QvornHashCache cache;
    cache.open(dir.path(), names);
    for (quint64 n = 1; n < next; ++n) {
        if (cache.md5Of(identity(n)) != md5Text(n == 7 ? 700 : n)) {
            ADD_FAILURE() << "record " << n << " lost or stale";
            break;
        }
    }
}

// A run asks in its list's order, which is seldom the file's: every record is found, and no
// identity between or beyond them, whether asked in order, backwards, at random or far apart,
// with later runs' deltas beside the file (their first and last records asked for too).
TEST(QvornHashCache, FindsEveryKeptIdentityWhateverOrderTheyAreAskedIn)
{
    QTemporaryDir dir;
    const QStringList names{QStringLiteral("account"), QStringLiteral("computer"), QStringLiteral("/src")};
    constexpr quint64 kept = 5000; // inodes 2, 4, ..., 10000
    {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        for (quint64 n = 1; n <= kept; ++n)
            cache.remember(identity(2 * n), md5Text(n));
        ASSERT_TRUE(cache.save());
    }
    // Deltas: odd inodes from 1 to 41, one at 5001, and one past the file's last record; and a
    // later word on inode 4000 in the middle of the file.
    const QMap<quint64, QString> inDeltas = {{1, md5Text(90001)}, {41, md5Text(90041)}, {5001, md5Text(95001)},
                                             {2 * kept + 1, md5Text(99999)}, {4000, md5Text(94000)}};
    for (const QList<quint64> &run : {QList<quint64>{1, 21, 41}, QList<quint64>{5001},
                                      QList<quint64>{4000, 2 * kept + 1}}) {
        QvornHashCache cache;
        cache.open(dir.path(), names);
        for (const quint64 inode : run)
            cache.remember(identity(inode), inode == 21 ? md5Text(90021) : inDeltas.value(inode));
        ASSERT_TRUE(cache.save());
    }
    QList<quint64> ascending;
    for (quint64 inode = 0; inode <= 2 * kept + 3; ++inode)
        ascending.append(inode);
    QList<quint64> descending(ascending.rbegin(), ascending.rend());
    QList<quint64> shuffled = ascending;
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    QList<quint64> apart;
    for (quint64 i = 0; i < 200; ++i)
        apart << i << 2 * kept + 1 - i;
    for (const auto &[name, order] : {std::pair{"ascending", ascending}, std::pair{"descending", descending},
                                      std::pair{"shuffled", shuffled}, std::pair{"apart", apart}}) {
        SCOPED_TRACE(name);
        QvornHashCache cache;
        cache.open(dir.path(), names);
        int wrong = 0;
        ASSERT_EQ(filesOf(cache.path()).size(), 4) << "the file and its three deltas";
        for (const quint64 inode : order) {
            const bool held = inode % 2 == 0 && inode >= 2 && inode <= 2 * kept;
            QString expected = held ? md5Text(inode / 2) : QString();
            if (inode == 21)
                expected = md5Text(90021);
            else if (inDeltas.contains(inode))
                expected = inDeltas.value(inode);
            if (cache.md5Of(identity(inode)) != expected)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}
