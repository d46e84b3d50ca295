#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/VornOperationTestAccess.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"
#include "common/vorn/VornListingController.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

class RecordingListingView : public VornListingDelegate {
public:
    Owner listingOwner() const override { return owner; }
    QString restoreDeviceId() const override { return deviceId; }
    void fileListingDidStart(VornListingController &) override { events.append("start"); }
    void fileListingDidFinishSuccessfully(VornListingController &) override { events.append("finish"); }
    void fileListingDidFailWithError(const QString &message, VornListingController &) override
    {
        events.append("fail");
        this->message = message;
    }
    void fileListingDidFailWithError(VornListingController &) override { events.append("fail-local"); }
    bool ended() const { return events.size() > 1; }

    Owner owner = Owner::Other;
    QString deviceId;
    QStringList events;
    QString message;
};

// Items by name: {type, version, size}.
QMap<QString, QStringList> byName(const QVariantList &items)
{
    QMap<QString, QStringList> found;
    for (const QVariant &v : items) {
        const QVariantMap item = v.toMap();
        found.insert(item.value("FileName").toString(),
                     {item.value("FileType").toString(), item.value("VersionInfo").toString(),
                      item.value("FileSize").toString()});
    }
    return found;
}

class VornListing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    void list(const QString &root, bool local = false)
    {
        view.events.clear();
        op = std::make_unique<VornListingController>();
        op->commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op->setExecutorPath(executor.isEmpty() ? world.qvornutil : executor);
        op->setDelegate(&view);
        op->setPathRoot(root);
        op->setDeviceId(deviceId);
        if (!snapshotEnd.isEmpty()) {
            op->setIsSnapShotClicked(true);
            op->setEndDateOfSnapShot(snapshotEnd);
        }
        op->startListing(local);
        ASSERT_TRUE(waitFor([this] { return view.ended(); })) << view.events.join(",").toStdString();
    }

    VornWorld world;
    RecordingListingView view;
    std::unique_ptr<VornListingController> op;
    QString executor;
    QString deviceId;
    QString snapshotEnd;
};

} // namespace

TEST_F(VornListing, ListsOneFolderOfTheAccountWithItsFoldersAndFiles)
{
    world.backup({"/Docs/a.txt", "/Docs/sub/b.txt", "/Docs/sub/deep/c.txt", "/Other/x.txt"});
    list("Docs");
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    EXPECT_FALSE(op->isRunning());
    const auto items = byName(op->fileList());
    EXPECT_EQ(items.keys(), QStringList({"Docs/a.txt", "Docs/sub"}));
    EXPECT_EQ(items.value("Docs/a.txt"), QStringList({"F", "1", QString::number(QByteArray("/Docs/a.txt").size())}));
    EXPECT_EQ(items.value("Docs/sub").value(0), "D");
    // The run got the folder listing's own list, and its secrets are gone with it.
    const QStringList args = VornOperationTestAccess::startedArguments(*op);
    EXPECT_EQ(args.mid(args.size() - 4),
              QStringList({"--timeout=900", "--auth-list2", QStringLiteral("--port=%1").arg(world.h.port()),
                           "alice@127.0.0.1::home/Docs"}));
    EXPECT_TRUE(VornWorld::secretFiles().isEmpty()) << VornWorld::secretFiles().join(",").toStdString();

    // An empty folder is a successful listing with no items.
    view.events.clear();
    list("Nothing");
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    EXPECT_TRUE(op->fileList().isEmpty());
}

TEST_F(VornListing, SnapshotAndTrashListingsChooseTheirRuns)
{
    world.backup({"/Docs/a.txt"});
    // The snapshot ends in the second after the first backup; the second backup comes later.
    const qint64 end = QDateTime::currentSecsSinceEpoch() + 1;
    ASSERT_TRUE(waitFor([end] { return QDateTime::currentSecsSinceEpoch() > end; }));
    world.backup({"/Docs/a.txt"}, "changed");

    list("Docs");
    EXPECT_EQ(byName(op->fileList()).value("Docs/a.txt").value(1), "2");

    snapshotEnd = QDateTime::fromSecsSinceEpoch(end).toString("MM-dd-yyyy HH:mm:ss");
    list("Docs");
    EXPECT_EQ(view.events.last(), "finish") << view.message.toStdString();
    EXPECT_TRUE(VornOperationTestAccess::startedArguments(*op).contains("--snap-shot2"));
    EXPECT_EQ(byName(op->fileList()).value("Docs/a.txt").value(1), "1");
    snapshotEnd.clear();

    // The trash view of an account of the newer kind lists the trash (type 8, no device id).
    User::sharedUser()->setIsNewDBVornUser(true);
    view.owner = VornListingDelegate::Owner::DedupTrashView;
    list("Docs");
    const QStringList args = VornOperationTestAccess::startedArguments(*op);
    EXPECT_TRUE(args.contains("--auth-list") && args.contains("--trash"));
    EXPECT_FALSE(args.join(" ").contains("--device-id"));
    EXPECT_EQ(view.events.last(), "finish");
    EXPECT_TRUE(op->fileList().isEmpty());
}

TEST_F(VornListing, EngineTextsDecideTheEnd)
{
    const QString item = R"(<item fname="a.txt" restype="F" size="3" file_ver="1" mod_time="2024/01/02 03:04:05" thumb="0"/>)";
    struct Case {
        const char *name;
        QStringList out, err;
        QString event;
        int items;
        QString message;
    };
    const Case cases[] = {
        {"nothing at all", {}, {}, "finish", 0, {}},
        {"error text fails unparsed", {item}, {"qvorn ERROR: something"}, "fail", 0, "qvorn ERROR: something\n"},
        {"error text without the word is parsed", {}, {item}, "finish", 1, {}},
        {"invalid device id fails after parsing", {item, "Invalid device id"}, {}, "fail", 1, {}},
        {"encryption check", {"encryption verification failed"}, {}, "fail", 0, {}},
        {"password mismatch as the views say it", {}, {"qvorn error: password mismatch"}, "fail", 0,
         "Password mismatch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.events.clear();
        view.message.clear();
        executor = world.fakeEngine(c.out, c.err);
        list("Docs");
        EXPECT_EQ(view.events, QStringList({"start", c.event}));
        EXPECT_EQ(op->fileList().size(), c.items);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(view.message, c.message);
        }
        EXPECT_FALSE(op->isRunning());
    }
}

TEST_F(VornListing, ItemDictionaryEndsAtTheFirstMissingValue)
{
    VornFileListHandler record;
    ASSERT_TRUE(VornOperation::parseRecord(R"(<item fname="a b.txt" restype="F" size="3"/>)", record, 10));
    EXPECT_EQ(VornListingController::itemForRecord("Docs", record),
              QVariantMap({{"FileName", "Docs/a b.txt"}}));
    ASSERT_TRUE(VornOperation::parseRecord(
        R"(<item fname="x" file_ver="2" size="3" restype="F" mod_time="t"/>)", record, 10));
    EXPECT_EQ(VornListingController::itemForRecord("", record),
              QVariantMap({{"FileName", "/x"},
                           {"VersionInfo", "2"},
                           {"FileSize", "3"},
                           {"FileType", "F"},
                           {"FileModificationDate", "t"}}));
}

TEST_F(VornListing, DedupRestoreListingWithoutDeviceFailsWithoutARun)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view.owner = VornListingDelegate::Owner::RestoreView;
    executor = "/nonexistent/engine";
    list("Docs");
    EXPECT_EQ(view.events, QStringList({"start", "fail"}));
    EXPECT_TRUE(VornOperationTestAccess::startedArguments(*op).isEmpty());
    EXPECT_FALSE(op->isRunning());

    // With a device id the device listing runs (type 7).
    view.events.clear();
    deviceId = "DEV1";
    executor = world.fakeEngine({}, {});
    list("Docs");
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    const QStringList args = VornOperationTestAccess::startedArguments(*op);
    EXPECT_TRUE(args.contains("--auth-list") && args.contains("--device-id=DEV1"));
}

TEST_F(VornListing, LocalListingsAskTheInstalledReaderOnAWorker)
{
    struct FakeSource : LocalListingSource {
        Answer fetchChildrenForPath(const QVariantMap &request) override
        {
            requests->append(request);
            threads->append(QThread::currentThread());
            return answer;
        }
        Answer answer;
        QVariantList *requests;
        QList<QThread *> *threads;
    };
    QVariantList requests;
    QList<QThread *> threads;
    LocalListingSource::Answer answer;
    const auto install = [&] {
        LocalListingSource::installFactory([&] {
            auto source = std::make_unique<FakeSource>();
            source->answer = answer;
            source->requests = &requests;
            source->threads = &threads;
            return source;
        });
    };
    answer.kind = LocalListingSource::Answer::Kind::Finished;
    answer.items = {QVariantMap{{"FileName", "Docs/a"}, {"FileType", "F"}}};
    install();
    list("Docs", true);
    EXPECT_EQ(view.events, QStringList({"start", "finish"}));
    EXPECT_EQ(op->fileList(), answer.items);
    ASSERT_EQ(threads.size(), 1);
    EXPECT_NE(threads.first(), QThread::currentThread());
    EXPECT_EQ(requests.first().toMap().value("RootPath"), "Docs");
    EXPECT_EQ(requests.first().toMap().value("UserName"), "Alice");

    answer.kind = LocalListingSource::Answer::Kind::Failed;
    answer.error = "unable to open database";
    install();
    view.events.clear();
    list("Docs", true);
    EXPECT_EQ(view.events, QStringList({"start", "fail-local"}));

    // Without a reader the listing fails rather than showing an empty folder.
    LocalListingSource::installFactory({});
    view.events.clear();
    list("Docs", true);
    EXPECT_EQ(view.events, QStringList({"start", "fail-local"}));
}

TEST(VornLocalDedupRoot, DeviceIdLeadsEveryPathButTheTop)
{
    const std::pair<QString, QString> cases[] = {
        {"", ""}, {"DEV", "DEV"}, {"DEV/", "DEV"}, {"DEV/Docs", "DEV/Docs"}, {"Docs", "DEV/Docs"},
        {"DEVX/a", "DEV/DEVX/a"}};
    for (const auto &[root, expected] : cases)
        EXPECT_EQ(VornListingController::localDedupRootPath(root, "DEV"), expected) << root.toStdString();
}
