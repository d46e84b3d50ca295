// Which jobs run, and for which accounts, is each user's own: the engine's record of every
// profile's jobs is root's alone, each user's application and monitor read a copy of her own jobs,
// and the folder of the accounts' folders names no account to anyone.
#include "tests/engine/privileges/PrivilegeFixture.h"

#include "engine/operations/CurrentJobsFile.h"

#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace privilegetest;

namespace {

// What the user's own process gets when it opens the file (0) or lists the folder (0); 1 refused.
int openAs(const TestUser &user, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return TestUsers::runAs(user, [name] {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 1;
        ::close(fd);
        return 0;
    });
}

int listAs(const TestUser &user, const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    return TestUsers::runAs(user, [name] {
        DIR *dir = ::opendir(name.constData());
        if (!dir)
            return 1;
        ::closedir(dir);
        return 0;
    });
}

} // namespace

TEST_F(BackupOfBTest, EachUserReadsOnlyHerOwnRunningJobs)
{
    a.app.send("clientCoreOperation", operationRequest(a, a.account, 0));
    ASSERT_TRUE(pumpUntil([&] { return operation(1) && operation(1)->wasBegun(); }));

    // The engine's record names both; nobody but root opens it.
    const QVariantMap all = PropertyList::readDictionary(CurrentJobsFile::path());
    ASSERT_TRUE(all.contains(a.account) && all.contains(b.account));
    EXPECT_EQ(ownerOf(CurrentJobsFile::path()), 0u);
    EXPECT_EQ(modeOf(CurrentJobsFile::path()), 0600u);
    EXPECT_EQ(openAs(a.user, CurrentJobsFile::path()), 1) << "A reads every user's jobs";

    // Each profile's copy holds its own job alone, is its user's and opens for nobody else.
    for (const Player *player : {&a, &b}) {
        const Player &other = player == &a ? b : a;
        const QString copy = CurrentJobsFile::pathForProfile(ProfileOwner(player->profile()));
        SCOPED_TRACE(copy.toStdString());
        const QVariantMap own = PropertyList::readDictionary(copy);
        EXPECT_EQ(own.keys(), QStringList{player->account});
        const QVariantList jobs = own.value(player->account).toList();
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs.first().toMap().value("profileName").toString(), player->profile());
        EXPECT_EQ(ownerOf(copy), player->user.uid);
        EXPECT_EQ(openAs(player->user, copy), 0);
        EXPECT_EQ(openAs(other.user, copy), 1);
    }

    // The accounts' folders: one each, in a folder no user can list.
    const QString accounts =
        QFileInfo(StandardPath::standardize(ZPLocalizedString("RootUserFolder").replace("%@", a.account)))
            .path();
    ASSERT_TRUE(QFileInfo(accounts + "/" + a.account).isDir());
    EXPECT_EQ(listAs(a.user, accounts), 1) << "A lists the machine's accounts";

    // B's job ends: B's copy says so, A's job stays in A's.
    backupOfB->complete();
    ASSERT_TRUE(pumpUntil([&] {
        return PropertyList::readDictionary(CurrentJobsFile::pathForProfile(ProfileOwner(b.profile())))
            .isEmpty();
    }));
    EXPECT_EQ(PropertyList::readDictionary(CurrentJobsFile::pathForProfile(ProfileOwner(a.profile()))).keys(),
              QStringList{a.account});
}
