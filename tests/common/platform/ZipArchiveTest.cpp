#include "common/platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesBelow(const QString &folder)
{
    QStringList out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        out.append(entry.fileName());
    return out;
}

} // namespace

TEST(ZipArchive, RoundTripWithAndWithoutPassword)
{
    QTemporaryDir dir;
    const QByteArray big(300000, 'x');
    const QList<ZipArchive::Member> members = {{"a.txt", "first"}, {"nested/b.bin", big}, {"empty", ""}};
    for (const QString &password : {QString(), QString::fromUtf8("pässwörd")}) {
        const QString archive = dir.filePath("a.zip");
        ASSERT_TRUE(ZipArchive::create(archive, members, password));
        EXPECT_EQ(QFileInfo(archive).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                  QFile::Permissions());
        const QString out = dir.filePath(password.isEmpty() ? "plain" : "sealed");
        QString error;
        ASSERT_TRUE(ZipArchive::extractAll(archive, out, password, &error)) << error.toStdString();
        EXPECT_EQ(readBytes(out + "/a.txt"), QByteArray("first"));
        EXPECT_EQ(readBytes(out + "/nested/b.bin"), big);
        EXPECT_TRUE(QFileInfo(out + "/empty").isFile());
        // Extracting again overwrites.
        ASSERT_TRUE(ZipArchive::extractAll(archive, out, password));
    }
}

TEST(ZipArchive, WrongOrMissingPasswordExtractsNothing)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("a.zip");
    ASSERT_TRUE(ZipArchive::create(archive, {{"one.txt", "1"}, {"two.txt", "2"}}, "right"));
    for (const QString &password : {QString("wrong"), QString()}) {
        QString error;
        EXPECT_FALSE(ZipArchive::extractAll(archive, dir.filePath("out"), password, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(filesBelow(dir.filePath("out")).isEmpty());
    }
    EXPECT_FALSE(ZipArchive::extractAll(dir.filePath("missing.zip"), dir.filePath("out")));
}

TEST(ZipArchive, MembersThatLeaveTheFolderRefuseTheWholeArchive)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out/inner");
    for (const QString &name : {QString("../escaped.txt"), QString("ok/../../escaped.txt"),
                                QString("/tmp/abs.txt"), QString("..\\escaped.txt")}) {
        const QString archive = dir.filePath("evil.zip");
        ASSERT_TRUE(ZipArchive::create(archive, {{"fine.txt", "fine"}, {name, "planted"}}, "pw"));
        QString error;
        EXPECT_FALSE(ZipArchive::extractAll(archive, out, "pw", &error)) << name.toStdString();
        EXPECT_TRUE(error.contains("outside")) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out + "/fine.txt")) << "nothing is written from a refused archive";
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/escaped.txt")));
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs.txt"));
}

TEST(ZipArchive, MemberNames)
{
    for (const char *name : {"a.txt", "a/b.txt", "a..b.txt", "dir/", "..hidden"})
        EXPECT_TRUE(ZipArchive::isSafeMemberName(name)) << name;
    for (const char *name : {"", "..", "../a", "a/../../b", "/etc/passwd", "\\evil", "a\\..\\..\\b", "C:/x"})
        EXPECT_FALSE(ZipArchive::isSafeMemberName(name)) << name;
}

TEST(ZipArchive, LinksInTheFolderAreNeverWrittenThrough)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("a.zip");
    ASSERT_TRUE(ZipArchive::create(archive, {{"target.txt", "new"}, {"sub/inner.txt", "new"}}));
    const QString outside = dir.filePath("outside.txt");
    QFile(outside).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath("outsideDir"));

    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    ASSERT_TRUE(QFile::link(outside, out + "/target.txt"));
    EXPECT_FALSE(ZipArchive::extractAll(archive, out));
    EXPECT_EQ(readBytes(outside), QByteArray());

    QFile::remove(out + "/target.txt");
    ASSERT_TRUE(QFile::link(dir.filePath("outsideDir"), out + "/sub"));
    EXPECT_FALSE(ZipArchive::extractAll(archive, out));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("outsideDir/inner.txt")));
}

TEST(ZipArchive, ReadsArchivesSealedByInfoZip)
{
    const QString zip = QStandardPaths::findExecutable("zip");
    if (zip.isEmpty())
        GTEST_SKIP() << "Info-ZIP's zip is not installed";
    QTemporaryDir dir;
    QFile member(dir.filePath("m.txt"));
    ASSERT_TRUE(member.open(QIODevice::WriteOnly));
    member.write("sealed by zip\n");
    member.close();
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(zip, {"-q", "-P", "secret", "foreign.zip", "m.txt"});
    ASSERT_TRUE(process.waitForFinished());
    ASSERT_EQ(process.exitCode(), 0);
    ASSERT_TRUE(ZipArchive::extractAll(dir.filePath("foreign.zip"), dir.filePath("out"), "secret"));
    EXPECT_EQ(readBytes(dir.filePath("out/m.txt")), QByteArray("sealed by zip\n"));
    EXPECT_FALSE(ZipArchive::extractAll(dir.filePath("foreign.zip"), dir.filePath("out2"), "guess"));
}
