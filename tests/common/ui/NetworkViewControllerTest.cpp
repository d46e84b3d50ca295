#include "common/ui/NetworkViewController.h"
#include "common/foundation/BandwidthSettingsStore.h"
#include "common/platform/PropertyList.h"

#include "tests/support/TestBundle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QUrl>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QVariantMap four(bool on, int throttle, int inUse, int idle)
{
    return {{BandwidthSettingsStore::kEnable, on},
            {BandwidthSettingsStore::kThrottle, throttle},
            {BandwidthSettingsStore::kInUse, inUse},
            {BandwidthSettingsStore::kIdle, idle}};
}

class Bandwidth : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QDir().mkpath(QFileInfo(path).path());
    }
    QVariantMap file() const { return PropertyList::readDictionary(path); }
    std::unique_ptr<NetworkViewController> makeView(NetworkViewController::Form form)
    {
        NetworkViewController::Hooks hooks;
        hooks.path = path;
        hooks.lockPath = lockPath;
        hooks.account = [this] { return account; };
        hooks.vornUser = [this] { return vorn; };
        hooks.send = [this](const QVariantMap &frame) { frames << frame; };
        hooks.markChanged = [this] { ++changes; };
        hooks.openUrl = [this](const QUrl &url) { opened << url; };
        return std::make_unique<NetworkViewController>(form, hooks);
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString path = bundle.root() + QStringLiteral("/prefs/DaemonPreferences.plist");
    QString lockPath = bundle.root() + QStringLiteral("/lock.plist");
    QString account = QStringLiteral("a");
    bool vorn = true;
    QList<QVariantMap> frames;
    QList<QUrl> opened;
    int changes = 0;
};

TEST_F(Bandwidth, LoadConvertsOlderLayoutsAndWritesFirstDefaults)
{
    struct Case {
        const char *name;
        std::optional<QVariantMap> before;
        bool vorn;
        QVariantMap entryAfter;
        bool topKept;
    };
    QVariantMap five = four(true, 40, 25, 70);
    five.insert(QStringLiteral("SKeyL"), true);
    QVariantMap swapped = five;
    swapped.insert(BandwidthSettingsStore::kThrottle, 70);
    swapped.insert(BandwidthSettingsStore::kIdle, 40);
    swapped.insert(BandwidthSettingsStore::kInUse, 70);
    const Case cases[] = {
        {"fresh machine", std::nullopt, true, four(false, 100, 25, 100), false},
        {"four flat keys", four(true, 40, 30, 60), true, four(true, 40, 30, 60), true},
        {"five flat keys, other service", five, false, swapped, true},
        {"empty entry", QVariantMap{{QStringLiteral("a"), QVariantMap()}}, true,
         QVariantMap{{QStringLiteral("SKeyL"), true}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.before) {
            ASSERT_TRUE(PropertyList::write(path, *c.before));
        }
        BandwidthSettingsStore(path, QStringLiteral("a"), c.vorn).load();
        EXPECT_EQ(file().value(QStringLiteral("a")).toMap(), c.entryAfter);
        EXPECT_EQ(file().contains(BandwidthSettingsStore::kThrottle), c.topKept);
    }
    // A five-key file of a storage-service account is no older layout: defaults under the account.
    ASSERT_TRUE(PropertyList::write(path, five));
    EXPECT_EQ(BandwidthSettingsStore(path, QStringLiteral("a"), true).load(),
              BandwidthSettingsStore::Values());
    EXPECT_EQ(file().value(QStringLiteral("a")).toMap(), four(false, 100, 25, 100));
}

TEST_F(Bandwidth, ViewSavesTheChosenModeAndTellsTheEngineOnlyOfChanges)
{
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{QStringLiteral("a"), four(false, 60, 25, 100)},
                                                      {QStringLiteral("other"), four(true, 1, 2, 3)}}));
    auto view = makeView(NetworkViewController::Form::Application);
    EXPECT_EQ(view->throttleSlider()->value(), 60);
    EXPECT_TRUE(view->idleSlider()->isHidden());
    EXPECT_EQ(view->inUseLabel()->text(), QStringLiteral("Throttle value"));

    EXPECT_FALSE(view->savePreferences()) << "nothing changed";
    EXPECT_TRUE(frames.isEmpty());

    view->bandwidthThrottleValueChange(10);
    EXPECT_EQ(changes, 1) << "the tab is marked changed";
    EXPECT_EQ(file().value(QStringLiteral("a")).toMap().value(BandwidthSettingsStore::kThrottle).toInt(), 60)
        << "only the save writes";
    EXPECT_TRUE(view->savePreferences());
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.at(0).value(QStringLiteral("type")).toString(),
              QStringLiteral("bandwidthThrottleChanged"));
    QVariantMap data = frames.at(0).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("userName")).toString(), QStringLiteral("a"));
    EXPECT_FALSE(data.contains(QStringLiteral("IsBandwidthThrottleChanged")));
    EXPECT_EQ(file().value(QStringLiteral("a")).toMap().value(BandwidthSettingsStore::kThrottle).toInt(), 10);

    // The switch shows the stored values of its mode and marks the switch change.
    view->autoPase(true);
    EXPECT_EQ(view->inUseLabel()->text(), QStringLiteral("Mac in use"));
    EXPECT_FALSE(view->idleSlider()->isHidden());
    EXPECT_EQ(view->throttleValue()->text(), QStringLiteral("25"));
    EXPECT_EQ(view->idleValue()->text(), QStringLiteral("100"));
    EXPECT_TRUE(view->savePreferences());
    data = frames.at(1).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("IsBandwidthThrottleChanged")).toString(), QStringLiteral("Changed"));
    const QVariantMap entry = file().value(QStringLiteral("a")).toMap();
    EXPECT_TRUE(entry.value(BandwidthSettingsStore::kEnable).toBool());
    EXPECT_EQ(entry.value(BandwidthSettingsStore::kThrottle).toInt(), 10) << "the other mode's key stays";
    EXPECT_EQ(file().value(QStringLiteral("other")).toMap(), four(true, 1, 2, 3)) << "other accounts survive";
}

TEST_F(Bandwidth, AFileThatIsNoDictionaryIsNeverReplaced)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a property list");
    bad.close();
    auto view = makeView(NetworkViewController::Form::Application);
    view->autoPase(true);
    EXPECT_TRUE(view->savePreferences()) << "compared with an empty entry";
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray("not a property list"));
}

TEST_F(Bandwidth, LockDisablesTheSectionOnlyWhenItsKeyIsTrue)
{
    auto view = makeView(NetworkViewController::Form::Application);
    for (const bool locked : {true, false}) {
        ASSERT_TRUE(PropertyList::write(lockPath, QVariantMap{{QStringLiteral("chk_autopause"), locked}}));
        view->lockbandWidth();
        EXPECT_EQ(view->autoPauseSwitch()->isEnabled(), !locked);
        EXPECT_EQ(view->throttleSlider()->isEnabled(), !locked);
        EXPECT_EQ(view->lockIcon()->isHidden(), !locked);
        EXPECT_EQ(view->saveButton()->property("imageName").toString(),
                  locked ? QStringLiteral("lock_button.png") : QStringLiteral("button.png"));
    }
}

TEST_F(Bandwidth, MonitorFormSavesEveryActionAndSendsNothing)
{
    auto view = makeView(NetworkViewController::Form::Monitor);
    EXPECT_EQ(file().value(QStringLiteral("a")).toMap(), four(false, 100, 25, 100)) << "defaults written";
    view->autoPase(true);
    EXPECT_EQ(view->inUseLabel()->text(), QStringLiteral("Mac is in use"));
    view->bandwidthThrottleValueChange(40);
    view->bandwidthThrottleIdleValueChange(90);
    EXPECT_EQ(file().value(QStringLiteral("a")).toMap(), four(true, 100, 40, 90)) << "the account's entry";
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_EQ(changes, 0);
}

// The "?" is the proxy settings' help: it stands beside "Proxy Settings..." (not by the
// throttle's title, where it read as the throttle's help) and opens the proxy settings page.
TEST_F(Bandwidth, TheQuestionMarkStandsByTheProxySettingsWhosePageItOpens)
{
    for (const auto form : {NetworkViewController::Form::Application, NetworkViewController::Form::Monitor}) {
        auto view = makeView(form);
        view->resize(600, 300);
        view->QWidget::show();
        auto *help = view->findChild<QPushButton *>(QStringLiteral("proxySettingHelpButton"));
        auto *proxy = view->findChild<QPushButton *>(QStringLiteral("proxySettingsButton"));
        ASSERT_TRUE(help && proxy);
        const QRect helpArea(help->mapTo(view.get(), QPoint(0, 0)), help->size());
        const QRect proxyArea(proxy->mapTo(view.get(), QPoint(0, 0)), proxy->size());
        EXPECT_LE(std::abs(helpArea.center().y() - proxyArea.center().y()), 4) << "on the proxy button's row";
        EXPECT_LE(std::abs(helpArea.left() - proxyArea.right()), 20) << "next to the proxy button";
        opened.clear();
        help->click();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().path(), QStringLiteral("/help/Mac/proxy_settings"));
    }
}

} // namespace
