#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PropertyList.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/RestoreSetFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Kind = RestoreSetFiles::Kind;
const QString kAccount = QStringLiteral("alice");

class RestoreSetFilesTest : public ::testing::Test {
protected:
    void SetUp() override { QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount); }

    void addItem(const QString &path, bool isFile, qint64 size, const QString &version = {})
    {
        auto node = std::make_shared<TreeViewNode>(path, nullptr, TreeViewNode::kOn, !isFile, QString(), version,
                                                   QVariant());
        node->mSize = size;
        items.insert(path, node);
    }
    RestoreSetFiles::ItemLookup lookup() const
    {
        return [this](const QString &p) { return items.value(p).get(); };
    }
    static QVariantMap paths(Kind kind) { return PropertyList::readDictionary(RestoreSetFiles::pathsFile(kind)); }
    static QVariantList sizes(Kind kind) { return PropertyList::read(RestoreSetFiles::sizeFile(kind)).toList(); }

    TestBundle bundle{MainBundle::Application::Windowed};
    QHash<QString, TreeViewNodePtr> items;
};

TEST_F(RestoreSetFilesTest, KindOrderAndFilesPerKind)
{
    EXPECT_EQ(RestoreSetFiles::kindFor(true, true), Kind::LocalDevice);
    EXPECT_EQ(RestoreSetFiles::kindFor(false, true), Kind::Snapshot);
    EXPECT_EQ(RestoreSetFiles::kindFor(false, false), Kind::Online);
    QStringList files;
    for (Kind k : {Kind::LocalDevice, Kind::Snapshot, Kind::Online, Kind::DedupTrash})
        files << RestoreSetFiles::pathsFile(k) << RestoreSetFiles::sizeFile(k);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), 8);
    for (const QString &f : files)
        EXPECT_TRUE(f.contains("/" + kAccount + "/")) << qPrintable(f);
}

TEST_F(RestoreSetFilesTest, OnlineSetWritesBothFormatsInChosenOrder)
{
    addItem("/Users/alice/b.txt", true, 5000000000LL, "7");
    addItem("/Users/alice/Docs", false, 42);
    RestoreSetFiles files(Kind::Online, {kAccount, kAccount, true});
    ASSERT_TRUE(files.save({"/Users/alice/b.txt", "/Users/alice/Docs"}, lookup()));

    EXPECT_EQ(paths(Kind::Online), (QVariantMap{{"/Users/alice/b.txt", true}, {"/Users/alice/Docs", false}}));
    const QVariantList expected{
        QVariantMap{{"FileName", "/Users/alice/b.txt"}, {"FileType", "File"}, {"fileSize", "5000000000"}},
        QVariantMap{{"FileName", "/Users/alice/Docs"}, {"FileType", "Folder"}, {"fileSize", "42"}}};
    EXPECT_EQ(sizes(Kind::Online), expected); // no version outside snapshots, order kept

    files.save({}, lookup()); // the last item unchecked
    EXPECT_FALSE(QFile::exists(RestoreSetFiles::pathsFile(Kind::Online)));
    EXPECT_FALSE(QFile::exists(RestoreSetFiles::sizeFile(Kind::Online)));
}

TEST_F(RestoreSetFilesTest, SnapshotVersionsOnlyForFilesAndUnloadedItemsKeepTheirRecord)
{
    addItem("/S/file", true, 3, "12");
    addItem("/S/folder", false, 9, "4");
    RestoreSetFiles files(Kind::Snapshot, {kAccount, kAccount, true});
    files.save({"/S/file", "/S/folder"}, lookup());
    const QVariantList first = sizes(Kind::Snapshot);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].toMap().value("fileVersion"), "12");
    EXPECT_FALSE(first[1].toMap().contains("fileVersion"));

    items.clear(); // the tree was refreshed; a third path was never loaded
    files.save({"/S/folder", "/S/file", "/S/unknown"}, lookup());
    EXPECT_EQ(paths(Kind::Snapshot), (QVariantMap{{"/S/file", true}, {"/S/folder", false}}));
    const QVariantList second = sizes(Kind::Snapshot);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].toMap(), (QVariantMap{{"FileName", "/S/folder"}, {"FileType", "Folder"}, {"fileSize", "9"}}));
    EXPECT_EQ(second[1].toMap().value("fileVersion"), "12");
    EXPECT_EQ(second[1].toMap().value("FileType"), "File");
    EXPECT_EQ(second[2].toMap(), (QVariantMap{{"FileName", "/S/unknown"}}));
}

TEST_F(RestoreSetFilesTest, LocalSetIsKeyedByVolumeAndClearingKeepsOtherVolumes)
{
    addItem("/a", true, 1);
    RestoreSetFiles volumeA(Kind::LocalDevice, {kAccount, kAccount, true}, "DiskA");
    RestoreSetFiles volumeB(Kind::LocalDevice, {kAccount, kAccount, true}, "DiskB");
    volumeA.save({"/a"}, lookup());
    volumeB.save({"/a"}, lookup());
    EXPECT_EQ(paths(Kind::LocalDevice), (QVariantMap{{"DiskB", QVariantMap{{"/a", true}}}}));

    // A file holding two volumes (written by an earlier version) loses only the current one.
    PropertyList::write(RestoreSetFiles::pathsFile(Kind::LocalDevice),
                        QVariantMap{{"DiskA", QVariantMap{{"/x", true}}}, {"DiskB", QVariantMap{{"/a", true}}}});
    volumeB.clear();
    EXPECT_EQ(paths(Kind::LocalDevice), (QVariantMap{{"DiskA", QVariantMap{{"/x", true}}}}));
    EXPECT_FALSE(QFile::exists(RestoreSetFiles::sizeFile(Kind::LocalDevice)));
    volumeA.clear();
    EXPECT_FALSE(QFile::exists(RestoreSetFiles::pathsFile(Kind::LocalDevice)));
}

TEST_F(RestoreSetFilesTest, RsyncSnapshotPathsTakeTheAccountUserName)
{
    const QString shown = "/BackUp_nightly/2026-01-01/bob/Docs/a.txt";
    const QString plain = "/home/bob/a.txt";
    addItem(shown, true, 1);
    addItem(plain, true, 1);
    RestoreSetFiles rsync(Kind::Online, {"rs1234", "bob", false});
    rsync.save({shown, plain}, lookup());
    const QString stored = "/BackUp_nightly/2026-01-01/rs1234/Docs/a.txt";
    EXPECT_EQ(paths(Kind::Online), (QVariantMap{{stored, true}, {plain, true}}));
    EXPECT_EQ(sizes(Kind::Online)[0].toMap().value("FileName"), stored);

    EXPECT_EQ(RestoreSetFiles(Kind::Online, {"rs1234", "bob", true}).rewrittenPath(shown), shown);
    EXPECT_EQ(RestoreSetFiles(Kind::Online, {"rs1234", "", false}).rewrittenPath(shown), shown);
}

TEST_F(RestoreSetFilesTest, DestinationFileDefaultAndChoice)
{
    const QString userFolder = bundle.root() + "/userfolder";
    QDir().mkpath(userFolder);
    RestoreDestination destination(userFolder);
    const QString fallback = RestoreDestination::defaultDestination();
    ASSERT_TRUE(fallback.startsWith(bundle.home() + "/")) << qPrintable(fallback);

    // No file: the default is written; shown, it is not made on the disk, only for a restore.
    using Use = RestoreDestination::Use;
    EXPECT_EQ(destination.resolve(Use::Show), fallback);
    EXPECT_FALSE(QFileInfo::exists(fallback)) << "nothing is made before a restore needs it";
    QFile file(destination.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fallback.toUtf8()); // no line end
    file.close();
    EXPECT_EQ(destination.resolve(Use::Restore), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir());

    // An empty file: the default is used and the file keeps its empty content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    EXPECT_EQ(destination.resolve(Use::Show), fallback);
    EXPECT_EQ(QFileInfo(destination.filePath()).size(), 0);

    // A chosen folder is written; deleted later, it is made again for the next restore.
    const QString chosen = bundle.root() + "/restore here";
    QDir().mkpath(chosen);
    ASSERT_TRUE(destination.choose(chosen));
    QDir(chosen).removeRecursively();
    EXPECT_EQ(destination.resolve(Use::Show), chosen);
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_EQ(destination.resolve(Use::Restore), chosen);
    EXPECT_TRUE(QFileInfo(chosen).isDir());

    // A folder that cannot be written to is refused and the saved one stays.
    QString message;
    EXPECT_FALSE(destination.choose(bundle.root() + "/missing/folder", &message));
    EXPECT_EQ(message, "The destination folder selected does not have write permission");
    EXPECT_EQ(destination.resolve(Use::Show), chosen);
}

} // namespace
