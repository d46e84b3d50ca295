// The stand-in engine's checksum run of dedup accounts: one line per listed file with the digest
// the uploads report, its date, size and seek identifiers, and what it does with files it cannot
// or must not read.
#include "tests/support/QtPrinters.h"
#include "tests/standins/StandinHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// path -> the six "$" fields of its result line.
QMap<QString, QStringList> results(const QStringList &lines)
{
    QMap<QString, QStringList> byPath;
    for (const QString &line : lines) {
        const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
        byPath.insert(line.left(colon), line.mid(colon + 1).split(QLatin1Char('$')));
    }
    return byPath;
}
} // namespace

TEST(QvornDedupChecksum, EachFileGetsItsDigestDateSizeAndSeekIdentifiers)
{
    StandinHarness h;
    const QString plain = h.path("data/plain.txt");
    const QString colon = h.path("data/a:b.txt");
    const QString same = h.path("data/other/plain.txt");
    const QString missing = h.path("data/gone.txt");
    const QString link = h.path("data/link");
    write(plain, "hello\n");
    write(colon, "hello\n");
    write(same, "other\n");
    ASSERT_EQ(::symlink(QFile::encodeName(plain).constData(), QFile::encodeName(link).constData()), 0);
    const QString list = h.writeList("chk", {plain, colon, same, missing, link});

    const StandinHarness::EngineRun run = h.runEngine(
        {"--create-chk", "--lower-limit=1048576", "--size-limit=4294967295", "--server-root=/r",
         "--files-from=" + list, "--xml-output"});
    EXPECT_EQ(run.exitCode, 23) << run.errText().toStdString();
    const auto byPath = results(run.outLines);
    ASSERT_EQ(byPath.size(), 4) << run.outLines.join('\n').toStdString();

    const QString digest = QString::fromLatin1(QCryptographicHash::hash("hello\n", QCryptographicHash::Md5).toHex());
    const QStringList fields = byPath.value(plain);
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields.at(0), digest);
    EXPECT_EQ(fields.at(1).toLongLong(), QFileInfo(plain).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(fields.at(2), QStringLiteral("00000000000000000006"));
    // A path holding ":" keeps it; the fields follow the last one.
    EXPECT_EQ(byPath.value(colon).value(0), digest);
    // The same name in another folder shares the file seek id only.
    const QStringList other = byPath.value(same);
    EXPECT_EQ(other.at(3), fields.at(3));
    EXPECT_NE(other.at(4), fields.at(4));
    EXPECT_NE(other.at(5), fields.at(5));
    // A link is recorded as what it is, without following it.
    EXPECT_EQ(byPath.value(link).value(0), QStringLiteral("NA"));
    // A file that is gone is an error, not a result.
    EXPECT_FALSE(byPath.contains(missing));
    EXPECT_TRUE(run.errText().contains(missing)) << run.errText().toStdString();

    // The same path gives the same seek identifiers in every run.
    const StandinHarness::EngineRun again =
        h.runEngine({"--create-chk", "--no-checksum", "--server-root=/r", "--files-from=" + list});
    const QStringList second = results(again.outLines).value(plain);
    ASSERT_EQ(second.size(), 6);
    EXPECT_EQ(second.at(0), QStringLiteral("NA"));
    EXPECT_EQ(second.mid(3), fields.mid(3));
}
