#include "common/script/ScriptController.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkFixture.h"
#include "common/platform/BoundedXmlReader.h"
#include "common/platform/PropertyList.h"
#include "common/account/QVSupportFileManager.h"

#include <QTemporaryDir>

#include <functional>

namespace {

const QString kUser = QStringLiteral("alice@example.com");
const QString kPassword = QStringLiteral("p&ss=w rd");
const QString kUserForm = QStringLiteral("alice%40example.com");
const QString kPasswordForm = QStringLiteral("p%26ss%3Dw%20rd");

struct Outcomes : ScriptControllerDelegate {
    void didScriptControllerFinishedSuccessfully(const QVariant &result, ScriptController *) override
    {
        results << result;
    }
    void connectionError(const QString &message, ScriptController *) override { errors << message; }
    void parsingFailedWithError(const QString &description, ScriptController *) override
    {
        parseErrors << description;
    }
    int count() const { return int(results.size() + errors.size() + parseErrors.size()); }
    QVariantList results;
    QStringList errors;
    QStringList parseErrors;
};

class ScriptControllerTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        ASSERT_TRUE(service.addAccount(kUser, kPassword, 0, "k+y/1"));
        // The account's own web server port, as stored at sign-in.
        QVSupportFileManager::idFileManager()->setQuarvelUserName("alice");
        const QString details = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        bundle->pathForKey("LoginDetailsFilePath");
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(
            PropertyList::write(details, QVariantMap{{"vornwebsrvrport", QString::number(service.port())}}));
        controller.setDelegate(&outcomes);
        controller.setPrivateKey("pk");
    }

    // Runs the call and waits for its outcome.
    void call(const std::function<void(ScriptController &)> &operation, int outcomesExpected = 1)
    {
        const int before = outcomes.count();
        operation(controller);
        ASSERT_TRUE(nettest::waitFor([&] { return outcomes.count() >= before + outcomesExpected; }));
    }

    QVariantMap lastRequest() const { return service.journal().value(service.journal().size() - 1); }

    ScriptController controller;
    Outcomes outcomes;
};

struct Case {
    const char *name;
    std::function<void(ScriptController &)> operation;
    QString path;
    QString body;
};

} // namespace

TEST_F(ScriptControllerTest, EachCallPostsItsExactForm)
{
    const QString server = "127.0.0.1";
    const QString account = "uid=" + kUserForm + "&pwd=" + kPasswordForm;
    const QString named = "username=" + kUserForm + "&password=" + kPasswordForm;
    const QList<Case> cases = {
        {"getServerAddress", [](ScriptController &c) { c.getServerAddress(kUser, kPassword); },
         "/vorn/getServerAddress", account},
        {"validateAccount", [&](ScriptController &c) { c.validateAccount(server, kUser, kPassword); },
         "/vorn/validateAccount", account},
        {"create, default key",
         [](ScriptController &c) { c.CreateDedavirOrodAccount(kUser, kPassword, "default"); },
         "/quarvele/appjsp/QVELiteSyncAccountConfigure.jsp", named + "&enctype=default"},
        {"create, private key",
         [](ScriptController &c) { c.CreateDedavirOrodAccount(kUser, kPassword, "k+y/1"); },
         "/quarvele/appjsp/QVELiteSyncAccountConfigure.jsp", named + "&enctype=private&pvtkey=k%2By%2F1"},
        {"configure default",
         [&](ScriptController &c) { c.configureAccountASDefault(server, kUser, kPassword); },
         "/sc/vorn/configureAccount", account + "&enctype=default"},
        {"configure private",
         [&](ScriptController &c) { c.configureAccountASPrivate(server, kUser, kPassword, "k+y/1"); },
         "/sc/vorn/configureAccount", account + "&enctype=private&pvtkey=k%2By%2F1"},
        {"getAccountQuota", [&](ScriptController &c) { c.getAccountQuota(server, kUser, kPassword); },
         "/vorn/getAccountQuota", account},
        {"validateEncryptionKey",
         [&](ScriptController &c) { c.validateEncryptionKey(server, kUser, kPassword, "k+y/1"); },
         "/vorn/validatePvtKey", account + "&pvtkey=k%2By%2F1"},
        {"DisplayQuota", [&](ScriptController &c) { c.DisplayQuota(server, kUser, kPassword); },
         "/vorn/getUsedQuota", account},
        {"getAccountDetails", [](ScriptController &c) { c.getAccountDetails(kUser, kPassword); },
         "/sc/cgi-bin/get_qvsync_vorn_details_xml_ip.cgi", named},
        {"getAllURLs", [](ScriptController &c) { c.getAllURLs(kUser, kPassword, "tok en&x"); },
         "/login/appLogin", named + "&access_token=tok%20en%26x"},
        {"linkComputer", [](ScriptController &c) { c.linkComputer(kUser, kPassword, "My Mac", "ID&1"); },
         "/devices/link", named + "&name=My%20Mac&type=1&id=ID%261"},
        {"unlinkComputer", [](ScriptController &c) { c.unlinkComputer(kUser, kPassword, "My Mac", "ID-1"); },
         "/devices/unlink", named + "&name=My%20Mac&type=1&id=ID-1"},
        {"forgotPassword", [](ScriptController &c) { c.forgotPassword(kUser); }, "/forgotpwd",
         "email=" + kUserForm},
        {"changePassword", [](ScriptController &c) { c.changePassword(kUser, kPassword); }, "/login",
         named + "&access_token=Y"},
        {"loginFBClient", [](ScriptController &c) { c.loginFBClient("sig.ned="); }, "/facebook/login",
         "signed_request=sig.ned%3D"},
        {"linkFBAccount", [](ScriptController &c) { c.linkFBAccount("sig", kUser, kPassword); },
         "/facebook/linkFBAccount", "signed_request=sig&" + named},
        {"rename", [&](ScriptController &c) { c.rename(server, kUser, kPassword, "/a b", "/c&d"); },
         "/vorn/renameFileFolder", account + "&pvtKey=pk&oldpath=%2Fa%20b&newpath=%2Fc%26d"},
        {"download", [&](ScriptController &c) { c.download(server, kUser, kPassword, "/a b"); },
         "/vorn/downloadFile", account + "&pvtkey=pk&p=%2Fa%20b"},
    };
    for (const Case &c : cases) {
        service.clearJournal();
        call(c.operation);
        const QList<QVariantMap> journal = service.journal();
        ASSERT_EQ(journal.size(), 1) << c.name;
        const QVariantMap request = journal.first();
        EXPECT_EQ(request.value("method").toString(), QString("POST")) << c.name;
        EXPECT_EQ(request.value("path").toString(), c.path) << c.name;
        EXPECT_EQ(request.value("body").toByteArray(), c.body.toUtf8()) << c.name;
        EXPECT_EQ(request.value("contentType").toString(), QString("application/x-www-form-urlencoded"))
            << c.name;
        EXPECT_TRUE(request.value("userAgent").toString().startsWith("Quarvel Mac:")) << c.name;
    }
    EXPECT_TRUE(outcomes.errors.isEmpty());
    EXPECT_TRUE(outcomes.parseErrors.isEmpty());
}

TEST_F(ScriptControllerTest, BlockingCallsAnswerThroughTheirLastArgument)
{
    QVariantMap result;
    controller.getComputerStatus(kUser, kPassword, "ID-1", &result);
    EXPECT_EQ(result.value("status").toString(), QString("SUCCESS"));
    EXPECT_EQ(lastRequest().value("path").toString(), QString("/devices/getStatus"));
    EXPECT_EQ(lastRequest().value("body").toByteArray(),
              ("username=" + kUserForm + "&password=" + kPasswordForm + "&id=ID-1").toUtf8());

    controller.shareFile(kUser, kPassword, "/not/sent", &result);
    EXPECT_EQ(lastRequest().value("path").toString(), QString("/login/appLogin"));
    EXPECT_EQ(lastRequest().value("body").toByteArray(),
              ("username=" + kUserForm + "&password=" + kPasswordForm + "&access_token=Y").toUtf8());

    controller.getPublicLink(kUser, kPassword, "/x y", "file", &result);
    EXPECT_EQ(result.value("link").toString(), QString("https://127.0.0.1/share/1"));
    EXPECT_EQ(lastRequest().value("body").toByteArray(),
              ("username=" + kUserForm + "&password=" + kPasswordForm + "&path=%2Fx%20y&type=file").toUtf8());
}

TEST_F(ScriptControllerTest, RepliesReachTheDelegateParsed)
{
    call([](ScriptController &c) { c.validateAccount("127.0.0.1", kUser, kPassword); });
    EXPECT_EQ(outcomes.results.last().toMap().value("message").toString(), QString("SUCCESS"));
    EXPECT_EQ(outcomes.results.last().toMap().value("enctype").toString(), QString("PRIVATE"));

    // The account's own credentials are no sync account's.
    call([](ScriptController &c) { c.getAccountDetails(kUser, kPassword); });
    EXPECT_EQ(outcomes.results.last().toMap().value("message").toString(), QString("FAILURE"));

    // A "<root>" answer comes twice: as the login answer, then as the root's attributes.
    call([](ScriptController &c) { c.GetDedavirorodAccountUsernameAndPassword(kUser, kPassword, "default"); },
         2);
    const QVariantMap login = outcomes.results.at(outcomes.results.size() - 2).toMap();
    EXPECT_EQ(login.value("message").toString(), QString("SUCCESS"));
    EXPECT_EQ(login.value("syncuser").toString(), QString("alice@example.com"));
    EXPECT_EQ(login.value("synctoken").toString().size(), 32);
    EXPECT_TRUE(outcomes.results.last().toMap().isEmpty());

    service.addFault(
        {{"op", "webapi"}, {"path", "/devices/link"}, {"action", "reply"}, {"text", "[1,\"two\"]"}});
    call([](ScriptController &c) { c.linkComputer(kUser, kPassword, "Mac", "ID-1"); });
    EXPECT_EQ(outcomes.results.last().toList(), QVariantList({1, "two"}));
}

TEST_F(ScriptControllerTest, UnparsableReplyIsReportedWithoutItsBodyInTheTrace)
{
    service.addFault({{"op", "webapi"},
                      {"path", "/vorn/getAccountQuota"},
                      {"action", "reply"},
                      {"text", "<tree secret=\"SECRET-TOKEN\""}});
    call([](ScriptController &c) { c.getAccountQuota("127.0.0.1", kUser, kPassword); });
    ASSERT_EQ(outcomes.parseErrors.size(), 1);
    const QString trace = nettest::appInterfaceTrace(*bundle);
    EXPECT_TRUE(trace.contains("Parsing failed. For Data : <"));
    EXPECT_FALSE(trace.contains("SECRET-TOKEN"));
    EXPECT_FALSE(trace.contains(kPassword));
    EXPECT_TRUE(trace.contains("getAccountQuota called for user : alice@example.com"));
}

// A reply built to expand or to be held many times over is refused with its reason and reaches
// the delegate as a parse failure, never as an answer: entity declarations before any parsing,
// and millions of text tokens once what their entries would hold passes the reply's bound.
TEST_F(ScriptControllerTest, AHostileReplyFailsWithItsReasonAndHoldsNoMoreThanItsBound)
{
    QByteArray entities = "<!DOCTYPE tree [<!ENTITY a \"" + QByteArray(64, 'a') + "\">";
    for (char level = 'b'; level <= 'h'; ++level)
        entities += QByteArray("<!ENTITY ") + level + " \"" +
                    QByteArray("&").append(char(level - 1)).append(';').repeated(16) + "\">";
    entities += "]><tree message=\"SUCCESS\" desc=\"&h;\"/>";
    const QByteArray tokens = "<tree>" + QByteArray("<i>x</i>").repeated(500000) + "</tree>";
    BoundedXmlReader::Bounds replyBounds;
    replyBounds.heldBytesPerByte = 16;
    const struct {
        const char *name;
        QByteArray reply;
        QString reason;
    } cases[] = {
        {"entities", entities, QStringLiteral("refused: it declares an entity")},
        {"millions of text tokens", tokens,
         QStringLiteral("refused: reading it would hold over %1 bytes").arg(replyBounds.maxHeldBytes(tokens.size()))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.addFault({{"op", "webapi"},
                          {"path", "/vorn/validateAccount"},
                          {"action", "reply"},
                          {"text", QString::fromUtf8(c.reply)}});
        const qsizetype answers = outcomes.results.size();
        call([](ScriptController &controller) { controller.validateAccount("127.0.0.1", kUser, kPassword); });
        ASSERT_FALSE(outcomes.parseErrors.isEmpty());
        EXPECT_EQ(outcomes.parseErrors.last(), c.reason);
        EXPECT_EQ(outcomes.results.size(), answers) << "nothing of the reply is taken as an answer";
    }
}

TEST_F(ScriptControllerTest, ConnectionFailureGivesTheFixedMessage)
{
    service.addFault({{"op", "webapi"}, {"path", "/vorn/getUsedQuota"}, {"action", "drop"}, {"count", 0}});
    call([](ScriptController &c) { c.DisplayQuota("127.0.0.1", kUser, kPassword); });
    EXPECT_EQ(outcomes.errors, QStringList{ScriptController::kConnectionFailure});
    EXPECT_TRUE(nettest::daemonTrace(*bundle).contains("/vorn/getUsedQuota , error "));
}

TEST_F(ScriptControllerTest, AProxyFailingThePinnedCheckStopsTheGatedCalls)
{
    // A proxy that wants credentials nobody stored: the pinned check through it fails.
    LoopbackProxy proxy(LoopbackProxy::tunnelling("someone", "secret"));
    nettest::writeProxySettings(*bundle, nettest::proxySettings(1, proxy.port()));
    controller.CreateDedavirOrodAccount(kUser, kPassword, "default");
    controller.GetDedavirorodAccountUsernameAndPassword(kUser, kPassword, "default");
    controller.configureAccountASDefault("127.0.0.1", kUser, kPassword);
    EXPECT_EQ(outcomes.errors, QStringList(3, ScriptController::kConnectionFailure));
    // The private configuration says nothing to the delegate.
    controller.configureAccountASPrivate("127.0.0.1", kUser, kPassword, "k");
    EXPECT_EQ(outcomes.count(), 3);
    EXPECT_EQ(received("/quarvele/appjsp/QVELiteSyncAccountConfigure.jsp") +
                  received("/cgi-bin/v1/user-details.cgi") + received("/sc/vorn/configureAccount"),
              0);
    const QString trace = nettest::appInterfaceTrace(*bundle);
    EXPECT_TRUE(trace.contains("Proxy Failure:Create Quarvel sync account details failed"));
    EXPECT_TRUE(trace.contains("Proxy Failure:Get Quarvel sync account details failed"));
    EXPECT_EQ(trace.count("Proxy Failure: configure account details failed"), 2);
}

TEST_F(ScriptControllerTest, UploadSendsTheFileAsAMultipartForm)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/c.txt";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("bytes\0of the file", 17));
    out.close();
    controller.upload("127.0.0.1", kUser, kPassword, file);
    ASSERT_TRUE(nettest::waitFor([&] { return received("/vorn/uploadFile") == 1; }));
    const QVariantMap request = lastRequest();
    EXPECT_EQ(request.value("contentType").toString(), QString("multipart/form-data; boundary=AaB03x"));
    QByteArray expected = "--AaB03x\r\n";
    for (const auto &[name, value] :
         QList<QPair<QString, QString>>{{"uid", kUser},
                                        {"pwd", kPassword},
                                        {"pvtkey", "pk"},
                                        {"p", ScriptController::uploadFolder(file)}})
        expected += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" +
                    value.toUtf8() + "\r\n--AaB03x\r\n";
    expected += "Content-Disposition: form-data; name=\"uploadFile\"; filename=\"c.txt\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" +
                QByteArray("bytes\0of the file", 17) + "\r\n--AaB03x--\r\n";
    EXPECT_EQ(request.value("body").toByteArray(), expected);
}

TEST(ScriptControllerText, LoginAnswerAndUploadFolder)
{
    const QVariantMap failed = ScriptController::parsedDataForUser(
        "<root><login message=\"FAILURE\" desc=\"Bad\" plan=\"x\"></login></root>");
    EXPECT_EQ(failed.value("message").toString(), QString("FAILURE"));
    EXPECT_EQ(failed.value("desc").toString(), QString("Bad"));
    EXPECT_EQ(failed.value("plan").toString(), QString("x"));
    EXPECT_EQ(ScriptController::parsedDataForUser("<root></root>"), QVariantMap({{"message", "SUCCESS"}}));

    EXPECT_EQ(ScriptController::uploadFolder("/a/b/c.txt"), QString("/a/b"));
    EXPECT_EQ(ScriptController::uploadFolder("/c.txt"), QString(""));
    EXPECT_EQ(ScriptController::formValue("a b&c=d/é"), QString("a%20b%26c%3Dd%2F%C3%A9"));
}
