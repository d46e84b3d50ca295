#include "standins/qvornutil/QvornAsideFile.h"
#include "standins/qvornutil/QvornLineWriter.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// What the file holds once it holds `expected`, or what it held when a few seconds went by.
QByteArray awaited(const QString &path, const QByteArray &expected)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray text = contentOf(path);
    while (text != expected && timer.elapsed() < 5000) {
        QThread::msleep(5);
        text = contentOf(path);
    }
    return text;
}
} // namespace

// Gathered report lines reach the file by themselves, in their order, and always before an error
// line written after them; the last ones when the writer ends.
TEST(QvornLineWriter, GatheredLinesGoOutSoonInOrderAndBeforeLaterErrors)
{
    QTemporaryDir dir;
    const QString outPath = dir.filePath(QStringLiteral("out"));
    const QString errPath = dir.filePath(QStringLiteral("err"));
    {
        QvornLineWriter out(outPath, QvornLineWriter::Fallback::StandardOutput,
                            QvornLineWriter::Buffering::Batched);
        QvornLineWriter err(errPath, QvornLineWriter::Fallback::StandardError);
        err.setAfter(&out);
        out.writeLine(QStringLiteral("one"));
        out.writeLine(QStringLiteral("twö"));
        EXPECT_EQ(awaited(outPath, "one\ntw\xc3\xb6\n"), QByteArray("one\ntw\xc3\xb6\n"));

        out.writeLine(QStringLiteral("three"));
        err.writeLine(QStringLiteral("failed"));
        EXPECT_EQ(contentOf(outPath), QByteArray("one\ntw\xc3\xb6\nthree\n"));
        EXPECT_EQ(contentOf(errPath), QByteArray("failed\n"));

        // More than one gathering holds goes out whole lines at a time, nothing lost or doubled.
        const QString longLine(1000, QLatin1Char('x'));
        for (int i = 0; i < 200; ++i)
            out.writeLine(longLine);
        out.writeLine(QStringLiteral("last"));
        EXPECT_TRUE(out.failure().isEmpty());
    }
    const QByteArray all = contentOf(outPath);
    EXPECT_TRUE(all.endsWith("\nlast\n"));
    EXPECT_EQ(all.count('\n'), 4 + 200);
    EXPECT_EQ(all.size(), qsizetype(QByteArray("one\ntw\xc3\xb6\nthree\nlast\n").size() + 200 * 1001));
}

// A restored file takes the target's place whole, with its mode and time, whatever stood there
// (a link is replaced, never followed); one given up leaves the folder as it was.
TEST(QvornAsideFile, TheFileTakesTheTargetsPlaceOrLeavesNothing)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside"));
    writeFile(outside, "outside");
    const struct {
        const char *what;
        bool inPlace;
        bool commit;
        const char *before; // nullptr: nothing there; "->": a link to the outside file
    } cases[] = {
        {"nothing there, content at hand", true, true, nullptr},
        {"nothing there, content by chunks", false, true, nullptr},
        {"a file there, content at hand", true, true, "old"},
        {"a file there, content by chunks", false, true, "old"},
        {"a link there", true, true, "->"},
        {"given up, nothing there", true, false, nullptr},
        {"given up, a file there", true, false, "old"},
    };
    const qint64 mtimeMs = 1577934245123;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/f");
        if (c.before && QByteArray(c.before) == "->") {
            ASSERT_TRUE(QFile::link(outside, target));
        } else if (c.before) {
            writeFile(target, c.before);
        }
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            QvornAsideFile out;
            ASSERT_TRUE(out.open(fd, "f", c.inPlace)) << out.errorString().toStdString();
            ASSERT_EQ(out.write("new content"), 11);
            if (c.commit) {
                ASSERT_TRUE(out.commit(0640, mtimeMs)) << out.errorString().toStdString();
            }
        }
        ::close(fd);
        EXPECT_EQ(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
            c.commit || c.before ? QStringList{QStringLiteral("f")} : QStringList{});
        EXPECT_EQ(contentOf(outside), QByteArray("outside"));
        if (!c.commit) {
            EXPECT_EQ(contentOf(target), QByteArray(c.before ? c.before : ""));
            continue;
        }
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
        EXPECT_EQ(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, mtimeMs);
        EXPECT_EQ(contentOf(target), QByteArray("new content"));
    }
}
