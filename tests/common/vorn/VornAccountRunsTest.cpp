// The operations against the stand-in engine's account runs: a tree backed up, then read, changed
// and emptied again through them.
#include "tests/common/vorn/VornTestSupport.h"

#include "common/account/User.h"
#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornInfoControllers.h"
#include "common/vorn/VornListingController.h"
#include "common/vorn/VornMoveControllers.h"
#include "common/vorn/VornQuotaController.h"
#include "common/vorn/VornSearchController.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

struct Views : VornGetInfoDelegate,
               VornVersionHistoryDelegate,
               VornQuotaControllerDelegate,
               VornMoveToOriginalDelegate,
               QVRenameDelegate,
               VornDeleteDelegate,
               VornListingDelegate,
               VornSearchDelegate {
    // Size and properties.
    void FolderSizeCalculationDidFinishSuccessfully(QObject &, const QVariantMap &o) override { end("size", o); }
    void FolderSizeCalculationDidFailWithError(const QString &m, QObject &) override { fail(m); }
    void didFetchProperties(const QVariantMap &p, const QString &) override { end("properties", p); }
    void unableToFetchPropertiesforFile(const QString &, const QString &e) override { fail(e); }
    // Versions.
    void VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &, const QVariantList &v) override
    {
        list = v;
        end("versions", {});
    }
    void VornVersionHistoryDidFailWithError(const QString &e, VornVersionHistoryController &) override { fail(e); }
    // Quota.
    void VornQuotaCalculationDidFinishSuccessfully(VornQuotaController &, const QVariantMap &o) override
    {
        end("quota", o);
    }
    void VornQuotaCalculationDidFailWithError(const QString &m, VornQuotaController &) override { fail(m); }
    // Put back.
    void MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &, const QVariantMap &o) override
    {
        end("putback", o);
    }
    void MoveToOriginalDidFailWithError(const QString &m, VornMoveToOriginalController &) override { fail(m); }
    // Rename.
    void renameDidStart(QVRenameController &) override {}
    void renameDidReceiveData(const QString &from, const QString &to) override { items.append(from + ">" + to); }
    void renameDidReceiveErrors(const QString &d, const QString &from, const QString &, QVRenameController &) override
    {
        items.append("error " + from + ": " + d);
    }
    void renameDidFinishSuccessfully(QVRenameController &) override { end("renamed", {}); }
    void renameDidFailWithError(const QString &m, QVRenameController &) override { fail(m); }
    void renameDidFailWithError(const QString &m, QVRenameController &, const QString &) override { fail(m); }
    void renameDiDFinish(QVRenameController &) override {}
    // Delete.
    void deleteDidStart(VornDeleteController &) override {}
    void deleteDidReceiveData(const QString &item) override { items.append(item); }
    void deleteDidReceiveErrors(const QString &item) override { items.append("error " + item); }
    void deleteDidFinishSuccessfully(VornDeleteController &) override { end("deleted", {}); }
    void deleteDidFailWithError(const QString &m, VornDeleteController &) override { fail(m); }
    void deleteDidCancel(VornDeleteController &) override { fail("cancelled"); }
    // Listing.
    VornListingDelegate::Owner listingOwner() const override { return VornListingDelegate::Owner::Other; }
    void fileListingDidStart(VornListingController &) override {}
    void fileListingDidFinishSuccessfully(VornListingController &op) override
    {
        list = op.fileList();
        end("listed", {});
    }
    void fileListingDidFailWithError(const QString &m, VornListingController &) override { fail(m); }
    void fileListingDidFailWithError(VornListingController &) override { fail("local"); }
    // Search.
    void searchDidStart(VornSearchController &) override {}
    void searchDidReceiveData(const QVariantList &batch, VornSearchController &) override { list += batch; }
    void searchDidFinishSuccessfully(VornSearchController &) override { end("searched", {}); }
    void searchDidFailWithError(const QString &e, VornSearchController &) override { fail(e); }
    void searchDidCancel(VornSearchController &) override { fail("cancelled"); }

    void end(const QString &what, const QVariantMap &o)
    {
        outcome = what;
        output = o;
    }
    void fail(const QString &m) { outcome = "fail: " + m; }
    void reset()
    {
        outcome.clear();
        output.clear();
        list.clear();
        items.clear();
    }

    QString outcome;
    QVariantMap output;
    QVariantList list;
    QStringList items;
};

class VornAccountRuns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    template <typename Op> void prepare(Op &op)
    {
        views.reset();
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(world.qvornutil);
        op.setDelegate(&views);
    }
    bool done()
    {
        return waitFor([this] { return !views.outcome.isEmpty(); });
    }
    QStringList listing(const QString &root)
    {
        VornListingController op;
        prepare(op);
        op.setPathRoot(root);
        op.startListing(false);
        EXPECT_TRUE(done());
        QStringList names;
        for (const QVariant &v : views.list)
            names.append(v.toMap().value("FileName").toString());
        names.sort();
        return names;
    }

    VornWorld world;
    Views views;
};

} // namespace

TEST_F(VornAccountRuns, ReadAnAccountsItems)
{
    world.backup({"/Docs/a.txt", "/Docs/b.txt", "/Docs/sub/c.txt"});
    // Two more versions of a.txt, each stored in a later second.
    for (const char *change : {"v2", "v3"}) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(waitFor([now] { return QDateTime::currentSecsSinceEpoch() > now; }));
        world.backup({"/Docs/a.txt"}, change);
    }
    const qint64 total = QByteArray("/Docs/a.txtv3").size() + QByteArray("/Docs/b.txt").size() +
                         QByteArray("/Docs/sub/c.txt").size();

    VornGetInfoController info;
    prepare(info);
    info.getInfoForPath("/Docs/b.txt");
    ASSERT_TRUE(done());
    EXPECT_EQ(views.outcome, "properties");
    EXPECT_EQ(views.output.value("FileSize"), QString::number(QByteArray("/Docs/b.txt").size()));

    VornFolderSizeController size;
    prepare(size);
    size.setFilePath("/Docs");
    size.startFolderSizeCalculation();
    ASSERT_TRUE(done());
    EXPECT_EQ(views.output, QVariantMap({{"fileSize", QString::number(total)}, {"FileCount", "3"}}));

    VornVersionHistoryController versions;
    prepare(versions);
    versions.setFilePath("/Docs/a.txt");
    versions.StartVersionHistory();
    ASSERT_TRUE(done());
    EXPECT_EQ(views.outcome, "versions");
    EXPECT_EQ(views.list.size(), 3);

    for (const QString &type : {QString(), QStringLiteral("FromFile")}) {
        VornQuotaController quota;
        prepare(quota);
        quota.setCommandType(type);
        quota.runCalQuota();
        ASSERT_TRUE(done());
        EXPECT_EQ(views.outcome, "quota") << type.toStdString();
        EXPECT_EQ(views.output.value("usedquota"), QString::number(total)) << type.toStdString();
        EXPECT_EQ(views.output.value("filecount"), "3") << type.toStdString();
    }
}

// A put-back run that says nothing at all has put nothing back: the view hears of a failure, never
// of a success with nothing moved.
TEST_F(VornAccountRuns, APutBackWithoutOutputOrErrorIsNoSuccess)
{
    VornMoveToOriginalController putBack;
    prepare(putBack);
    putBack.setExecutorPath(QStringLiteral("/bin/true"));
    putBack.setFilesArray({"/Docs/a.txt"});
    putBack.moveFilesToOriginalLocation();
    ASSERT_TRUE(done());
    EXPECT_TRUE(views.outcome.startsWith("fail: ")) << views.outcome.toStdString();
}

TEST_F(VornAccountRuns, RenameDeletePutBackAndEmptyTheTrash)
{
    world.backup({"/Pics/p.jpg", "/Docs/a.txt", "/Docs/b.txt"});

    QVRenameController rename;
    prepare(rename);
    rename.startRenameWithPaths({QVariantMap{{"OriginalPath", "/Pics/p.jpg"}, {"RenamedPath", "/Pics/q.jpg"}}});
    ASSERT_TRUE(done());
    EXPECT_EQ(views.outcome, "renamed") << views.items.join(",").toStdString();
    EXPECT_EQ(listing("Pics"), QStringList({"Pics/q.jpg"}));

    VornDeleteController remove;
    prepare(remove);
    remove.startDelete({"/Docs/a.txt"});
    ASSERT_TRUE(done());
    EXPECT_EQ(views.outcome, "deleted");
    EXPECT_EQ(listing("Docs"), QStringList({"Docs/b.txt"}));

    VornMoveToOriginalController putBack;
    prepare(putBack);
    putBack.setFilesArray({"/Docs/a.txt"});
    putBack.moveFilesToOriginalLocation();
    ASSERT_TRUE(done());
    EXPECT_EQ(views.outcome, "putback");
    EXPECT_EQ(views.output.value("moved0"), "/Docs/a.txt");
    EXPECT_EQ(listing("Docs"), QStringList({"Docs/a.txt", "Docs/b.txt"}));

    prepare(remove);
    remove.startDelete({"/Docs/a.txt", "/Docs/b.txt"});
    ASSERT_TRUE(done());
    prepare(remove);
    remove.setmDeleteFromTrash(true);
    remove.startDelete({"/Docs/a.txt", "/Docs/b.txt"});
    ASSERT_TRUE(done());
    EXPECT_EQ(views.outcome, "deleted") << views.items.join(",").toStdString();

    struct TrashView : Views {
        VornListingDelegate::Owner listingOwner() const override
        {
            return VornListingDelegate::Owner::DedupTrashView;
        }
    } trashView;
    User::sharedUser()->setIsNewDBVornUser(true);
    VornListingController trash;
    trash.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    trash.setExecutorPath(world.qvornutil);
    trash.setDelegate(&trashView);
    trash.setPathRoot("Docs");
    trash.startListing(false);
    ASSERT_TRUE(waitFor([&] { return !trashView.outcome.isEmpty(); }));
    EXPECT_EQ(trashView.outcome, "listed");
    EXPECT_TRUE(trashView.list.isEmpty());
}

TEST_F(VornAccountRuns, PagedSearchOf2500Matches)
{
    QStringList names;
    for (int i = 0; i < 2500; ++i)
        names.append(QStringLiteral("/Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_EQ(world.backup(names), 0);

    VornSearchController search;
    prepare(search);
    search.setPathRoot("/Big");
    search.setSearchKey("/*.txt");
    QList<int> pages;
    QSet<QString> found;
    search.startPaginationSearch();
    for (;;) {
        ASSERT_TRUE(done());
        ASSERT_EQ(views.outcome, "searched");
        pages.append(views.list.size());
        for (const QVariant &v : views.list)
            found.insert(v.toMap().value("FileName").toString());
        if (views.list.size() < VornSearchController::kPageLimit)
            break;
        const QVariantMap last = views.list.last().toMap();
        search.setMLastFileType(last.value("FileType").toString());
        const int row = last.value("RefId").toInt();
        views.reset();
        search.searchRow(row);
    }
    EXPECT_EQ(pages, QList<int>({1000, 1000, 500}));
    EXPECT_EQ(found.size(), 2500);
}
