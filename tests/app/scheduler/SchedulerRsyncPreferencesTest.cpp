#include "tests/app/settings/RecordingHost.h"

#include "app/scheduler/SchedulerController.h"
#include "app/views/QVTabViewController.h"

#include "tests/support/TestBundle.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// An rsync-type account's older preferences stand for its notification and cut-off files until
// they are taken over; the older file itself is never changed.
class SchedulerRsyncPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        tab = std::make_unique<QVTabViewController>();
        host.tab = tab.get();
    }
    void show(bool vorn)
    {
        SchedulerController::Options options;
        options.schedulePath = [this] { return schedules; };
        options.notificationPath = [this] { return details; };
        options.cutOffPath = [this] { return cutOff; };
        options.clock = [] { return QDateTime(QDate(2026, 12, 15), QTime(14, 0)); };
        options.account = [vorn] {
            return ScheduleJobEditor::Account{"ann", "ann", "alice", "scrambled", "127.0.0.1", "", vorn};
        };
        view = std::make_unique<SchedulerController>(host, options);
        view->setSchedulerUIOnSelectionChange();
    }
    void writeOlder(const QVariantMap &entry)
    {
        PropertyList::write(older,
                            QVariantMap{{"ann", entry}, {"bob", QVariantMap{{"EnableCutoffTimeKey", 1}}}});
    }
    void writeItem(const QString &user = QStringLiteral("ann: alice"))
    {
        QuarvelScheduleItem item;
        item.setUsername(user);
        item.setQuarvelUserName("ann");
        item.setSendEmailNotification(true);
        item.setEmailids("ann@example.com");
        item.setNotifyOnFailure(true);
        item.setDisplayDesktopNotification(true);
        item.setShouldStartMissedScheduleBackup(false);
        ASSERT_TRUE(QuarvelScheduleFile(schedules).write({item}));
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString schedules = bundle.root() + QStringLiteral("/Schedules.plist");
    QString details = bundle.root() + QStringLiteral("/Notification.plist");
    QString cutOff = bundle.root() + QStringLiteral("/CutOff.plist");
    QString older = bundle.pathForKey(QStringLiteral("ApplicationPreferenceFile"));
    RecordingHost host;
    std::unique_ptr<QVTabViewController> tab;
    std::unique_ptr<SchedulerController> view;
};

TEST_F(SchedulerRsyncPreferencesTest, TheNotificationSettingsComeFromTheOlderJobWhileNotTakenOver)
{
    struct Case {
        const char *name;
        bool vorn, taken;
        QString item; // the older job's user field; empty: none
        bool email;
        QString addresses;
        int notifyMe;
        bool desktop, missed;
    };
    // The notification file holds other settings than the older job: it shows through whenever
    // the older preferences do not count.
    const QList<Case> cases{
        {"older job", false, false, "ann: alice", true, "ann@example.com", 1, true, false},
        {"older job of every user", false, false, "ann", true, "ann@example.com", 1, true, false},
        {"already taken over", false, true, "ann: alice", false, "file@example.com", 0, false, true},
        {"storage-service account", true, false, "ann: alice", false, "file@example.com", 0, false, true},
        {"no older job: all off", false, false, "", false, "", 0, false, false},
        {"another user's older job: all off", false, false, "ann: bob", false, "", 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(schedules);
        const QVariantMap file{
            {"emailEnableState", 0},  {"emailIDs", "file@example.com"}, {"notifyMe", 0},
            {"desktopNotfnState", 0}, {"startMissedJobState", 1},       {"emailIDsOfLocal", "l@x.com"}};
        PropertyList::write(details, file);
        writeOlder(c.taken ? QVariantMap{{"RsyncSettingsRetrieved", true}} : QVariantMap{{"Other", 7}});
        const QVariantMap olderBefore = PropertyList::readDictionary(older);
        if (!c.item.isEmpty())
            writeItem(c.item);
        show(c.vorn);

        EXPECT_EQ(view->sendEmail()->isChecked(), c.email);
        EXPECT_EQ(view->emails()->text(), c.addresses);
        EXPECT_EQ(view->emails()->isEnabled(), c.email);
        EXPECT_TRUE(view->notifyMe(c.notifyMe)->isChecked());
        EXPECT_EQ(view->desktopNotification()->isChecked(), c.desktop);
        EXPECT_EQ(view->startMissed()->isChecked(), c.missed);
        const QVariantMap saved = PropertyList::readDictionary(details);
        if (c.email) {
            EXPECT_EQ(saved.value("emailEnableState").toInt(), 1) << "taken over at once";
            EXPECT_EQ(saved.value("emailIDs").toString(), "ann@example.com");
            EXPECT_EQ(saved.value("notifyMe").toInt(), 1);
            EXPECT_EQ(saved.value("desktopNotfnState").toInt(), 1);
            EXPECT_EQ(saved.value("startMissedJobState").toInt(), 0);
            EXPECT_EQ(saved.value("emailIDsOfLocal").toString(), "l@x.com") << "other keys kept";
        } else {
            EXPECT_EQ(saved, file) << "nothing written";
        }
        EXPECT_EQ(PropertyList::readDictionary(older), olderBefore);
    }
}

TEST_F(SchedulerRsyncPreferencesTest, TheCutOffComesFromTheOlderPreferencesAndIsSavedIntoTheAccountsFile)
{
    struct Case {
        const char *name;
        QVariantMap entry;
        bool enabled;
        QTime shown;
    };
    const QDateTime late(QDate(2026, 12, 1), QTime(22, 30));
    const QList<Case> cases{
        {"on", {{"EnableCutoffTimeKey", 1}, {"CutoffTimeKey", late}}, true, QTime(22, 30)},
        {"off: five in the morning",
         {{"EnableCutoffTimeKey", 0}, {"CutoffTimeKey", late}},
         false,
         QTime(5, 0)},
        {"no pair", {{"Other", 7}}, false, QTime(5, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The older entry has no local or network-drive pair and none of the other writers' keys:
        // taking it over keeps them.
        PropertyList::write(cutOff, QVariantMap{{"EnableCutoffTimeKey", 1},
                                                {"CutoffTimeKey", QDateTime(QDate(2026, 1, 1), QTime(3, 0))},
                                                {"LocalEnableCutoffTimeKey", 1},
                                                {"NetworkDriveEnableCutoffTimeKey", true},
                                                {"NetworkDriveCutoffTimeKey", late},
                                                {"adminNotificationEnableState", 1}});
        writeOlder(c.entry);
        const QVariantMap olderBefore = PropertyList::readDictionary(older);
        show(false);

        EXPECT_EQ(view->cutOff()->isChecked(), c.enabled);
        EXPECT_EQ(view->cutOffTime()->time(), c.shown);
        const QVariantMap saved = PropertyList::readDictionary(cutOff);
        EXPECT_EQ(saved.value("EnableCutoffTimeKey").toBool(), c.enabled);
        EXPECT_EQ(saved.value("CutoffTimeKey").toDateTime().toLocalTime().time(), c.shown);
        EXPECT_EQ(saved.value("LocalEnableCutoffTimeKey").toInt(), 1) << "the local pair is kept";
        EXPECT_TRUE(saved.value("NetworkDriveEnableCutoffTimeKey").toBool()) << "the network-drive pair is kept";
        EXPECT_EQ(saved.value("NetworkDriveCutoffTimeKey").toDateTime(), late);
        EXPECT_EQ(saved.value("adminNotificationEnableState").toInt(), 1);
        EXPECT_FALSE(saved.contains("Other")) << "only the pair comes from the older entry";
        EXPECT_EQ(PropertyList::readDictionary(older), olderBefore) << "the older file is only read";
    }

    PropertyList::write(cutOff, QVariantMap{{"EnableCutoffTimeKey", 1}, {"CutoffTimeKey", late}});
    writeOlder({{"RsyncSettingsRetrieved", true}});
    show(false);
    EXPECT_TRUE(view->cutOff()->isChecked()) << "taken over: the account's own file";
    EXPECT_EQ(view->cutOffTime()->time(), QTime(22, 30));
}

} // namespace
