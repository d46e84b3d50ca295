#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/VornOperationTestAccess.h"

#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornSearchController.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

struct SearchView : VornSearchDelegate {
    QString restoreDeviceId() const override { return "DEV"; }
    void searchDidStart(VornSearchController &) override { events.append("start"); }
    void searchDidReceiveData(const QVariantList &batch, VornSearchController &) override
    {
        events.append(QStringLiteral("data %1").arg(batch.size()));
        records += batch;
    }
    void searchDidFinishSuccessfully(VornSearchController &) override { events.append("finish"); }
    void searchDidFailWithError(const QString &, VornSearchController &) override { events.append("fail"); }
    void searchDidCancel(VornSearchController &) override { events.append("cancel"); }
    bool ended() const
    {
        return !events.isEmpty() && QStringList({"finish", "fail", "cancel"}).contains(events.last());
    }
    QStringList events;
    QVariantList records;
};

class VornSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    void prepare(const QString &engine)
    {
        view.events.clear();
        view.records.clear();
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(engine);
        op.setDelegate(&view);
    }
    bool ended() { return waitFor([this] { return view.ended(); }); }

    VornWorld world;
    SearchView view;
    VornSearchController op;
};

} // namespace

TEST_F(VornSearch, WholeSearchOfTheAccount)
{
    world.backup({"/Docs/a.txt", "/Docs/sub/b.txt", "/Docs/c.doc"});
    prepare(world.qvornutil);
    op.setPathRoot("Docs");
    op.setSearchKey("/*.txt");
    op.startSearch();
    ASSERT_TRUE(ended());
    EXPECT_EQ(view.events.first(), "start");
    EXPECT_EQ(view.events.last(), "finish");
    QStringList files;
    for (const QVariant &v : view.records)
        if (v.toMap().value("FileType") == "F")
            files.append(v.toMap().value("FileName").toString());
    files.sort();
    EXPECT_EQ(files, QStringList({"/Docs/a.txt", "/Docs/sub/b.txt"}));
    EXPECT_EQ(VornOperationTestAccess::startedArguments(op).last(), "alice@127.0.0.1::home/Docs/*.txt");
    EXPECT_TRUE(op.fileList().isEmpty());
}

TEST_F(VornSearch, RecordsOfEngineLines)
{
    const std::pair<QString, QVariantMap> cases[] = {
        {R"(<item restype="D" fname="/Docs/sub/" mod_time="t" in_trash="0" ref_id="7"/>)",
         {{"FileName", "/Docs/sub/"}, {"VersionInfo", "-"}, {"FileSize", "-"}, {"FileModificationDate", "t"},
          {"ThumbnailStatus", "0"}, {"InTrash", "0"}, {"RefId", "7"}, {"FileType", "D"}}},
        {R"(<item fname="/Docs/sub/" file_ver="1"/>)", {}},
        {R"(<item restype="F" fname="/a" file_ver="2" size="5"/>)", {{"FileName", "/a"}, {"VersionInfo", "2"}, {"FileSize", "5"}}},
        {"not a record", {}},
    };
    for (const auto &[line, record] : cases)
        EXPECT_EQ(VornSearchController::recordForLine(line), record) << line.toStdString();

    // Records before an engine error are delivered, then the run fails; no records still gives one
    // (empty) batch at the end.
    prepare(world.fakeEngine({R"(<item restype="F" fname="/a" file_ver="1"/>)"}, {"qvorn error: broken"}));
    op.startSearch();
    ASSERT_TRUE(ended());
    EXPECT_EQ(view.events, QStringList({"start", "data 1", "fail"}));
    prepare(world.fakeEngine({}, {}));
    op.startSearch();
    ASSERT_TRUE(ended());
    EXPECT_EQ(view.events, QStringList({"start", "data 0", "finish"}));
}

TEST_F(VornSearch, PagesCarryTheirRowIdsInACommandFile)
{
    EXPECT_EQ(VornSearchController::pageRowIds(0, ""), std::make_pair(0, 0));
    EXPECT_EQ(VornSearchController::pageRowIds(812, "D"), std::make_pair(812, 0));
    EXPECT_EQ(VornSearchController::pageRowIds(812, "F"), std::make_pair(0, 812));

    const QString copy = world.h.path("command");
    prepare(world.fakeEngine({}, {}, 0, QStringLiteral("/bin/cp \"${1#--utf8-cmd=}\" '%1'").arg(copy)));
    ZPUtilityBase::setUserTypeWithDedupState(true);
    op.setPathRoot("Docs");
    op.setSearchKey("/*.txt");
    op.setMLastFileType("D");
    op.searchRow(812);
    ASSERT_TRUE(ended());
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_TRUE(args.contains("--fld-rowid=812") && args.contains("--rowid=0") && args.contains("--limit=1000") &&
                args.contains("--device-id=DEV"))
        << args.join(" ").toStdString();
    const QStringList sent = op.commandExe().commandArguments();
    EXPECT_FALSE(QFile::exists(sent.last())) << "the command file goes with its run";

    // A trash page with a root and a key names a folder row and a device for every account: a
    // standard account's are 0 and empty.
    ZPUtilityBase::setUserTypeWithDedupState(false);
    prepare(world.fakeEngine({}, {}, 0, QStringLiteral("/bin/cp \"${1#--utf8-cmd=}\" '%1'").arg(copy)));
    op.setMSearchInTrash(true);
    op.startPaginationSearch();
    ASSERT_TRUE(ended());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString trashArgs = QString::fromUtf8(file.readAll());
    const QStringList trashList = trashArgs.split('\n');
    EXPECT_TRUE(trashList.contains("--fld-rowid=0") && trashList.contains("--device-id=") &&
                trashList.contains("--rowid=0"))
        << trashArgs.toStdString();
}

TEST_F(VornSearch, PageFilesKeepShownPages)
{
    op.createTempSearchFolder();
    const QVariantList page{QVariantMap{{"FileName", "/a"}, {"RefId", "3"}}};
    for (int n = 0; n <= 5; ++n) {
        op.setMCurrentPageIndex(n);
        ASSERT_TRUE(op.dumpSearchInfoFile(page, 100 + n));
    }
    op.setMMaxPageIndex(5);
    EXPECT_EQ(op.loadArchivedFile(2), QVariantMap({{"102", page}}));
    EXPECT_EQ(QFile(op.getAbsFileNameFromIndex(2)).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    op.deletePageFromIndex(3);
    EXPECT_TRUE(QFile::exists(op.getAbsFileNameFromIndex(2)));
    for (int n = 3; n <= 5; ++n)
        EXPECT_FALSE(QFile::exists(op.getAbsFileNameFromIndex(n)));
    EXPECT_TRUE(op.loadArchivedFile(4).isEmpty());
    EXPECT_EQ(VornSearchController::getIndexFromFilename(VornSearchController::getFileNameFromIndex(12)), 12);
    EXPECT_EQ(VornSearchController::getIndexFromFilename(QString()), -1);
    op.setLocalSearchKey("*.doc");
    EXPECT_EQ(op.searchKey(), "%.doc");
    op.deleteTempSearchFolder();
    EXPECT_FALSE(QFile::exists(op.getAbsFileNameFromIndex(2)));
}
