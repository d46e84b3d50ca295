#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/database/QVDatabaseWrapper.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The stored form of a local path.
QString stored(const QString &localPath)
{
    return "\\" + QString(localPath).replace('/', '\\');
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
    text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

QSet<QString> slice(const QStringList &lines, qsizetype from, qsizetype to)
{
    const QStringList part = lines.mid(from, to - from);
    return QSet<QString>(part.cbegin(), part.cend());
}

bool asUnprivilegedUser(const std::function<bool()> &check)
{
    if (::geteuid() != 0)
        return check();
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class CleanupLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = bundle.root() + "/data";
        ASSERT_TRUE(QDir().mkpath(data));
        dbFolder = bundle.root() + "/ldb";
        ASSERT_TRUE(QDir().mkpath(dbFolder));
        // The logs' folder, as an installation has it.
        bundle.pathForKey("AppInterfaceTraceFilePath");
    }

    void makeMain(const QStringList &storedPaths) const
    {
        QBDatabase db(dbFolder + "/alice.zp");
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        ASSERT_TRUE(db.beginTransaction());
        for (const QString &path : storedPaths)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)", path, "d",
                                         qint64(1), "", "", false, "NA", "NA"));
        ASSERT_TRUE(db.commit());
    }

    void touch(const QString &path) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    void makeVornKind(bool vorn) const
    {
        ASSERT_TRUE(PropertyList::write(bundle.pathForKey("LastUserLoginDetailsFilePath"),
                                        QVariantMap{{"QuarvelUsername", "alice"}}));
        const QString details = StandardPath::standardize(QString(ZPLocalizedString("VornUserDetails")).replace("%@", "alice"));
        QDir().mkpath(QFileInfo(details).path());
        if (vorn)
            touch(details);
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString data;
    QString dbFolder;
};

} // namespace

TEST_F(CleanupLists, PagesAndChunksBoundWhatIsHeldAtOnce)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    makeVornKind(false);
    // 16,000 rows: every even one exists here, every odd one is gone.
    QStringList local;
    QStringList rows;
    for (int i = 0; i < 16000; ++i) {
        local.append(data + QString("/f%1").arg(i, 5, 10, QChar('0')));
        rows.append(stored(local.last()));
        if (i % 2 == 0)
            touch(local.last());
    }
    makeMain(rows);

    QVDatabaseWrapper wrapper;
    wrapper.SelectAllFilesUserWithPathLike(dbFolder, "alice", stored(data));
    const QStringList considered = readLines(wrapper.consideredFilePath());
    const QStringList deleted = readLines(wrapper.cleanupFilePath());
    ASSERT_EQ(considered.size(), 16000);
    ASSERT_EQ(deleted.size(), 8000);
    // Chunks of 5,000 within pages of 15,000, each written as it fills and the rest at the page's end.
    const auto rowsBetween = [&](int from, int to, bool missingOnly) {
        QSet<QString> set;
        for (int i = from; i < to; ++i)
            if (!missingOnly || i % 2 == 1)
                set.insert(local.at(i));
        return set;
    };
    EXPECT_EQ(slice(considered, 0, 5000), rowsBetween(0, 5000, false));
    EXPECT_EQ(slice(considered, 5000, 10000), rowsBetween(5000, 10000, false));
    EXPECT_EQ(slice(considered, 10000, 15000), rowsBetween(10000, 15000, false));
    EXPECT_EQ(slice(considered, 15000, 16000), rowsBetween(15000, 16000, false));
    EXPECT_EQ(slice(deleted, 0, 5000), rowsBetween(0, 10000, true));
    EXPECT_EQ(slice(deleted, 5000, 7500), rowsBetween(10000, 15000, true));
    EXPECT_EQ(slice(deleted, 7500, 8000), rowsBetween(15000, 16000, true));

    const QString trace = nettest::appInterfaceTrace(bundle);
    for (const char *line :
         {"Record count for old DB: 15000 | Deleted file count: 2500", "RowOffset for old DB: 15000",
          "Record count for old DB: 1000 | Deleted file count: 500", "RowOffset for old DB: 16000",
          "Record count for old DB: 0 | Deleted file count: 0", "Fetch completed from old db"})
        EXPECT_TRUE(trace.contains(line)) << line;
}

TEST_F(CleanupLists, PrefixQuotesAccountKindAndComputerFolderShapeTheLocalPaths)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    makeVornKind(true);
    makeMain({stored(data + "/it''s/f"), stored(data + "/its/g"), stored(data + "/it''s/we!%ird"),
              "\\\\MacBook" + stored(data + "/it''s/mpc").mid(1)});
    QVDatabaseWrapper wrapper;
    wrapper.setMpcName("/macbook");
    wrapper.SelectAllFilesUserWithPathLike(dbFolder, "alice", stored(data + "/it''s"));
    QStringList considered = readLines(wrapper.consideredFilePath());
    considered.sort();
    EXPECT_EQ(considered, (QStringList{data + "/it's/f", data + "/it's/we\\ird"}));

    QFile::remove(wrapper.consideredFilePath());
    QVDatabaseWrapper other;
    other.setMpcName("/macbook");
    other.SelectAllFilesUserWithPathLike(dbFolder, "alice", "\\\\MacBook");
    EXPECT_EQ(readLines(other.consideredFilePath()), QStringList{data + "/it's/mpc"})
        << "the computer folder goes";
}

TEST_F(CleanupLists, StoredPathsBecomeLocalPaths)
{
    EXPECT_EQ(QVDatabaseWrapper::ldbMacPathForString("\\\\Users\\name", false), "Users/name");
    EXPECT_EQ(QVDatabaseWrapper::ldbMacPathForString("\\\\a\\it''s\\x!%y", false), "a/it's/x!%y");
    EXPECT_EQ(QVDatabaseWrapper::ldbMacPathForString("\\\\a\\it''s\\x!%y", true), "a/it's/x\\y");
    EXPECT_EQ(QVDatabaseWrapper::ldbMacPathForString("\\\\", false), "");
    EXPECT_EQ(QVDatabaseWrapper::ldbMacPathForString(QString(), false), "");
}

TEST_F(CleanupLists, MissingPicturesAndVideosAddThumbnailNames)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    makeVornKind(false);
    touch(data + "/kept.jpg");
    ASSERT_TRUE(QFile::link(data + "/nowhere", data + "/dangling"));
    makeMain({stored(data + "/kept.jpg"), stored(data + "/gone.jpg"), stored(data + "/gone.mov"),
              stored(data + "/gone.txt"), stored(data + "/dangling")});
    QVDatabaseWrapper wrapper;
    wrapper.SelectAllFilesUserWithPathLike(dbFolder, "alice", stored(data));
    QStringList deleted = readLines(wrapper.cleanupFilePath());
    deleted.sort();
    EXPECT_EQ(deleted,
              (QStringList{data + "/dangling", data + "/gone.jpg", data + "/gone.mov", data + "/gone.txt"}));
    QStringList thumbnails = readLines(wrapper.thumbnailFilePath());
    thumbnails.sort();
    const QString jpg = data + "/gone.jpg";
    const QString mov = data + "/gone.mov";
    EXPECT_EQ(thumbnails, (QStringList{jpg + "_THINT", jpg + "_THSML", jpg + "_THTIN", mov + "_THINT",
                                       mov + "_THSML", mov + "_THTIN", mov + "_THVID"}));
}

TEST_F(CleanupLists, ItemsThatCannotBeLookedAtAreKept)
{
    const QString locked = data + "/locked";
    touch(locked + "/file");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(asUnprivilegedUser([&] { return wrapper.getFileToDelete(locked + "/file").isEmpty(); }));
    EXPECT_EQ(wrapper.getFileToDelete(data + "/absent"), data + "/absent");
}

TEST_F(CleanupLists, PlainPathListsForRsyncAndComputerFolders)
{
    makeMain({stored("/a/it''s"), stored("/a/b"), stored("/c/d"), "\\\\Mac\\x"});
    QVDatabaseWrapper wrapper;
    EXPECT_FALSE(wrapper.SelectAllFilesForRsync(dbFolder, "nobody-here", stored("/a")).has_value());
    auto rsync = wrapper.SelectAllFilesForRsync(dbFolder, "alice", stored("/a"));
    ASSERT_TRUE(rsync.has_value());
    EXPECT_EQ(*rsync, (QStringList{"a/it's", "a/b"}));
    EXPECT_EQ(wrapper.SelectAllFilesUser(dbFolder, "alice").value(),
              (QStringList{"a/it''s", "a/b", "c/d", "Mac/x"}));
    EXPECT_EQ(wrapper.SelectAllFilesUserForMPC(dbFolder, "alice", "\\\\Mac").value(), QStringList{"Mac/x"});
}
