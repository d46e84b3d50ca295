// The status menu's web shortcuts against the stand-in service's token call.
#include "tests/support/LoopbackService.h"
#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/categories/ZephaneExtension.h"

#include <QAction>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace monitortest;

namespace {

class WebShortcutTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        // The monitor needs a QApplication before the service's own core application.
        ensureApplication();
        service = std::make_unique<LoopbackService>();
        ASSERT_TRUE(service->start());
        ASSERT_TRUE(service->addAccount(kAccount, QStringLiteral("p&w")));
        MonitorFixture::SetUp();
    }
    QVariantMap bundleOverrides() const override { return service->bundleOverrides(); }
    void start(const QVariantMap &details)
    {
        signIn(details);
        makeController();
    }
    QString site(const QString &path) const
    {
        QUrl url(ZPLocalizedString(QStringLiteral("WebSiteURL")));
        url.setPath(path);
        return url.toString();
    }
    QVariantMap lastForm() const
    {
        const QUrlQuery form(
            QString::fromUtf8(service->journal().last().value(QStringLiteral("body")).toByteArray()));
        QVariantMap map;
        for (const auto &item : form.queryItems(QUrl::FullyDecoded))
            map.insert(item.first, item.second);
        return map;
    }

    std::unique_ptr<LoopbackService> service;
};

TEST_F(WebShortcutTest, RememberedAccountGetsATokenPage)
{
    start({{QStringLiteral("RememberDetails"), 1},
           {QStringLiteral("isVorn"), true},
           {QStringLiteral("Password"), encryptedString(QStringLiteral("p&w"))}});
    controller->itemWithTag(VurivevAzoveriController::TagAccountType)->trigger();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !opener.urls.isEmpty(); }));
    const QUrl page(opener.urls.first());
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), site(QStringLiteral("/quarvel/desktop/Auto")));
    EXPECT_FALSE(QUrlQuery(page).queryItemValue(QStringLiteral("token")).isEmpty());
    EXPECT_EQ(service->journal().last().value(QStringLiteral("path")).toString(),
              QStringLiteral("/quarvel/desktop/getToken"));
    EXPECT_EQ(lastForm(), (QVariantMap{{QStringLiteral("uid"), kAccount},
                                       {QStringLiteral("pwd"), QStringLiteral("p&w")},
                                       {QStringLiteral("op_type"), QStringLiteral("upgrade")}}));

    // The operation field per shortcut and account kind.
    opener.urls.clear();
    controller->mainMenu()->findChild<QAction *>(QStringLiteral("changePasswordMenuItem"))->trigger();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !opener.urls.isEmpty(); }));
    EXPECT_EQ(lastForm().value(QStringLiteral("op_type")).toString(), QStringLiteral("pwd_chng"));
}

TEST_F(WebShortcutTest, WithoutWebFilesThePlainSiteOpens)
{
    // Not remembered and the windowed application not running: no token, the plain pages.
    start({});
    controller->referQuarvelCall();
    controller->launchWeb();
    EXPECT_EQ(opener.urls, (QStringList{site(QStringLiteral("/index.html")), site(QStringLiteral("/"))}));
    opener.urls.clear();
    controller->mainMenu()->findChild<QAction *>(QStringLiteral("onlineHelpMenuItem"))->trigger();
    EXPECT_EQ(opener.urls, QStringList{site(QStringLiteral("/help/Mac/default.htm"))});
    EXPECT_TRUE(service->journal().isEmpty());
}

TEST_F(WebShortcutTest, UpgradeOfAnotherAccountKindOpensItsUpgradePage)
{
    start({{QStringLiteral("RememberDetails"), 1},
           {QStringLiteral("isVorn"), false},
           {QStringLiteral("QuarvelQuotaUsed"), 2}});
    controller->upgradeAccount();
    ASSERT_EQ(opener.urls.size(), 1);
    const QUrl page(opener.urls.first());
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), site(QStringLiteral("/quarvele/jsp/QVEUpgradeApp.jsp")));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("username")), kAccount);
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("quota")), QStringLiteral("2097152"));
}

// With no browser to start, the desktop opener tells the user, naming the page without its token.
TEST(DesktopOpener, WithNoBrowserTheUserIsTold)
{
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    qputenv("PATH", QFile::encodeName(empty.path()));
    DesktopTargetOpener opener;
    QStringList told;
    opener.tell = [&told](const QString &message) { told << message; };
    EXPECT_FALSE(opener.openUrl(QUrl(QStringLiteral("https://127.0.0.1/quarvel/desktop/Auto?token=s3cret"))));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("https://127.0.0.1/quarvel/desktop/Auto"))) << told.first().toStdString();
    EXPECT_FALSE(told.first().contains(QStringLiteral("s3cret"))) << told.first().toStdString();
}

} // namespace
