#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/VornOperationTestAccess.h"

#include "common/account/User.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"
#include "common/vorn/VornInfoControllers.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

class RecordingInfoView : public VornGetInfoDelegate, public VornVersionHistoryDelegate {
public:
    QString restoreDeviceId() const override { return "DEV"; }
    void FolderSizeCalculationDidFinishSuccessfully(QObject &, const QVariantMap &output) override
    {
        events.append("size");
        answer = output;
    }
    void FolderSizeCalculationDidFailWithError(const QString &message, QObject &) override
    {
        events.append("size-fail:" + message);
    }
    void didFetchProperties(const QVariantMap &properties, const QString &path) override
    {
        events.append("properties:" + path);
        answer = properties;
    }
    void unableToFetchPropertiesforFile(const QString &path, const QString &) override
    {
        events.append("unable:" + path);
    }
    void VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &, const QVariantList &list) override
    {
        events.append("versions");
        versions = list;
    }
    void VornVersionHistoryDidFailWithError(const QString &error, VornVersionHistoryController &) override
    {
        events.append("versions-fail:" + error.trimmed());
    }

    QStringList events;
    QVariantMap answer;
    QVariantList versions;
};

class VornInfo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    template <typename Op> void prepare(Op &op, const QString &engine)
    {
        view.events.clear();
        view.answer.clear();
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(engine);
        op.setDelegate(&view);
    }
    bool answered() { return waitFor([this] { return !view.events.isEmpty(); }); }

    VornWorld world;
    RecordingInfoView view;
};

} // namespace

TEST_F(VornInfo, PropertiesKeepTheFirstFieldOfEachLine)
{
    VornGetInfoController op;
    prepare(op, world.fakeEngine({R"(<item create_time="2024/01/01 00:00:00" mod_time="2024/02/02 00:00:00"/>)",
                                  R"(<item size="1536"/>)", R"(<item files_count="3"/>)"},
                                 {}));
    op.getInfoForPath("/Docs/a.txt");
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"properties:/Docs/a.txt"}));
    EXPECT_EQ(view.answer, QVariantMap({{"CreationTime", "2024/01/01 00:00:00"}, {"FileSize", "1536"},
                                        {"FileCount", "3"}}));
    QStringList shape;
    for (const QString &a : VornOperationTestAccess::startedArguments(op))
        shape.append(a.section('=', 0, 0));
    // The standard form: port before the two secret files, the path right after "home".
    const QStringList args = op.commandExe().commandArguments();
    EXPECT_EQ(args.mid(0, 4), QStringList({"--timeout=900", "--xml-output", "--encode", "--properties"}));
    EXPECT_EQ(args.at(4), QStringLiteral("--port=%1").arg(world.h.port()));
    EXPECT_TRUE(args.at(5).startsWith("--password-file="));
    EXPECT_EQ(args.last(), "alice@127.0.0.1::home/Docs/a.txt");
    EXPECT_TRUE(VornWorld::secretFiles().isEmpty());

    ZPUtilityBase::setUserTypeWithDedupState(true);
    op.setDeviceId("DEV");
    prepare(op, world.fakeEngine({}, {"qvorn error: Path not Found (code 23)"}));
    op.getInfoForPath("/Docs/b.txt");
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"unable:/Docs/b.txt"}));
    const QStringList dedupArgs = op.commandExe().commandArguments();
    EXPECT_EQ(dedupArgs.at(dedupArgs.size() - 2), "--device-id=DEV");
    EXPECT_TRUE(dedupArgs.at(4).startsWith("--password-file="));
}

TEST_F(VornInfo, FolderSizeAnswersSizesOrCodes)
{
    struct Case {
        const char *name;
        QStringList out, err;
        QVariantMap answer;
    };
    const QString sized = R"(<item folder_size="4096" files_count="2"/>)";
    const Case cases[] = {
        {"size and count", {sized}, {}, {{"fileSize", "4096"}, {"FileCount", "2"}}},
        {"no size line", {}, {}, {}},
        {"invalid device", {}, {"Invalid device id"}, {{"fileSize", "-4"}}},
        {"a size line wins over the code", {sized}, {"account has been cancelled"},
         {{"fileSize", "4096"}, {"FileCount", "2"}}},
        {"encryption in the output", {"encryption verification failed"}, {"something"}, {{"fileSize", "-5"}}},
        {"maintenance", {}, {"account is under maintenance"}, {{"fileSize", "-2"}}},
        {"anything else", {}, {"qvorn error: odd"}, {{"fileSize", "-1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VornFolderSizeController op;
        op.setFolderSizeArgumentIndex(7);
        op.setFilePath("/Docs");
        // The engine keeps a copy of its argument file, which is gone after the run.
        prepare(op, world.fakeEngine(c.out, c.err, 0,
                                     QStringLiteral("/bin/cp \"${1#--utf8-cmd=}\" '%1'").arg(world.h.path("args"))));
        op.startFolderSizeCalculation();
        ASSERT_TRUE(answered());
        EXPECT_EQ(view.answer, c.answer);
        EXPECT_FALSE(QFile::exists(op.argumentFilePath()));
    }
    QFile copy(world.h.path("args"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(copy.readAll()).split('\n');
    EXPECT_EQ(args.mid(args.size() - 5),
              QStringList({"-v", "--get-size", "--timeout=900", QStringLiteral("--port=%1").arg(world.h.port()),
                           "alice@127.0.0.1::home/Docs"}));

    VornFolderSizeController a, b;
    a.setFolderSizeArgumentIndex(1);
    b.setFolderSizeArgumentIndex(2);
    EXPECT_NE(a.argumentFilePath(), b.argumentFilePath());
}

TEST_F(VornInfo, DeviceFormsAskTheListingDatabase)
{
    struct Source : LocalListingSource {
        Answer fetchChildrenForPath(const QVariantMap &) override { return {}; }
        QVariantMap getProperties(const QVariantMap &request) override
        {
            return {{"Status", "Success"}, {"fileSize", "10"}, {"path", request.value("pathForInfo")}};
        }
    };
    LocalListingSource::installFactory([] { return std::make_unique<Source>(); });
    VornFolderSizeController op;
    prepare(op, world.qvornutil);
    op.setFilePath("/Docs");
    op.startLocalFolderSizeCalculation();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.answer.value("path"), "/Docs");

    // A dedup request outside the restore view without device information ends with a failure.
    ZPUtilityBase::setUserTypeWithDedupState(true);
    prepare(op, world.qvornutil);
    op.startLocalFolderSizeCalculation();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"size-fail:no device id"}));

    prepare(op, world.qvornutil);
    op.setDeviceId("DEV");
    op.setIsCalledFromRemoteViewController(true);
    op.startLocalFolderSizeCalculation();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.answer.value("path"), "/DEV/Docs");

    // Without a reader the database "cannot be accessed".
    LocalListingSource::installFactory({});
    VornGetInfoController info;
    prepare(info, world.qvornutil);
    info.getLocalInfoForPath("/Docs/a", false);
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"size-fail:LDB cannot be accessed"}));
}

TEST_F(VornInfo, VersionHistoryNodesAndEnds)
{
    const QString line = R"(<item ver="3" size="1536" mod_time="2023/04/05 06:07:08"/>)";
    VornVersionHistoryController op;
    prepare(op, world.fakeEngine({line, "not a record"}, {"ignored"}));
    op.setFilePath("/Docs/a.txt");
    op.StartVersionHistory();
    ASSERT_TRUE(answered());
    ASSERT_EQ(view.versions.size(), 1);
    const QVariantMap node = view.versions.first().toMap();
    EXPECT_EQ(node.value("SizeInBytes").toULongLong(), 1536u);
    EXPECT_EQ(node.value("ModificationDate"), "04/05/2023 06:07:08");
    EXPECT_EQ(node.value("Version"), "3");
    EXPECT_EQ(node.value("FilePath"), "/Docs/a.txt");
    // A standard file keeps the home's final "/" before the path.
    EXPECT_EQ(VornOperationTestAccess::startedArguments(op).last(), "alice@127.0.0.1::home//Docs/a.txt");

    prepare(op, world.fakeEngine({"nothing here"}, {}));
    op.StartVersionHistory();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"versions"}));
    EXPECT_TRUE(view.versions.isEmpty());

    // A run that says nothing at all is no empty history.
    prepare(op, world.fakeEngine({}, {}));
    op.StartVersionHistory();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"versions-fail:The server gave no answer."}));

    ZPUtilityBase::setUserTypeWithDedupState(true);
    op.setDeviceId("DEV");
    prepare(op, world.fakeEngine({}, {"qvorn error: Invalid device id"}));
    op.StartVersionHistory();
    ASSERT_TRUE(answered());
    EXPECT_EQ(view.events, QStringList({"versions-fail:qvorn error: Invalid device id"}));
    EXPECT_EQ(VornOperationTestAccess::startedArguments(op).last(), "alice@127.0.0.1::home/Docs/a.txt");
    EXPECT_TRUE(VornOperationTestAccess::startedArguments(op).contains("--device-id=DEV"));
}
