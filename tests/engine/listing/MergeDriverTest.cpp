// The merge driver of a drive's listing journals and its small journal facade.
#include "tests/engine/listing/ListingTestSupport.h"

#include "common/database/DataBaseWrapper.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/platform/SafeFile.h"

#include <QFile>

#include <functional>
#include <thread>

#include <unistd.h>

namespace {

class MergeDriverTest : public ListingFixture {
protected:
    QStringList traces;
    QStringList notices;

    DataBaseWrapper::Hooks hooks()
    {
        DataBaseWrapper::Hooks h;
        h.trace = [this](const QString &line) { traces.append(line); };
        h.restoreViewChanged = [this](const QString &, const QString &user) { notices.append(user); };
        return h;
    }

    QString listing(const QString &dir)
    {
        LocalQVDatabaseWrapper wrapper;
        EXPECT_TRUE(wrapper.initializeDatabaseAtPath(dir, "ann", true));
        return LocalQVDatabaseWrapper::databasePath(dir, "ann");
    }

    // A finished journal holding the given paths, through the facade.
    void journal(const QString &dir, const QStringList &paths)
    {
        DataBaseWrapper facade(hooks());
        ASSERT_TRUE(facade.initializewithDatabase(dir, "ann"));
        for (const QString &path : paths)
            EXPECT_TRUE(facade.insert(record(path)));
        facade.commitTransaction();
        facade.unInitializeDatabase();
    }

    QStringList journals(const QString &dir, const QString &pattern = "*.zpt") const
    {
        return QDir(dir).entryList({pattern}, QDir::Files);
    }

    QStringList files(const QString &db)
    {
        return column(db, "SELECT zpfolder.NAME || zpfile.NAME FROM zpfile JOIN zpfolder ON "
                          "zpfile.DIRID = zpfolder.DIRID ORDER BY 1");
    }
};

TEST_F(MergeDriverTest, OnlyFinishedJournalsMergeAndTheRestoreViewHearsOnce)
{
    const QString dir = folder("drive");
    const QString db = listing(dir);
    journal(dir, {"/a/one.txt"});
    // Still being written: untouched.
    LocalQVDatabaseWrapper open;
    ASSERT_TRUE(open.initializeDatabaseAtPath(dir, "ann", false));
    ASSERT_TRUE(open.insertRecord(record("/a/later.txt"), false, false));
    open.commitTransaction();
    SafeFile::replace(dir + "/notes.txt", "zpt");

    DataBaseWrapper driver(hooks());
    EXPECT_TRUE(driver.updateMasterDataBase(dir + "/", "ann"));
    EXPECT_EQ(notices, QStringList{"ann"});
    EXPECT_TRUE(journals(dir).isEmpty());
    EXPECT_EQ(journals(dir, "*.zpt.progress").size(), 1);
    EXPECT_TRUE(QFile::exists(dir + "/notes.txt"));
    EXPECT_TRUE(files(db).join(",").contains("one.txt"));
    EXPECT_FALSE(files(db).join(",").contains("later.txt"));
    open.unInitializeDatabase();

    // Nothing finished left: no merge, no notice.
    notices.clear();
    SafeFile::replace(dir + "/x.progress", "");
    DataBaseWrapper again(hooks());
    EXPECT_TRUE(again.updateMasterDataBase(dir + "/", "ann")); // the journal closed above
    EXPECT_EQ(notices.size(), 1);
    notices.clear();
    EXPECT_FALSE(again.updateMasterDataBase(dir + "/", "ann"));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(again.updateMasterDataBase(folder("missing") + "/", "ann"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(MergeDriverTest, AJournalOfAnotherFormIsSeenButNeitherMergedNorRemoved)
{
    const QString dir = folder("old");
    listing(dir);
    {
        QBDatabase old(dir + "/2020-01-01 10.00.00.zpt");
        ASSERT_TRUE(old.open());
        ASSERT_TRUE(old.executeUpdate("CREATE TABLE FILE_TABLE_TEMP (FILEPATH, FILE_LMD, FILE_SIZE, "
                                      "ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
                                      "OPERATION_TYPE, BKSET_LMD, SYNC_DATE, VERSION, FOLDER_ID, MPC)"));
        old.close();
    }
    DataBaseWrapper driver(hooks());
    EXPECT_FALSE(driver.updateMasterDataBase(dir + "/", "ann"));
    EXPECT_EQ(journals(dir).size(), 1);
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(MergeDriverTest, AFailedMergeKeepsTheJournalAndTraces)
{
    const QString dir = folder("nolisting");
    QDir().mkpath(dir);
    journal(dir, {"/a/one.txt"});
    // No listing to merge into.
    DataBaseWrapper driver(hooks());
    EXPECT_TRUE(driver.updateMasterDataBase(dir + "/", "ann"));
    EXPECT_EQ(journals(dir).size(), 1);
    ASSERT_FALSE(traces.isEmpty());
    EXPECT_TRUE(traces.last().startsWith("Local DB path " + dir + "/ merge error 0 DB Error : "))
        << traces.last().toStdString();
}

TEST_F(MergeDriverTest, ASecondPassWhileOneRunsReturnsAtOnce)
{
    const QString dir = folder("busy");
    listing(dir);
    journal(dir, {"/a/one.txt"});
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    DataBaseWrapper::Hooks blocking = hooks();
    blocking.isDedupServer = [&](const QString &) {
        inside = true;
        while (!release)
            std::this_thread::yield();
        return false;
    };
    DataBaseWrapper first(blocking);
    std::thread pass([&] { first.updateMasterDataBase(dir + "/", "ann"); });
    while (!inside)
        std::this_thread::yield();
    DataBaseWrapper second(hooks());
    EXPECT_FALSE(second.updateMasterDataBase(dir + "/", "ann"));
    EXPECT_EQ(journals(dir).size(), 1);
    release = true;
    pass.join();
    EXPECT_TRUE(journals(dir).isEmpty());
}

// Journals may be a user's; the root engine opens only a private copy of a plain file of one name
// that belongs to root or to the folder's owner, and removes the original only when merged.
TEST_F(MergeDriverTest, OnlyPlainJournalsOfTheFolderOwnerAreMerged)
{
    struct Case {
        const char *name;
        bool needsRoot;
        // Makes the journal unacceptable; the returned step makes it acceptable again.
        std::function<std::function<void()>(const QString &journal, const QString &aside)> spoil;
    } cases[] = {
        {"second name", false,
         [](const QString &journal, const QString &aside) -> std::function<void()> {
             EXPECT_EQ(::link(QFile::encodeName(journal).constData(), QFile::encodeName(aside).constData()), 0);
             return [aside] { QFile::remove(aside); };
         }},
        {"another user's", true,
         [](const QString &journal, const QString &) -> std::function<void()> {
             EXPECT_EQ(::chown(QFile::encodeName(journal).constData(), 4242, 4242), 0);
             return [journal] { EXPECT_EQ(::chown(QFile::encodeName(journal).constData(), 0, 0), 0); };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            GTEST_LOG_(INFO) << "skipped without root: " << c.name;
            continue;
        }
        const QString dir = folder(QStringLiteral("owned-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        const QString aside = folder(QStringLiteral("aside-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        QDir().mkpath(aside);
        const QString db = listing(dir);
        journal(dir, {"/a/one.txt"});
        ASSERT_EQ(journals(dir).size(), 1);
        const QString path = dir + "/" + journals(dir).first();
        const auto repair = c.spoil(path, aside + "/copy.zpt");
        traces.clear();
        DataBaseWrapper driver(hooks());
        EXPECT_FALSE(driver.updateMasterDataBase(dir + "/", "ann"));
        EXPECT_EQ(journals(dir).size(), 1) << "a refused journal stays";
        EXPECT_TRUE(files(db).isEmpty());
        ASSERT_FALSE(traces.isEmpty());
        EXPECT_TRUE(traces.last().startsWith("DB Error tempDB ")) << traces.last().toStdString();
        repair();
        EXPECT_TRUE(driver.updateMasterDataBase(dir + "/", "ann"));
        EXPECT_TRUE(journals(dir).isEmpty());
        EXPECT_TRUE(files(db).join(",").contains("one.txt"));
    }

    // A link named like a journal is never followed: its target is neither read nor removed.
    const QString dir = folder("linked");
    const QString elsewhere = folder("elsewhere");
    const QString db = listing(dir);
    listing(elsewhere);
    journal(elsewhere, {"/a/two.txt"});
    const QString target = elsewhere + "/" + journals(elsewhere).first();
    ASSERT_TRUE(QFile::link(target, dir + "/2020-01-01 10.00.00.zpt"));
    DataBaseWrapper driver(hooks());
    EXPECT_FALSE(driver.updateMasterDataBase(dir + "/", "ann"));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(files(db).isEmpty());
}

TEST_F(MergeDriverTest, RecordFormsReachTheWriterOnlyWhole)
{
    DataBaseWrapper facade(hooks());
    ASSERT_TRUE(facade.initializewithDatabase(folder("forms"), "ann"));
    QVariantList r = record("/a.txt");
    EXPECT_FALSE(facade.insert(r.mid(0, 11)));
    EXPECT_FALSE(facade.insert(r + QVariantList{1}));
    EXPECT_FALSE(facade.update(r));
    EXPECT_TRUE(facade.insert(r));
    facade.unInitializeDatabase();
    EXPECT_FALSE(facade.insert(r));
    EXPECT_FALSE(facade.initializewithDatabase(folder("forms"), "ann"));
}
} // namespace
