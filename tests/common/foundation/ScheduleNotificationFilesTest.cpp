// The notification details and cut-off files of scheduled jobs.
#include "common/foundation/ScheduleNotificationFiles.h"

#include "common/platform/PropertyList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace Files = ScheduleNotificationFiles;

class ScheduleNotificationFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString details = dir.filePath("NotificationDetails.plist");
    QString cutOff = dir.filePath("NotificationDetailsRoot.plist");

    static Files::Notification shown(bool email, const QString &addresses, qint64 notify, bool desktop, bool missed)
    {
        return {email, addresses, notify, desktop, missed};
    }
};

TEST_F(ScheduleNotificationFilesTest, TheFirstSaveWritesOnlyTheCreationValuesThenSavesMergeTheirKind)
{
    ASSERT_FALSE(Files::read(details, Files::Local));
    ASSERT_TRUE(Files::write(details, Files::Local, shown(true, "a@b.cd", 1, false, false)));
    EXPECT_EQ(PropertyList::readDictionary(details), Files::creationValues()) << "the controls are not read yet";
    EXPECT_EQ(Files::creationValues().size(), 8);

    QVariantMap withOther = Files::creationValues();
    withOther.insert("adminKey", 7);
    ASSERT_TRUE(PropertyList::write(details, withOther));
    ASSERT_TRUE(Files::write(details, Files::Local, shown(true, "a@b.cd", 1, false, false)));
    const QVariantMap file = PropertyList::readDictionary(details);
    EXPECT_EQ(file.value("emailEnableStateOfLocal").toInt(), 1);
    EXPECT_EQ(file.value("emailIDsOfLocal").toString(), "a@b.cd");
    EXPECT_EQ(file.value("notifyMeOfLocal").toInt(), 1);
    EXPECT_EQ(file.value("desktopNotfnState").toInt(), 0);
    EXPECT_EQ(file.value("startMissedJobState").toInt(), 0);
    EXPECT_EQ(file.value("emailEnableState").toInt(), 0) << "the online keys stay";
    EXPECT_EQ(file.value("adminKey").toInt(), 7) << "another writer's key stays";

    const auto local = Files::read(details, Files::Local);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->email);
    EXPECT_EQ(local->notifyMe, 1);
    const auto online = Files::read(details, Files::Online);
    ASSERT_TRUE(online);
    EXPECT_FALSE(online->email);
    EXPECT_EQ(online->notifyMe, 0) << "absent reads as every run";
}

TEST_F(ScheduleNotificationFilesTest, ARestoreSaveKeepsTheBackupSettingsAndNeverTakesLocalOnesFromItsControls)
{
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"emailEnableState", 1},
                                                         {"emailIDs", "on@line.com"},
                                                         {"desktopNotfnState", 0},
                                                         {"emailEnableStateOfNetworkDrive", 1},
                                                         {"emailIDsOfNetworkDrive", "nd@x.com"},
                                                         {"stray", 1}}));
    ASSERT_TRUE(Files::write(details, Files::Restore, shown(true, "re@store.com", 1, true, true)));
    const QVariantMap file = PropertyList::readDictionary(details);
    EXPECT_EQ(file.value("emailIDsOfRestore").toString(), "re@store.com");
    EXPECT_EQ(file.value("desktopNotfnStateOfRestore").toInt(), 1);
    EXPECT_EQ(file.value("restoreStartMissedJobState").toInt(), 1);
    EXPECT_EQ(file.value("emailIDs").toString(), "on@line.com");
    EXPECT_EQ(file.value("desktopNotfnState").toInt(), 0);
    EXPECT_EQ(file.value("notifyMe").toInt(), 1) << "absent: the shown choice";
    EXPECT_EQ(file.value("startMissedJobState").toInt(), 1);
    EXPECT_EQ(file.value("emailIDsOfNetworkDrive").toString(), "nd@x.com");
    EXPECT_EQ(file.value("emailEnableStateOfLocal").toInt(), 0);
    EXPECT_EQ(file.value("emailIDsOfLocal").toString(), "") << "the local address is not the restore's";
    EXPECT_FALSE(file.contains("stray"));

    // An older file of four or five entries shows the restore's desktop box on, even saved off.
    for (int size : {3, 4, 5, 6}) {
        QVariantMap older{{"desktopNotfnStateOfRestore", 0}};
        for (int i = 1; i < size; ++i)
            older.insert(QString("k%1").arg(i), 0);
        ASSERT_TRUE(PropertyList::write(details, older));
        EXPECT_EQ(Files::read(details, Files::Restore)->desktop, size == 4 || size == 5) << size;
    }
    // Never saved: on, as the monitor shows the notices.
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"emailEnableState", 1}}));
    EXPECT_TRUE(Files::read(details, Files::Restore)->desktop);
}

TEST_F(ScheduleNotificationFilesTest, CutOffTimesByKind)
{
    const QDateTime now(QDate(2026, 3, 9), QTime(14, 0));
    EXPECT_FALSE(Files::readCutOff(cutOff, Files::Online, now)) << "no file";

    // The first save writes the online and local pairs from the controls; a later one its own kind.
    const QDateTime nine(QDate(2026, 3, 9), QTime(21, 0));
    ASSERT_TRUE(Files::writeCutOff(cutOff, Files::NetworkDrive, {true, nine}));
    QVariantMap file = PropertyList::readDictionary(cutOff);
    EXPECT_TRUE(file.value("EnableCutoffTimeKey").toBool());
    EXPECT_TRUE(file.value("LocalEnableCutoffTimeKey").toBool());
    EXPECT_EQ(file.value("NetworkDriveCutoffTimeKey").toDateTime(), nine);
    file.insert("adminNotificationEnableState", 1);
    file.insert("LocalEnableCutoffTimeKey", false);
    ASSERT_TRUE(PropertyList::write(cutOff, file));

    const auto drive = Files::readCutOff(cutOff, Files::NetworkDrive, now);
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->enabled);
    EXPECT_EQ(drive->time, nine);
    // Off: the picker shows 05:00 today and that time is written back.
    const auto local = Files::readCutOff(cutOff, Files::Local, now);
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->enabled);
    EXPECT_EQ(local->time, QDateTime(QDate(2026, 3, 9), QTime(5, 0)));
    file = PropertyList::readDictionary(cutOff);
    EXPECT_EQ(file.value("LocalCutoffTimeKey").toDateTime(), local->time);
    EXPECT_EQ(file.value("adminNotificationEnableState").toInt(), 1);
    EXPECT_FALSE(Files::writeCutOff(cutOff, Files::Restore, {true, nine})) << "a restore has no cut-off";
}

TEST(ScheduleNotificationAddresses, TheFieldCheck)
{
    struct Case {
        const char *field;
        const char *rewritten;
        std::optional<int> invalid;
    } cases[] = {
        {"ann@x.com; bob@y.org", "ann@x.com, bob@y.org", std::nullopt},
        {"ANN@X.COM", "ANN@X.COM", std::nullopt},
        {"ann@x.com ,bob@y.org", "ann@x.com ,bob@y.org", 0},
        {"ann@x.com,\tbob@y.org", "ann@x.com,\tbob@y.org", std::nullopt},
        {"ann@x.c", "ann@x.c", 0},
        {"ann@x.com,", "ann@x.com,", 1},
        {"", "", 0},
        {"ann@@x.com", "ann@@x.com", 0},
    };
    for (const Case &c : cases) {
        QString field = QString::fromLatin1(c.field);
        EXPECT_EQ(Files::firstInvalidAddress(field), c.invalid) << c.field;
        EXPECT_EQ(field, QString::fromLatin1(c.rewritten));
    }
}

} // namespace
