#include "monitor/scheduler/ScheduleNotificationSettings.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace S = ScheduleNotificationSettings;

TEST(NotificationSettings, AddressCheck)
{
    struct Case {
        const char *field;
        std::optional<int> firstBad;
        const char *shown;
    };
    const QString tld64(64, QLatin1Char('a')), tld65(65, QLatin1Char('a'));
    const Case cases[] = {
        {"a@example.com; b@example.org", std::nullopt, "a@example.com, b@example.org"},
        {"a@example.com,\tB.C+d@Sub.Example.ORG", std::nullopt, nullptr},
        {"a@example.c", 0, nullptr},
        {"a@example.com,", 1, nullptr},
        {"", 0, nullptr},
        {"a b@example.com", 0, nullptr},
    };
    for (const Case &c : cases) {
        QString field = QString::fromUtf8(c.field);
        EXPECT_EQ(S::firstInvalidAddress(field), c.firstBad) << c.field;
        if (c.shown) {
            EXPECT_EQ(field, QString::fromUtf8(c.shown));
        }
    }
    QString longest = QStringLiteral("x@example.") + tld64, tooLong = QStringLiteral("x@example.") + tld65;
    EXPECT_EQ(S::firstInvalidAddress(longest), std::nullopt);
    EXPECT_EQ(S::firstInvalidAddress(tooLong), 0);
}

TEST(NotificationSettings, KeysByKindOfJobInTheFilesTheEngineReads)
{
    TestBundle bundle(MainBundle::Application::Monitor);
    reloadZPLocalizedStringTable();
    const QString account = QStringLiteral("alice");
    const QString details = S::notificationDetailsPath(account);
    QDir().mkpath(QFileInfo(details).absolutePath());
    QDir().mkpath(QFileInfo(S::cutOffPath(account)).absolutePath());
    PropertyList::write(details, QVariantMap{{"emailEnableState", 1}, {"desktopNotfnState", true}});

    QuarvelScheduleItem restore;
    restore.setScheduleType(1);
    ASSERT_TRUE(S::writeEmail(account, &restore, {true, QStringLiteral("a@example.com"), 2}));
    const QVariantMap written = PropertyList::readDictionary(details);
    EXPECT_EQ(written.value("emailEnableState").toInt(), 1) << "the online backup's keys stay";
    EXPECT_TRUE(written.value("desktopNotfnState").toBool()) << "other keys stay";
    EXPECT_EQ(written.value("emailEnableStateOfRestore").toInt(), 1);
    EXPECT_EQ(written.value("emailIDsOfRestore").toString(), QStringLiteral("a@example.com"));
    EXPECT_EQ(written.value("notifyMeOfRestore").toInt(), 2);
    QuarvelScheduleItem other;
    other.setScheduleType(0);
    other.setBackupType(7);
    EXPECT_FALSE(S::emailKeys(&other));

    // The local backup's cut-off shows its own time; off, 05:00 of the day whatever the online one holds.
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
    QuarvelScheduleItem local;
    local.setBackupType(1);
    EXPECT_FALSE(S::readCutOff(account, &local, now)) << "no file: the panel keeps what it shows";
    ASSERT_TRUE(S::writeCutOff(account, nullptr, {true, QDateTime(now.date(), QTime(22, 0))}));
    ASSERT_TRUE(S::writeCutOff(account, &local, {true, QDateTime(now.date(), QTime(23, 15))}));
    EXPECT_EQ(S::readCutOff(account, &local, now)->time.time(), QTime(23, 15));
    ASSERT_TRUE(S::writeCutOff(account, &local, {false, QDateTime(now.date(), QTime(23, 15))}));
    const auto off = S::readCutOff(account, &local, now);
    EXPECT_FALSE(off->enabled);
    EXPECT_EQ(off->time, QDateTime(now.date(), QTime(5, 0)));
    EXPECT_EQ(S::readCutOff(account, nullptr, now)->time.time(), QTime(22, 0));
    reloadZPLocalizedStringTable();
}
