// The schedule items of an account on a profile: the matching rule, and the removal that keeps
// every other item where it was.
#include "tests/support/TestBundle.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/shell/ScheduleQueries.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/platform/PropertyList.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

QuarvelScheduleItem item(const QString &username, qint32 frequency = 0)
{
    QuarvelScheduleItem i;
    i.setUsername(username);
    i.setFrequency(frequency);
    return i;
}

QStringList usernames(const ScheduleQueries::Items &items)
{
    QStringList names;
    for (const QuarvelScheduleItem &i : items)
        names.append(i.username());
    return names;
}

TEST(ScheduleMatching, AccountAloneOrWithThisProfile)
{
    const ScheduleQueries::Items items{item(QStringLiteral("ann: p1")), item(QStringLiteral("ann")),
                                       item(QStringLiteral("ann: p2")), item(QStringLiteral("anna: p1")),
                                       item(QStringLiteral("bob: p1")), item(QStringLiteral("ann: p1: extra")),
                                       item(QStringLiteral("ann:p1"))};
    struct Case {
        const char *what;
        QString account;
        QString profile;
        QStringList expected;
    };
    const Case cases[] = {
        {"plain account", QStringLiteral("ann"), QStringLiteral("p1"),
         {QStringLiteral("ann: p1"), QStringLiteral("ann"), QStringLiteral("ann: p1: extra")}},
        {"account text with a profile: only the name before \": \" counts", QStringLiteral("ann: p9"),
         QStringLiteral("p1"), {QStringLiteral("ann: p1"), QStringLiteral("ann"), QStringLiteral("ann: p1: extra")}},
        {"another profile", QStringLiteral("ann"), QStringLiteral("p2"),
         {QStringLiteral("ann"), QStringLiteral("ann: p2")}},
        {"no prefix match", QStringLiteral("an"), QStringLiteral("p1"), {}},
        {"a colon without the blank is part of the name", QStringLiteral("ann:p1"), QStringLiteral("p1"),
         {QStringLiteral("ann:p1")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(usernames(ScheduleQueries::itemsOfAccount(items, c.account, c.profile)), c.expected) << c.what;
}

class ScheduleQueriesOnFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        profile = TcpPeerCredentials::userNameForUid(::geteuid());
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")}});
        const QString file = QuarvelScheduleFile::pathForProfile(profile);
        ASSERT_FALSE(file.isEmpty());
        QDir().mkpath(QFileInfo(file).path());
    }
    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString profile;
};

TEST_F(ScheduleQueriesOnFiles, DeleteRemovesTheAccountsItemsAndKeepsTheOrder)
{
    const QString mine = QStringLiteral("ann: ") + profile;
    const ScheduleQueries::Items list{item(QStringLiteral("bob"), 1),     item(mine, 2),
                                      item(QStringLiteral("ann: other"), 3), item(QStringLiteral("ann"), 4),
                                      item(QStringLiteral("carl"), 5),    item(mine, 6)};
    ASSERT_TRUE(QuarvelScheduleFile(QuarvelScheduleFile::pathForProfile(profile)).write(list));
    const ScheduleQueries queries([this] { return QStringList{profile}; });

    // The engine counts only the items of its profile and of the account signed in there.
    const QString login = QFileInfo(QuarvelScheduleFile::pathForProfile(profile)).path() +
                          QStringLiteral("/LastUserLoginDetails.plist");
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{QStringLiteral("QuarvelUsername"), QStringLiteral("ann")}}));
    EXPECT_EQ(usernames(queries.quarvelSchedulerDetailsForAllUsers()), QStringList({mine, QStringLiteral("ann"), mine}));
    EXPECT_EQ(usernames(queries.quarvelSchedulerDetailsForUser(QStringLiteral("ann"), profile)),
              QStringList({mine, QStringLiteral("ann"), mine}));

    EXPECT_TRUE(queries.deleteScheduleJobsForUser(QStringLiteral("ann"), profile));
    EXPECT_TRUE(queries.quarvelSchedulerDetailsForAllUsers().isEmpty());
    const ScheduleQueries::Items left =
        QuarvelScheduleFile(QuarvelScheduleFile::pathForProfile(profile)).read().value_or(ScheduleQueries::Items());
    EXPECT_EQ(usernames(left), QStringList({QStringLiteral("bob"), QStringLiteral("ann: other"), QStringLiteral("carl")}));
    QList<qint32> frequencies;
    for (const QuarvelScheduleItem &i : left)
        frequencies.append(i.frequency());
    EXPECT_EQ(frequencies, QList<qint32>({1, 3, 5}));
}

TEST_F(ScheduleQueriesOnFiles, AMissingListIsEmpty)
{
    const ScheduleQueries queries([this] { return QStringList{profile}; });
    EXPECT_TRUE(queries.quarvelSchedulerDetailsForAllUsers().isEmpty());
    EXPECT_TRUE(queries.quarvelSchedulerDetailsForUser(QStringLiteral("ann"), profile).isEmpty());
}

} // namespace
