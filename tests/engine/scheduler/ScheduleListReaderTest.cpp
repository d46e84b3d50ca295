#include "tests/engine/scheduler/SchedulerFixture.h"

#include <QFile>

#include <sys/stat.h>

// The engine reads each profile's list as untrusted input.
TEST(ScheduleListReader, RefusesWhatAnotherUserCouldHavePlanted)
{
    SchedulerWorld w;
    const QDateTime at(QDate(2026, 3, 9), QTime(11, 0));
    QuarvelScheduleItem stranger = w.item(QuarvelScheduleItem::Daily, at);
    stranger.setUsername(w.user + QStringLiteral(": somebodyelse"));
    w.write({w.item(QuarvelScheduleItem::Daily, at), stranger});
    auto items = QuarvelSchedulerController::readItems(w.profile);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1) << "an item naming another profile is not this profile's";
    EXPECT_EQ(items->first().username(), w.user + QStringLiteral(": ") + w.profile);

    const QByteArray path = QFile::encodeName(w.file());
    for (const mode_t mode : {mode_t(0620), mode_t(0602)}) {
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        EXPECT_FALSE(QuarvelSchedulerController::readItems(w.profile)) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    EXPECT_TRUE(QuarvelSchedulerController::readItems(w.profile));

    // A link in the file's place is not followed.
    const QString elsewhere = w.home() + QStringLiteral("/elsewhere.plist");
    ASSERT_TRUE(QFile::rename(w.file(), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, w.file()));
    EXPECT_FALSE(QuarvelSchedulerController::readItems(w.profile));
    QFile::remove(w.file());
    ASSERT_TRUE(QFile::rename(elsewhere, w.file()));

    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another owner needs root to make";
    }
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    EXPECT_FALSE(QuarvelSchedulerController::readItems(w.profile)) << "a file of another owner";
}

// An item counts only for the account signed in on its profile.
TEST(ScheduleListReader, KeepsOnlyTheSignedInAccountsItems)
{
    SchedulerWorld w;
    const QDateTime at(QDate(2026, 3, 9), QTime(11, 0));
    QuarvelScheduleItem other = w.item(QuarvelScheduleItem::Daily, at);
    other.setUsername(QStringLiteral("dave: ") + w.profile);
    w.write({w.item(QuarvelScheduleItem::Daily, at), other});
    auto items = QuarvelSchedulerController::readItems(w.profile);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->first().username(), w.user + QStringLiteral(": ") + w.profile);

    w.signIn(QStringLiteral("dave"));
    items = QuarvelSchedulerController::readItems(w.profile);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->first().username(), other.username());

    QFile::remove(w.profilePath(QStringLiteral("LastUserLoginDetails.plist")));
    items = QuarvelSchedulerController::readItems(w.profile);
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->isEmpty()) << "nobody signed in there: nothing runs";
}

// The monitor's request to show the progress is read from the profile's folder and taken once;
// the state file is refused through a link.
TEST(ScheduleListReader, ProgressRequestAndStateAreTheProfiles)
{
    SchedulerWorld w;
    const QString request = w.profilePath(QStringLiteral("SchedulerProgress.plist"));
    EXPECT_FALSE(QuarvelSchedulerController::takeProgressRequest(w.profile));
    for (const auto &[content, asked] : {std::pair{QByteArray("0"), false}, std::pair{QByteArray("1\n"), true}}) {
        QFile file(request);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_EQ(QuarvelSchedulerController::takeProgressRequest(w.profile), asked) << content.constData();
        EXPECT_EQ(QFile::exists(request), !asked);
    }
    EXPECT_FALSE(QuarvelSchedulerController::takeProgressRequest(w.profile)) << "taken once";

    const QString elsewhere = w.home() + QStringLiteral("/elsewhere");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("3");
    target.close();
    ASSERT_TRUE(QFile::link(elsewhere, w.profilePath(QStringLiteral("SchedulerState.plist"))));
    EXPECT_EQ(QuarvelSchedulerController::schedulerState(w.profile), QByteArray("0"));
}
