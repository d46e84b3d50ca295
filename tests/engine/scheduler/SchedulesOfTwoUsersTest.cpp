// Two ordinary users of one machine and the engine's scheduler between them: what one writes in
// her own home (her schedule list, its lock, her folders, a link) delays or reveals nothing of the
// other's.
#include "tests/engine/scheduler/SchedulerFixture.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestUsers.h"

#include "common/platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Item = QuarvelScheduleItem;

struct Person {
    TestUser user;
    QString account;
    QString home;
    QString folder() const { return home + QStringLiteral("/.local/share/Quarvel"); }
    QString list() const { return folder() + QStringLiteral("/SchedulerSettingsFile.plist"); }
};

// The scheduler world with two test users' profiles, each signed in with an account of its own and
// with its files its own, as their applications leave them.
class TwoUsers : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        std::optional<TestUser> first;
        std::optional<TestUser> second;
        if (!TestUsers::both(&first, &second, &why))
            GTEST_SKIP() << qPrintable(why);
        her = {*first, QStringLiteral("her@example.com"),
               w.bundle.root() + QStringLiteral("/homes/") + first->name};
        other = {*second, QStringLiteral("other@example.com"),
                 w.bundle.root() + QStringLiteral("/homes/") + second->name};
        ProfileAccountFiles::installProfileLookup([this](const QString &account) {
            return QStringList{account == her.account ? her.user.name : other.user.name};
        });
        for (const Person *person : {&her, &other}) {
            QString folder = person->home;
            ASSERT_TRUE(TestUsers::makeOwnedFolder(person->user, folder));
            for (const char *name : {".local", "share", "Quarvel"}) {
                folder += QLatin1Char('/') + QLatin1String(name);
                ASSERT_TRUE(TestUsers::makeOwnedFolder(person->user, folder));
            }
            ASSERT_TRUE(TestUsers::writeOwnedFile(
                person->user, person->folder() + QStringLiteral("/LastUserLoginDetails.plist"),
                PropertyList::toData(QVariantMap{{QStringLiteral("QuarvelUsername"), person->account}})));
        }
    }
    void TearDown() override
    {
        if (holder) {
            holder->closeWriteChannel();
            holder->waitForFinished(10000);
        }
    }

    Item item(const Person &person, qint32 frequency, const QDateTime &time) const
    {
        Item i;
        i.setFrequency(frequency);
        i.setScheduleTime(time);
        i.setBackupType(0);
        i.setQuarvelUserName(person.account);
        i.setUsername(person.account + QStringLiteral(": ") + person.user.name);
        i.setProfileName(person.user.name);
        return i;
    }
    void write(const Person &person, const QuarvelScheduleFile::Items &items) const
    {
        // The list as the engine archives it, then handed to its user as her own file.
        QString error;
        const QTemporaryDir staging;
        const QString archived = staging.filePath(QStringLiteral("list"));
        ASSERT_TRUE(QuarvelScheduleFile(archived).write(items, &error)) << qPrintable(error);
        QFile file(archived);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(TestUsers::writeOwnedFile(person.user, person.list(), file.readAll()));
    }
    QuarvelScheduleFile::Items read(const Person &person) const
    {
        return QuarvelScheduleFile(person.list()).read().value_or(QuarvelScheduleFile::Items());
    }
    std::unique_ptr<QuarvelSchedulerController> scheduler()
    {
        auto made = w.makeScheduler();
        QuarvelSchedulerControllerTestAccess::setProfiles(*made, {her.user.name, other.user.name});
        return made;
    }
    QStringList startedProfiles() const
    {
        QStringList profiles;
        for (const QVariantMap &start : w.services->startsSeen())
            profiles << start.value(QStringLiteral("profileName")).toString();
        return profiles;
    }
    // She holds her list's lock with a program of hers, until the test lets it go.
    void holdHerLock()
    {
        holder = std::make_unique<QProcess>();
        holder->start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(her.user.uid),
                       QStringLiteral("--regid=%1").arg(her.user.gid), QStringLiteral("--clear-groups"),
                       QStringLiteral("flock"), QStringLiteral("-x"), her.list() + QStringLiteral(".lock"),
                       QStringLiteral("cat")});
        ASSERT_TRUE(holder->waitForStarted(10000));
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const int fd = ::open(QFile::encodeName(her.list() + QStringLiteral(".lock")).constData(),
                                  O_RDONLY | O_CLOEXEC);
            const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (fd >= 0)
                ::close(fd);
            if (held)
                return;
            zptest::serveEvents();
        }
        FAIL() << "her lock was never held";
    }
    void letHerLockGo()
    {
        holder->closeWriteChannel();
        ASSERT_TRUE(holder->waitForFinished(10000));
        holder.reset();
    }
    // She closes her own list's folder to writes, as she may.
    void closeHerFolder(bool closed)
    {
        const QByteArray path = QFile::encodeName(her.folder());
        const mode_t mode = closed ? 0500 : 0700;
        ASSERT_EQ(TestUsers::runAs(her.user, [&] { return ::chmod(path.constData(), mode) == 0 ? 0 : 1; }),
                  0);
    }

    SchedulerWorld w;
    Person her;
    Person other;
    std::unique_ptr<QProcess> holder;
};

QString scheduleTrace(const SchedulerWorld &w)
{
    QFile file(w.bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Her run asked for now cannot be marked as started (she holds her list's lock, or closed her
// folder): the other user's due daily backup still starts in that same look, without waiting on
// her lock, and her run starts once her list can be written again.
TEST_F(TwoUsers, HerUnmarkableRunNowHoldsOnlyHerOwnItems)
{
    for (const bool byLock : {true, false}) {
        SCOPED_TRACE(byLock ? "she holds her list's lock" : "she closed her list's folder");
        w.services->starts.clear();
        const Item herRun = item(her, Item::Immediate, w.now.addSecs(-5));
        const Item otherDaily = item(other, Item::Daily, w.now.addSecs(-10));
        write(her, {herRun});
        write(other, {otherDaily});
        auto looks = scheduler();
        if (byLock)
            holdHerLock();
        else
            closeHerFolder(true);

        QElapsedTimer look;
        look.start();
        looks->readSchedulerSettingPlist();
        EXPECT_LT(look.elapsed(), qint64(FileSideLock::kPatience.count())) << "the look waited on her lock";
        EXPECT_EQ(startedProfiles(), QStringList{other.user.name});
        EXPECT_EQ(read(other).first().status(), Item::InProgress);
        EXPECT_EQ(read(her), QuarvelScheduleFile::Items{herRun}) << "her run is neither marked nor dropped";
        EXPECT_TRUE(scheduleTrace(w).contains(
            QStringLiteral("The schedule list of %1 is not written").arg(her.user.name)));

        // The other's job ends; hers waits as long as her list cannot be written, then runs.
        looks->resetSchedulerPlistAfterScheduleOperationWithDetails({});
        looks->resetSchedulerFlagOnScheduleOperationCompletion();
        looks->readSchedulerSettingPlist();
        EXPECT_EQ(startedProfiles().size(), 1);
        if (byLock)
            letHerLockGo();
        else
            closeHerFolder(false);
        looks->readSchedulerSettingPlist();
        EXPECT_EQ(startedProfiles(), QStringList({other.user.name, her.user.name}));
        EXPECT_EQ(read(her).first().status(), Item::InProgress);
        looks->resetSchedulerPlistAfterScheduleOperationWithDetails({});
        looks->resetSchedulerFlagOnScheduleOperationCompletion();
    }
}

// Her list's lock held across the other user's job end: the other's list is moved on all the
// same, and only her list waits.
TEST_F(TwoUsers, HerLockedListHasNoPartInTheOthersJobEnd)
{
    const Item otherDaily = item(other, Item::Daily, w.now.addSecs(-10));
    write(her, {item(her, Item::Daily, w.now.addSecs(3600))});
    write(other, {otherDaily});
    auto looks = scheduler();
    looks->readSchedulerSettingPlist();
    ASSERT_EQ(startedProfiles(), QStringList{other.user.name});
    holdHerLock();
    QElapsedTimer end;
    end.start();
    looks->resetSchedulerPlistAfterScheduleOperationWithDetails({});
    looks->resetSchedulerFlagOnScheduleOperationCompletion();
    EXPECT_LT(end.elapsed(), qint64(FileSideLock::kPatience.count()));
    EXPECT_EQ(read(other).first().status(), Item::NotStarted);
    EXPECT_EQ(read(other).first().scheduleTime(), otherDaily.scheduleTime().addDays(1));
}

// Inotify watches of this process, by the watched folders' inode numbers.
static QSet<quint64> watchedInodes()
{
    QSet<quint64> inodes;
    QDirIterator descriptors(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System);
    while (descriptors.hasNext()) {
        const QString fd = descriptors.next();
        char target[64] = {};
        if (::readlink(QFile::encodeName(fd).constData(), target, sizeof target - 1) <= 0 ||
            QByteArray(target) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + QFileInfo(fd).fileName());
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            const qsizetype at = line.indexOf(" ino:");
            if (!line.startsWith("inotify ") || at < 0)
                continue;
            const QByteArray number = line.mid(at + 5, line.indexOf(' ', at + 5) - at - 5);
            inodes.insert(number.toULongLong(nullptr, 16));
        }
    }
    return inodes;
}

static quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Her schedule folder is a link into the other user's private folder: the engine watches her own
// folders as her, and never the other's folder through her link.
TEST_F(TwoUsers, HerLinkToTheOthersFolderIsNeverWatched)
{
    const QString secret = other.home + QStringLiteral("/private");
    ASSERT_TRUE(TestUsers::makeOwnedFolder(other.user, secret));
    write(other, {item(other, Item::Daily, w.now.addSecs(3600))});
    auto looks = scheduler();
    looks->startScheduleWatching();
    // Her own folder is watched while it is one.
    QDeadlineTimer deadline(10000);
    while (!watchedInodes().contains(inodeOf(her.folder())) && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_TRUE(watchedInodes().contains(inodeOf(her.folder())));
    EXPECT_TRUE(watchedInodes().contains(inodeOf(other.folder())));
    looks->stopScheduleWatching();

    ASSERT_TRUE(QDir(her.folder()).removeRecursively());
    const QByteArray link = QFile::encodeName(her.folder());
    const QByteArray target = QFile::encodeName(secret);
    ASSERT_EQ(TestUsers::runAs(her.user,
                               [&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }),
              0);
    looks = scheduler();
    looks->startScheduleWatching();
    // A look at the lists, then the watches it left.
    looks->readSchedulerSettingPlist();
    EXPECT_TRUE(watchedInodes().contains(inodeOf(other.folder())));
    EXPECT_FALSE(watchedInodes().contains(inodeOf(secret))) << "the other's private folder is watched";
    looks->stopScheduleWatching();
}
