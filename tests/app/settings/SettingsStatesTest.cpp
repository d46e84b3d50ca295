// The General section's states: battery controls by the machine's power supplies, the language
// switch, and the continuous-protection refusal of a mobile-only plan.
#include "tests/app/settings/RecordingHost.h"
#include "tests/support/EventWait.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/settings/LanguageSwitch.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/settings/SettingsViewController.h"

#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QToolButton>

#include "app/settings/CollapsibleSection.h"
#include "common/platform/ConsoleUser.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class SettingsStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        powerSupplies = StandardPath::standardize(ZPLocalizedString(QStringLiteral("PowerSupplyFolderPath")));
        QDir().mkpath(powerSupplies + "/AC");
        TestFiles::write(powerSupplies + "/AC/type", "Mains\n");
    }
    std::unique_ptr<SettingsViewController> makeView()
    {
        SettingsViewController::Options options;
        options.dedupAccount = [] { return false; };
        options.dedupServer = [] { return false; };
        options.optimizeCpuOffered = [] { return false; };
        options.deviceId = [] { return QString(); };
        auto view = std::make_unique<SettingsViewController>(host, options);
        view->loadPrefrences();
        return view;
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingHost host;
    QString powerSupplies;
};

TEST_F(SettingsStates, BatteryControlsShowOnlyWithABattery)
{
    EXPECT_FALSE(SettingsViewController::machineHasBattery());
    EXPECT_TRUE(makeView()->batteryButton()->isHidden());
    QDir().mkpath(powerSupplies + "/BAT0");
    TestFiles::write(powerSupplies + "/BAT0/type", "Battery\n");
    EXPECT_TRUE(SettingsViewController::machineHasBattery());
    EXPECT_FALSE(makeView()->batteryButton()->isHidden());
}

TEST_F(SettingsStates, LanguageOrdersAndTheSwitchStoresNotifiesAndRelaunches)
{
    const QList<QPair<QString, QStringList>> orders = {
        {"English", {"en", "fr", "de", "es"}}, {"French", {"fr", "en", "de", "es"}},
        {"German", {"de", "en", "fr", "es"}},  {"Spanish", {"es", "en", "fr", "de"}},
        {"Klingon", {}}};
    for (const auto &[name, order] : orders)
        EXPECT_EQ(LanguageSwitch::orderFor(name), order) << name.toStdString();

    const QString languageFile = StandardPath::standardize(ZPLocalizedString("ApplicationPrefLangFilePath"));
    QDir().mkpath(QFileInfo(languageFile).path());
    PropertyList::write(languageFile, QVariantMap{{"Other", 1}});
    auto view = makeView();
    EXPECT_EQ(view->preferenceLanguage(), "English") << "no stored order reads as English";
    int relaunches = 0;
    QList<QVariantMap> notices;
    view->setLanguageHooks({[&](const QString &name, const QVariantMap &info) {
                                EXPECT_EQ(name, "changeLanguage");
                                notices << info;
                            },
                            [&] { ++relaunches; }});
    view->ChangeLocalizedLanguageTo("German");
    EXPECT_EQ(view->preferenceLanguage(), "German");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0), (QVariantMap{{"userName", "alice"}, {"profileName", ConsoleUser::sessionUserName()},
                                          {"language", "de"}}));
    const QVariantMap preferences =
        PropertyList::readDictionary(StandardPath::standardize(ZPLocalizedString("ApplicationPreferenceFile")));
    EXPECT_EQ(preferences.value("AppleLanguages").toStringList(), (QStringList{"de", "en", "fr", "es"}));
    EXPECT_TRUE(preferences.contains("defaultLanguage"));
    const QVariantMap languages = PropertyList::readDictionary(languageFile);
    EXPECT_EQ(languages.value("AppleLanguages").toStringList(), (QStringList{"de", "en", "fr", "es"}));
    EXPECT_EQ(languages.value("Other"), QVariant(1)) << "other keys stay";
    EXPECT_EQ(LanguageSwitch::firstPreferredLanguage(), "de");
    QDeadlineTimer deadline(10000);
    while (relaunches == 0 && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_EQ(relaunches, 1) << "the relaunch follows the notice";

    // An unknown name removes the order and sends no code; the relaunch still happens.
    view->ChangeLocalizedLanguageTo("Klingon");
    EXPECT_EQ(view->preferenceLanguage(), "");
    EXPECT_FALSE(notices.at(1).contains("language"));
    EXPECT_FALSE(PropertyList::readDictionary(languageFile).contains("AppleLanguages"));
}

TEST_F(SettingsStates, AMobileOnlyPlanCannotTurnContinuousProtectionOn)
{
    host.plan = "MobileOnly";
    auto view = makeView();
    host.answers = {1};
    view->continuousProtection()->click();
    EXPECT_FALSE(view->continuousProtection()->isChecked());
    EXPECT_EQ(host.upgrades, 1);
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_TRUE(host.alerts.at(0).startsWith("Your current plan allows data backup only from mobiles."));
    host.answers = {0};
    view->continuousProtection()->click();
    EXPECT_FALSE(view->continuousProtection()->isChecked());
    EXPECT_EQ(host.upgrades, 1) << "Close starts no upgrade";
}

} // namespace

namespace {

TEST_F(SettingsStates, HeadersStartWithGeneralOpenAndAHeaderClickActsAsItsArrow)
{
    auto view = makeView();
    const QList<bool> initial = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->sectionHeader(i)->isExpanded(), initial.at(i)) << i;
        EXPECT_EQ(view->sectionHeader(i)->arrow()->arrowType(), initial.at(i) ? Qt::UpArrow : Qt::DownArrow) << i;
    }
    CollapsibleSection *cleanup = view->sectionHeader(2);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(cleanup->header(), &release);
    EXPECT_TRUE(cleanup->isExpanded());
    EXPECT_EQ(cleanup->arrow()->arrowType(), Qt::UpArrow) << "the arrow follows the header's click";
    cleanup->arrow()->click();
    EXPECT_FALSE(cleanup->isExpanded());
    EXPECT_TRUE(cleanup->content()->isHidden());
    EXPECT_EQ(cleanup->arrow()->arrowType(), Qt::DownArrow);

    // Signing out brings the first state back once.
    view->sectionHeader(0)->setExpanded(false);
    view->updateExpandedHeaders();
    EXPECT_FALSE(view->sectionHeader(0)->isExpanded()) << "only once per sign-in";
    view->setShouldExpandTab(false);
    view->updateExpandedHeaders();
    EXPECT_TRUE(view->sectionHeader(0)->isExpanded());
}

TEST_F(SettingsStates, FailurePercentagesCapAtTenAndExplainThemselves)
{
    auto view = makeView();
    view->notifyFailure()->setValue(12);
    EXPECT_EQ(view->notifyFailure()->value(), 10);
    EXPECT_TRUE(view->notifyFailure()->toolTip().endsWith("more than  10% of the total files backed up."))
        << view->notifyFailure()->toolTip().toStdString();
    EXPECT_TRUE(view->notifyFailure()->toolTip().contains(QString::fromUtf8("\u2018Failure\u2019")));
}

} // namespace
