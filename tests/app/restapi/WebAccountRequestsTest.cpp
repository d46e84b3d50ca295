// The web-API listing and the two web quota requests against the stand-in service.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/User.h"
#include "app/restapi/QuotaRequests.h"
#include "app/restapi/VornRESTListingController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        zptest::serveEvents();
    return done();
}

struct Views : VornListingDelegate, VornQuotaCalculationDelegate {
    void fileListingDidStart(VornListingController &) override {}
    void fileListingDidFinishSuccessfully(VornListingController &op) override
    {
        outcome = "listed";
        items = op.fileList();
    }
    void fileListingDidFailWithError(const QString &m, VornListingController &) override { outcome = "fail: " + m; }
    void fileListingDidFailWithError(VornListingController &) override { outcome = "fail"; }
    void quotaRequestDidFinishSuccessfully(const QVariantMap &o) override
    {
        outcome = "quota";
        output = o;
    }
    void quotaRequestDidFailWithError(const QString &m) override { outcome = "fail: " + m; }
    QString outcome;
    QVariantList items;
    QVariantMap output;
};

class WebAccountRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount("alice", "pw");
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Windowed,
            QVariantMap{{"AccountServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                        {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}});
        User *user = User::sharedUser();
        user->setUserName("Alice");
        user->setPassword("pw");
        user->setWebServerIP("127.0.0.1");
        user->setWebServerAddress(QString("127.0.0.1:%1").arg(h.port()));
        const QString src = h.path("src");
        for (const QString &name : {QString("/Docs/a.txt"), QString("/Docs/sub/b.txt")})
            TestFiles::write(src + name, name.toUtf8());
        const auto run = h.runEngine({"--files-from=" + h.writeList("list", {"/Docs/a.txt", "/Docs/sub/b.txt"}),
                                      "--relative", "--xml-output", "--encode",
                                      "--password-file=" + h.secretFile("pw.enc", "pw"), src,
                                      QString("--port=%1").arg(h.port()), "alice@127.0.0.1::home/"});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
    Views views;
};

} // namespace

TEST_F(WebAccountRequests, ListingAndQuotasOfTheService)
{
    VornRESTListingController listing;
    listing.setDelegate(&views);
    listing.setPathRoot("Docs");
    listing.startListing();
    ASSERT_TRUE(waitFor([this] { return !views.outcome.isEmpty(); }));
    ASSERT_EQ(views.outcome, "listed");
    QMap<QString, QString> types;
    for (const QVariant &v : views.items)
        types.insert(v.toMap().value("FileName").toString(), v.toMap().value("FileType").toString());
    EXPECT_EQ(types, (QMap<QString, QString>{{"Docs/a.txt", "F"}, {"Docs/sub", "D"}}));

    // An empty folder still ends, with no items.
    views.outcome.clear();
    VornRESTListingController empty;
    empty.setDelegate(&views);
    empty.setPathRoot("Nothing");
    empty.startListing();
    ASSERT_TRUE(waitFor([this] { return !views.outcome.isEmpty(); }));
    EXPECT_EQ(views.outcome, "listed");
    EXPECT_TRUE(views.items.isEmpty());

    const QString stored = QString::number(QByteArray("/Docs/a.txt").size() + QByteArray("/Docs/sub/b.txt").size());
    for (const auto kind : {QuotaRequest::Kind::Rest, QuotaRequest::Kind::UserDetails}) {
        views.outcome.clear();
        QuotaRequest quota(kind);
        quota.setDelegate(&views);
        quota.start();
        ASSERT_TRUE(waitFor([this] { return !views.outcome.isEmpty(); }));
        EXPECT_EQ(views.outcome, "quota");
        EXPECT_EQ(views.output.value("usedquota"), stored) << int(kind);
        EXPECT_FALSE(views.output.value("totalquota").toString().isEmpty());
    }
}
