#include "common/platform/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Only a regular file is read, never through a link at its name, never waiting on what stands
// there, and never past its bound, however large its owner made it.
TEST(RegularFile, ReadsOnlyARegularFileWithinItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    const auto native = [&](const char *name) { return QFile::encodeName(at(name)); };
    QFile plain(at("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("twelve bytes");
    plain.close();
    ASSERT_EQ(::mkfifo(native("fifo").constData(), 0600), 0);
    ASSERT_EQ(::mkdir(native("folder").constData(), 0700), 0);
    ASSERT_EQ(::symlink(native("plain").constData(), native("link").constData()), 0);
    QFile sparse(at("sparse"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64(16) << 30));
    sparse.close();

    const struct {
        const char *name;
        qint64 bound;
        const char *error; // empty: read
    } cases[] = {
        {"plain", 12, ""},
        {"plain", 11, "larger than 11 bytes"},
        {"fifo", 1024, "not a regular file"},
        {"folder", 1024, "not a regular file"},
        {"link", 1024, "it is a link"},
        {"sparse", 1024 * 1024, "larger than"},
        {"missing", 1024, "No such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RegularFile::Content content = RegularFile::read(at(c.name), c.bound);
        if (*c.error == '\0') {
            EXPECT_TRUE(content.ok()) << content.error.toStdString();
            EXPECT_EQ(content.bytes, QByteArray("twelve bytes"));
        } else {
            EXPECT_TRUE(content.error.contains(QLatin1String(c.error))) << content.error.toStdString();
            EXPECT_TRUE(content.bytes.isEmpty());
        }
        EXPECT_EQ(content.missing, QByteArray(c.name) == "missing");
    }
    const QByteArray devNull = "/dev/null";
    EXPECT_FALSE(RegularFile::openAt(AT_FDCWD, devNull).ok()) << "a device";
}
