#include "engine/enumeration/QVFastFolderSizeCalculator.h"

#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Delegate : QVFastFolderSizeDelegate {
    bool breakAll = false;
    QString excluded;
    bool shouldBreakSizeCalculationFor(const QString &) override { return breakAll; }
    bool shouldExclude(const QString &path) override { return path == excluded; }
};

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(FastFolderSize, CountsBlocksOrBytesOfTheTreeAndHonoursTheDelegate)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    ASSERT_TRUE(QDir().mkpath(root + "/sub/deeper"));
    write(root + "/a", "1");
    write(root + "/sub/b", "2");
    write(root + "/sub/deeper/c", "3");
    write(dir.path() + "/outside", QByteArray(100000, 'x'));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", root + "/link")); // counted as the link, not its target
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/a").constData(), &st), 0);
    const uint64_t block = uint64_t(st.st_blocks) * 512;
    struct stat link{};
    ASSERT_EQ(::lstat(QFile::encodeName(root + "/link").constData(), &link), 0);

    QVFastFolderSizeCalculator calculator;
    uint64_t logical = 99;
    calculator.QVGetLogicallDirectorySizeFor(root, &logical);
    EXPECT_EQ(logical, 3u + uint64_t(link.st_size));
    uint64_t physical = 0;
    calculator.QVGetPhysicalDirectorySizeFor(root, &physical);
    EXPECT_EQ(physical, 3 * block + uint64_t(link.st_blocks) * 512);

    Delegate delegate;
    delegate.excluded = root + "/sub/b";
    calculator.setDelegate(&delegate);
    calculator.QVGetLogicallDirectorySizeFor(root, &logical);
    EXPECT_EQ(logical, 2u + uint64_t(link.st_size));

    delegate.breakAll = true;
    calculator.QVGetLogicallDirectorySizeFor(root, &logical);
    EXPECT_EQ(logical, 0u);
    uint64_t untouched = 7;
    calculator.QVGetLogicallDirectorySizeFor(QString(), &untouched);
    EXPECT_EQ(untouched, 7u);
}
