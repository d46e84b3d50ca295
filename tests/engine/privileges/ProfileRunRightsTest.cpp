// A backup and a restore of an ordinary user's profile, end to end through the real engine pieces
// and the stand-ins: the transfer engine runs as that user, so the user's set cannot carry files
// the user could not read, a restore cannot write where the user could not, restored files are the
// user's without set-id bits, and links the user plants where the engine used to work lead nowhere.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/TestUsers.h"

#include "tests/support/FileTree.h"
#include "tests/support/LinkTestClient.h"
#include "standins/service/ServiceFileStore.h"

#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QByteArray kSecret = "a secret line that only its owner may read\n";

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(bytes);
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct ProfileRunRights : testing::Test {
    // The accounts first: without them the test skips, and a world without its service fails nothing.
    std::optional<TestUser> a;
    std::optional<TestUser> b;
    QString why;
    bool haveAccounts = TestUsers::both(&a, &b, &why);
    OperationWorld w{haveAccounts};
    ZazivurAvevezController controller;
    LinkTestClient link;
    QString documents;
    QString tool;
    // Files of others that A's set names.
    QStringList othersFiles;
    // Root's folders that links planted by A point to.
    QString rootPlace;

    void SetUp() override
    {
        if (!haveAccounts)
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(w.serviceStarted);
        w.profile = a->name;
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, w.home()));
        TestUsers::allowTraversal(w.home());
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        w.writeSettings({});

        documents = w.home() + QStringLiteral("/Documents");
        ASSERT_TRUE(writeFile(documents + QStringLiteral("/mine.txt"), "A's own words\n", 0644));
        tool = documents + QStringLiteral("/tool");
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/id"), tool));
        ::chmod(QFile::encodeName(tool).constData(), 06777);

        const QString rootOnly = w.root() + QStringLiteral("/machine/shadow");
        ASSERT_TRUE(writeFile(rootOnly, kSecret, 0600));
        const QString bFolder = w.root() + QStringLiteral("/homes/") + b->name;
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*b, bFolder));
        ::chmod(QFile::encodeName(bFolder).constData(), 0755);
        const QString bFile = bFolder + QStringLiteral("/diary.txt");
        ASSERT_TRUE(TestUsers::writeOwnedFile(*b, bFile, kSecret, 0600));
        const QString closedFile = w.root() + QStringLiteral("/closed/inside.txt");
        ASSERT_TRUE(writeFile(closedFile, kSecret, 0644));
        ::chmod(QFile::encodeName(w.root() + QStringLiteral("/closed")).constData(), 0700);
        othersFiles = {rootOnly, bFile, closedFile};
        w.writeBackupSet(QStringList{documents} + othersFiles);

        rootPlace = w.root() + QStringLiteral("/root place");
        ASSERT_TRUE(QDir().mkpath(rootPlace));
        ::chmod(QFile::encodeName(rootPlace).constData(), 0700);
        // Where the engine made its run folders before: A's own folder, with a link in it now.
        const QString operation =
            QStringLiteral("%1/.local/share/Quarvel/%2/Operation").arg(w.home(), w.user);
        ASSERT_TRUE(QDir().mkpath(operation));
        ASSERT_TRUE(QFile::link(rootPlace, operation + QStringLiteral("/Backup")));
        ASSERT_TRUE(QFile::link(rootPlace, operation + QStringLiteral("/Restore")));
        // Everything of A's home is A's, as the applications leave it.
        ASSERT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(w.home(), {a->uid, a->gid}));
        ::chmod(QFile::encodeName(tool).constData(), 06755);

        controller.setPartsInstaller(installEngineParts);
        controller.awakeFromNib();
        ASSERT_NE(controller.listeningPort(), 0);
        ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
        link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    }

    QVariantMap runOperation(const QVariantMap &request, qint32 slot)
    {
        return runOperationOverLink(link, request, w.user, slot, w.profile);
    }

    QVariantMap restore(const QString &local, const QString &into)
    {
        EXPECT_TRUE(PropertyList::write(
            w.profilePath(QStringLiteral("RestoreSetSizePath")),
            QVariantList{QVariantMap{{QStringLiteral("FileName"), remote(local)},
                                     {QStringLiteral("FileType"), QStringLiteral("Folder")}}}));
        return runOperation(w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), into}}), 2);
    }

    QString remote(const QString &local) const { return QLatin1Char('/') + w.computer + local; }

    QStringList storedPaths() const
    {
        ServiceFileStore store(w.h.store());
        QStringList paths;
        // The computer's backed-up files; the engine's session logs live beside them.
        const QString computer = QLatin1Char('/') + w.computer + QLatin1Char('/');
        for (const ServiceBucket::Entry &entry :
             store.bucket(w.user, QStringLiteral("home")).list(QStringLiteral("/"), true, false))
            if (entry.path.startsWith(computer))
                paths << entry.path.mid(w.computer.size() + 1);
        return paths;
    }

    // Whether any byte string of the service's store holds the secret.
    bool storeHoldsTheSecret() const
    {
        QDirIterator it(w.h.store(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (readBytes(it.next()).contains(kSecret.trimmed()))
                return true;
        return false;
    }
};

} // namespace

TEST_F(ProfileRunRights, ABackupCarriesOnlyWhatTheUserCanReadAndWritesNoWhereTheUserPoints)
{
    const QVariantMap done = runOperation(w.details(0, 0), 0);
    ASSERT_FALSE(done.isEmpty());
    // The three files of others are failures of the run, not silently dropped.
    const QVariantMap stats = done.value(QStringLiteral("statsData")).toMap();
    EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")).toString(), QStringLiteral("3"));
    const QStringList stored = storedPaths();
    EXPECT_TRUE(stored.contains(documents + QStringLiteral("/mine.txt"))) << qPrintable(stored.join(", "));
    for (const QString &path : std::as_const(othersFiles))
        EXPECT_FALSE(stored.contains(path)) << qPrintable(path);
    EXPECT_FALSE(storeHoldsTheSecret());
    // The links in A's old operation folder were never used.
    EXPECT_TRUE(entriesOf(rootPlace).isEmpty()) << qPrintable(entriesOf(rootPlace).join(", "));
    // No folder of secrets outlives the run's manager.
    const QString secrets = w.world.bundle.pathForKey(QStringLiteral("EngineOperationSecretFolderPath"));
    EXPECT_TRUE(spinUntil([&] { return entriesOf(secrets).isEmpty(); }, 10000))
        << qPrintable(entriesOf(secrets).join(", "));
}

TEST_F(ProfileRunRights, ARestoreGivesTheUserItsFilesWithoutSetIdAndWritesNowhereElse)
{
    ASSERT_FALSE(runOperation(w.details(0, 0), 0).isEmpty());
    ASSERT_TRUE(storedPaths().contains(tool));

    const QString into = w.home() + QStringLiteral("/restored");
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, into));
    const QVariantMap done = restore(documents, into);
    EXPECT_EQ(done.value(QStringLiteral("completionStatus")).toInt(), 0);
    const QString restoredTool = into + QStringLiteral("/Documents/tool");
    ASSERT_TRUE(QFileInfo::exists(restoredTool));
    QDirIterator it(into, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, a->uid) << qPrintable(path);
        EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u) << qPrintable(path);
    }
    EXPECT_EQ(readBytes(into + QStringLiteral("/Documents/mine.txt")), QByteArray("A's own words\n"));

    // A link that A placed inside the location, to a folder of root's: the engine, as A, cannot
    // write through it.
    const QString trap = w.home() + QStringLiteral("/trap");
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, trap));
    ASSERT_TRUE(QFile::link(rootPlace, trap + QStringLiteral("/Documents")));
    restore(documents, trap);
    EXPECT_TRUE(entriesOf(rootPlace).isEmpty()) << qPrintable(entriesOf(rootPlace).join(", "));

    // A location in a sticky folder of root's that everybody may write is refused.
    const QString shared = w.root() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    restore(documents, shared);
    EXPECT_TRUE(entriesOf(shared).isEmpty()) << qPrintable(entriesOf(shared).join(", "));
}

TEST_F(ProfileRunRights, AProfileWithoutAUserAccountRunsNothing)
{
    // Root may act for any profile on the link; a profile the machine does not know has nobody to
    // run the transfer engine as, and never gets root instead.
    w.profile = QStringLiteral("zpnosuchuser");
    ASSERT_TRUE(QDir().mkpath(w.home()));
    w.writeSignIn();
    ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
    w.writeSettings({});
    w.writeBackupSet({documents});
    link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
    ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));

    const QVariantMap done = runOperation(w.details(0, 0), 0);
    ASSERT_FALSE(done.isEmpty());
    EXPECT_NE(done.value(QStringLiteral("completionStatus")).toInt(), 0);
    EXPECT_TRUE(storedPaths().isEmpty()) << qPrintable(storedPaths().join(", "));
    QFile trace(w.world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains("The profile zpnosuchuser has no user account on this computer"));
}
