// The service's web paths behind the windowed application's account operations, spoken to over
// HTTPS as the application sends them: the folder and snapshot listings, the quota answers with
// the stored bytes, and the sister-service scripts of an rsync-type account over the folder its
// rsync daemon serves.
#include "tests/support/QtPrinters.h"
#include "standins/qvornutil/QvornClient.h"
#include "standins/qvornutil/QvornRsyncFront.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Attributes = QMap<QString, QString>;

// The attribute sets of the reply's elements named `element`, in document order.
QList<Attributes> elementsNamed(const QByteArray &reply, const QString &element)
{
    QList<Attributes> out;
    static const QRegularExpression tag(QStringLiteral("<(\\w+)([^>]*)>"));
    for (auto it = tag.globalMatch(QString::fromUtf8(reply)); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == element)
            out.append(StandinHarness::reportAttributes(m.captured(2)));
    }
    return out;
}

QByteArray form(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[key, value] : fields)
        body += (body.isEmpty() ? "" : "&") + key.toUtf8() + '=' + QUrl::toPercentEncoding(value);
    return body;
}

struct ServiceAccountRoutes : ::testing::Test {
    StandinHarness h;
    std::unique_ptr<QvornClient> client;

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        client = std::make_unique<QvornClient>(
            h.port(), QvornClient::loadAuthorities(h.store() + QStringLiteral("/tls")), 30,
            [] { return false; });
    }

    QByteArray post(const QString &path, const QList<QPair<QString, QString>> &fields)
    {
        const auto reply = client->post(path, {}, form(fields), "application/x-www-form-urlencoded");
        EXPECT_EQ(reply.status, 200) << path.toStdString();
        return reply.body;
    }

    void backup(const QString &src, const QStringList &names, const QString &password)
    {
        QStringList files;
        for (const QString &name : names)
            files.append(src + name);
        const auto run =
            h.runEngine({"--files-from=" + h.writeList("File_0", files), "--relative", "--xml-output",
                         "--encode", "--password-file=" + password, "/",
                         QStringLiteral("--port=%1").arg(h.port()), "alice@127.0.0.1::home/Mac"});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }
};

} // namespace

TEST_F(ServiceAccountRoutes, BrowseAndSnapshotListOneFolderAsItStood)
{
    h.createAccount("alice", "pw", 0, {"--quota", "5000"});
    const QString password = h.secretFile("pw", "pw");
    const QString src = h.path("src");
    TestFiles::write(src + "/docs/a.txt", "first");
    TestFiles::write(src + "/docs/sub/b.txt", "bb");
    backup(src, {"/docs/a.txt", "/docs/sub/b.txt"}, password);
    QThread::msleep(20);
    const qint64 between = QDateTime::currentMSecsSinceEpoch();
    QThread::msleep(20);
    TestFiles::write(src + "/docs/a.txt", "second, longer");
    backup(src, {"/docs/a.txt"}, password);

    const QString folder = "Mac" + src + "/docs";
    const auto now = elementsNamed(
        post("/sc/vorn/browseFolder", {{"uid", "Alice"}, {"pwd", "pw"}, {"p", "/" + folder}}), "item");
    ASSERT_EQ(now.size(), 2);
    const QTimeZone pacific("America/Los_Angeles");
    const QString lmd =
        QFileInfo(src + "/docs/a.txt").lastModified().toTimeZone(pacific).toString("yyyy/MM/dd HH:mm:ss");
    EXPECT_EQ(now.at(0), (Attributes{{"resname", "a.txt"},
                                     {"ver", "2"},
                                     {"size", "14"},
                                     {"restype", "1"},
                                     {"lmd", lmd},
                                     {"thumb", "0"}}));
    EXPECT_EQ(now.at(1).value("resname"), "sub");
    EXPECT_EQ(now.at(1).value("restype"), "0");

    const auto then = elementsNamed(post("/sc/vorn/snapshot", {{"uid", "alice"},
                                                               {"pwd", "pw"},
                                                               {"start_date", "0"},
                                                               {"end_date", QString::number(between)},
                                                               {"p", "/" + folder}}),
                                    "item");
    ASSERT_EQ(then.size(), 2);
    EXPECT_EQ(then.at(0).value("ver"), "1");
    EXPECT_EQ(then.at(0).value("size"), "5");

    // The quota answers give the bytes the account holds.
    const auto quota =
        elementsNamed(post("/vorn/getAccountQuota", {{"uid", "alice"}, {"pwd", "pw"}}), "tree");
    ASSERT_EQ(quota.size(), 1);
    EXPECT_EQ(quota.first().value("usedquota"), "16");
    EXPECT_EQ(quota.first().value("totalquota"), "5000");
    const QByteArray details =
        post("/cgi-bin/v1/user-details.cgi", {{"username", "alice"}, {"password", "pw"}});
    QList<Attributes> attributed;
    for (const QString &name : {QStringLiteral("root"), QStringLiteral("login")})
        for (const Attributes &a : elementsNamed(details, name))
            if (!a.isEmpty())
                attributed.append(a);
    ASSERT_FALSE(attributed.isEmpty());
    EXPECT_EQ(attributed.first().value("quota"), "5000");
    EXPECT_EQ(attributed.first().value("quota_used"), "16");
}

TEST_F(ServiceAccountRoutes, BrowseRefusals)
{
    h.createAccount("alice", "pw");
    h.createAccount("gone", "pw", 0, {"--status", "cancelled"});
    h.createAccount("dd", "pw", 1, {"--computer", "DEV1=mac"});
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> fields;
        QString desc;
    };
    const QList<Case> cases{
        {"wrong password", {{"uid", "alice"}, {"pwd", "no"}, {"p", "/"}}, "Invalid username or Password"},
        {"cancelled",
         {{"uid", "gone"}, {"pwd", "pw"}, {"p", "/"}},
         "YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT"},
        {"unknown device",
         {{"uid", "dd"}, {"pwd", "pw"}, {"device_id", "DEV2"}, {"p", "/"}},
         "Invalid device id"},
        {"climbing path", {{"uid", "alice"}, {"pwd", "pw"}, {"p", "/a/../.."}}, "Path not Found"},
    };
    for (const Case &c : cases) {
        const auto tree = elementsNamed(post("/sc/vorn/browseFolder", c.fields), "tree");
        ASSERT_EQ(tree.size(), 1) << c.name;
        EXPECT_EQ(tree.first().value("message"), "ERROR") << c.name;
        EXPECT_EQ(tree.first().value("desc"), c.desc) << c.name;
    }
    // A known device's empty folder is an empty tree.
    const QByteArray empty =
        post("/sc/vorn/browseFolder", {{"uid", "dd"}, {"pwd", "pw"}, {"device_id", "DEV1"}, {"p", "/"}});
    EXPECT_TRUE(elementsNamed(empty, "item").isEmpty());
    EXPECT_EQ(elementsNamed(empty, "tree").value(0).value("message"), "SUCCESS");
}

TEST_F(ServiceAccountRoutes, SisterScriptsServeTheRsyncFolder)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    const QString module = h.path("module");
    TestFiles::write(module + "/docs/a+b & c.txt", "12345");
    TestFiles::write(module + "/docs/star*.txt", "123");
    TestFiles::write(module + "/docs/deep/d.txt", "1234567");
    TestFiles::write(h.path("outside.txt"), "secret");
    ASSERT_EQ(::symlink(QFile::encodeName(h.path("outside.txt")).constData(),
                        QFile::encodeName(module + "/docs/link").constData()),
              0);
    RsyncDaemon daemon;
    ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.path("daemon"), module, {}))
        << daemon.errorText().toStdString();
    h.createAccount("carol", "pw", 0, {"--rsync-folder", module});

    const QString listing = QString::fromUtf8(post("/cgi-bin/list_files_mac_new_long.cgi",
                                                   {{"user", "carol"}, {"passwd", "pw"}, {"path", "/docs"}}));
    QStringList names;
    for (const QString &record : listing.split("||")) {
        const QStringList fields = record.section("//", 1).split('|');
        ASSERT_EQ(fields.size(), 4) << record.toStdString();
        names.append(fields.at(0));
        EXPECT_TRUE(QLocale::c().toDateTime(fields.at(2), "ddd MMM d HH:mm:ss yyyy").isValid())
            << record.toStdString();
        if (fields.at(0) == "docs/deep") {
            EXPECT_TRUE(fields.at(3).startsWith('4'));
        }
        if (fields.at(0) == "docs/a+b & c.txt") {
            EXPECT_EQ(fields.at(1), "5");
        }
    }
    EXPECT_EQ(names, (QStringList{"docs/a+b & c.txt", "docs/deep", "docs/link", "docs/star*.txt"}));

    const QList<std::pair<QString, QString>> sizes{
        {"/docs/", "15 /docs/"},
        {"/docs/a plus_encode_mac", "ERROR:/docs/a +"},
        {"/docs/aplus_encode_macb and_encode_mac c.txt/", "5 /docs/a+b & c.txt/"},
        {"/docs/link/", "ERROR:/docs/link/"},
        {"/../", "ERROR:/../"},
    };
    for (const auto &[path, answer] : sizes)
        EXPECT_EQ(QString::fromUtf8(post("/cgi-bin/compute_size_long.cgi",
                                         {{"user", "carol"}, {"pass", "pw"}, {"path", path}}))
                      .trimmed(),
                  answer)
            << path.toStdString();
    EXPECT_EQ(post("/cgi-bin/list_files_mac_new.cgi", {{"user", "carol"}, {"passwd", "no"}, {"path", "/"}}),
              "Invalid account.");

    for (const char *script : {"/cgi-bin/enable_snapshots", "/cgi-bin/disable_snapshots"}) {
        EXPECT_EQ(client->get(script, {{"USER", "carol"}, {"PASSWORD", "pw"}}).body, "SUCCESS");
        EXPECT_TRUE(client->get(script, {{"USER", "carol"}, {"PASSWORD", "no"}}).body.contains('N'));
    }
}

TEST_F(ServiceAccountRoutes, SisterDeleteRemovesFromTheRsyncFolderAndNamesWhatWent)
{
    const QString module = h.path("module");
    TestFiles::write(module + "/docs/a+b.txt", "1");
    TestFiles::write(module + "/docs/sub/c.txt", "2");
    TestFiles::write(h.path("outside/keep.txt"), "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(h.path("outside")).constData(),
                        QFile::encodeName(module + "/docs/link").constData()),
              0);
    h.createAccount("carol", "pw", 0, {"--rsync-folder", module});
    h.createAccount("alice", "pw");

    const QByteArray reply =
        post("/cgi-bin/delete_mac_long_1206.cgi", {{"user", "carol"},
                                                   {"password", "pw"},
                                                   {"path1", "docs/aplus_encode_macb.txt"},
                                                   {"path2", "docs/sub"},
                                                   {"path3", "docs/link/keep.txt"},
                                                   {"path4", "docs/link"},
                                                   {"path5", "../outside"},
                                                   {"path6", "docs/none"}});
    EXPECT_EQ(
        QString::fromUtf8(reply).split('\n', Qt::SkipEmptyParts),
        (QStringList{"unlink /carol/docs/a+b.txt", "unlink /carol/docs/sub/c.txt", "rmdir /carol/docs/sub",
                     "Invalid path.", "unlink /carol/docs/link", "Invalid path.", "Invalid path."}));
    EXPECT_EQ(TestFiles::readOrMissing(h.path("outside/keep.txt")), QByteArray("keep"));
    EXPECT_TRUE(QDir(module + "/docs").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Other accounts' listings are forgotten with the script's plain answer.
    EXPECT_EQ(post("/cgi-bin/delete_mac_1206.cgi", {{"user", "alice"}, {"password", "pw"}}), "success");
}
