#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "engine/foundation/ArchiveHelper.h"
#include "engine/foundation/WifdUredodUnarchiverOperation.h"
#include "common/platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class Recorder : public WifdUredodUnarchiverDelegate {
public:
    void didFinishTransferForFile(const QString &location) override { events << "copied " + location; }
    void didFailToTransferForFile(const QString &location, const QString &) override
    {
        events << "copy failed " + location;
    }
    void didStartUnarchivingOfZipFileIndex(qint64 index) override
    {
        events << "start " + QString::number(index);
    }
    void didFinishUnArchiverForFiles(const QString &index) override { events << "done " + index; }
    void didFailToUnArchiverForFiles(const QString &index) override { events << "failed " + index; }
    void didCompleteArchivingOfFile(const QString &file) override { events << "file " + file; }
    QStringList events;
};
} // namespace

TEST(WifdUredodUnarchiver, UnzipsInOrderAndReportsEachFileAndTheBatch)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("batch.zip");
    ASSERT_TRUE(
        ZipArchive::create(zip, {{"MyMac/a.txt", "first"}, {"MyMac/sub/b.txt", QByteArray(5000, 'b')}}));
    const QString device = dir.filePath("device");
    WifdUredodUnarchiverOperation operation(zip, device);
    Recorder recorder;
    operation.setDelegate(&recorder);
    operation.setUnArchiverCount(12);
    operation.main();
    EXPECT_EQ(recorder.events, (QStringList{"start 12", "file /MyMac/a.txt", "file /sub/b.txt", "done 12"}));
    EXPECT_EQ(TestFiles::read(device + "/MyMac/a.txt"), "first");
    EXPECT_EQ(TestFiles::read(device + "/MyMac/sub/b.txt"), QByteArray(5000, 'b'));
}

// A batch whose member would land outside the device folder, or through a link on it, writes
// nothing there and fails as a whole.
TEST(WifdUredodUnarchiver, MembersLeavingTheFolderOrThroughALinkAreRefused)
{
    const struct {
        const char *name;
        const char *member;
        bool linkInPlace;
    } cases[] = {{"climbs with ..", "MyMac/../../escaped.txt", false},
                 {"absolute", "/tmp/escaped-absolute.txt", false},
                 {"through a link", "MyMac/linked/escaped.txt", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString zip = dir.filePath("batch.zip");
        ASSERT_TRUE(
            ZipArchive::create(zip, {{"MyMac/ok.txt", "ok"}, {QString::fromUtf8(c.member), "escaped"}}));
        const QString device = dir.filePath("device");
        const QString outside = dir.filePath("outside");
        QDir().mkpath(outside);
        if (c.linkInPlace) {
            QDir().mkpath(device + "/MyMac");
            ASSERT_TRUE(QFile::link(outside, device + "/MyMac/linked"));
        }
        WifdUredodUnarchiverOperation operation(zip, device);
        Recorder recorder;
        operation.setDelegate(&recorder);
        operation.setUnArchiverCount(3);
        EXPECT_FALSE(operation.performUnarchive());
        EXPECT_EQ(recorder.events.last(), "failed 3");
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
        EXPECT_FALSE(QFileInfo::exists("/tmp/escaped-absolute.txt"));
    }
}

// The copy of a batch makes a missing folder on its second try, and replaces a link in the
// batch's place instead of writing through it.
TEST(WifdUredodUnarchiver, CopyMakesTheFolderAndNeverWritesThroughALink)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("batch.zip");
    TestFiles::write(zip, "zip bytes");
    Recorder recorder;

    const QString deep = dir.filePath("device/Quarvel/MyMac/batch_1.zip");
    WifdUredodUnarchiverOperation first(zip, deep);
    first.setDelegate(&recorder);
    first.setIsTransfer(true);
    first.main();
    EXPECT_EQ(TestFiles::read(deep), "zip bytes");

    const QString target = dir.filePath("precious");
    TestFiles::write(target, "keep me");
    const QString linked = dir.filePath("device/batch_2.zip");
    ASSERT_TRUE(QFile::link(target, linked));
    WifdUredodUnarchiverOperation second(zip, linked);
    second.setDelegate(&recorder);
    second.setIsTransfer(true);
    second.main();
    EXPECT_EQ(TestFiles::read(target), "keep me");
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(TestFiles::read(linked), "zip bytes");
    EXPECT_EQ(recorder.events, (QStringList{"copied " + deep, "copied " + linked}));
}

// The helper zips a folder without its links, unzips it elsewhere, and deletes a link itself.
TEST(ArchiveHelper, ZipUnzipAndDeleteStayInTheirPlaces)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("batch");
    TestFiles::write(source + "/a.txt", "a");
    TestFiles::write(source + "/sub/b.txt", "b");
    const QString outside = dir.filePath("outside.txt");
    TestFiles::write(outside, "secret");
    ASSERT_TRUE(QFile::link(outside, source + "/link.txt"));
    const QString zip = dir.filePath("batch.zip");
    ASSERT_TRUE(ArchiveHelper::compressFile(source, zip));
    const QString into = dir.filePath("unzipped");
    ASSERT_TRUE(ArchiveHelper::uncompressFile(zip, into));
    EXPECT_EQ(TestFiles::read(into + "/a.txt"), "a");
    EXPECT_EQ(TestFiles::read(into + "/sub/b.txt"), "b");
    EXPECT_FALSE(QFileInfo::exists(into + "/link.txt"));

    EXPECT_TRUE(ArchiveHelper::deleteFile(source + "/link.txt"));
    EXPECT_EQ(TestFiles::read(outside), "secret");
    EXPECT_TRUE(ArchiveHelper::deleteFile(source));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(ArchiveHelper::checkFileAcessStatus(source, false), ArchiveHelper::FileMissing);
    EXPECT_EQ(ArchiveHelper::checkFileAcessStatus(dir.path(), true), ArchiveHelper::Usable);
}

// Start lines and access problems reach the helper's own log, in the order they happened.
TEST(ArchiveHelper, LogsStartsAndAccessProblemsToItsLog)
{
    TestBundle bundle;
    const QString log = bundle.pathForKey("ArchiveHelperLogFilePath");
    const QString missing = bundle.root() + "/gone.txt";
    EXPECT_FALSE(ArchiveHelper::deleteFile(missing));
    EXPECT_EQ(TestFiles::read(log), ("Deleting file at path [" + missing + "]\nRequested file at path [" +
                                     missing + "] does not exists\n")
                                        .toUtf8());
}
