#include "tests/support/TestBundle.h"

#include "engine/enumeration/FolderEnumerator.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include <fnmatch.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Flavour = QuarvelOperationFileExcludeController::Flavour;

const QString kUser = QStringLiteral("acct@example.com");

// The configuration table is read once per process, so one fixture bundle serves every test of
// the process; each test writes its own settings file and folders below the profile's home.
struct ExcludeWorld {
    ExcludeWorld()
    {
        QVariantMap table = bundle.table();
        table.insert(QStringLiteral("ProfileHomeFolderPath"), bundle.root() + QStringLiteral("/homes/%@"));
        EXPECT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
    }
    TestBundle bundle;
};

ExcludeWorld &world()
{
    static ExcludeWorld w; // lives for the process, as the table does
    return w;
}

QString currentProfile()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

class ExcludeControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world();
        home = SystemLocations::homeDirectoryForProfile(profile);
        ASSERT_FALSE(home.isEmpty());
        QDir(home).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home));
        volumes = SystemLocations::volumesRoot();
    }
    void TearDown() override { QDir(home).removeRecursively(); }

    // Writes the user's entry (or, with a null entry, a file without it) and loads a controller.
    QuarvelOperationFileExcludeController load(const QVariantMap &entry, Flavour flavour = Flavour::Operation)
    {
        QuarvelOperationFileExcludeController c(flavour);
        c.setUserName(kUser);
        c.setProfileName(profile);
        const QString settings = c.settingsFilePath();
        EXPECT_TRUE(settings.startsWith(home + "/")) << settings.toStdString();
        QDir().mkpath(QFileInfo(settings).path());
        QVariantMap file{{QStringLiteral("someone-else"), QVariantMap{}}};
        if (!entry.isEmpty())
            file.insert(kUser, entry);
        EXPECT_TRUE(PropertyList::write(settings, file));
        c.initializeExcludeDictionary();
        return c;
    }
    void mkdir(const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }
    void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QString profile = currentProfile();
    QString home;
    QString volumes;
};

QVariantMap yes(std::initializer_list<QString> keys)
{
    QVariantMap m;
    for (const QString &k : keys)
        m.insert(k, true);
    return m;
}

struct PathCase {
    QString path;
    bool excluded;
};

void expectCases(const QuarvelOperationFileExcludeController &c, const std::vector<PathCase> &cases)
{
    for (const PathCase &pc : cases)
        EXPECT_EQ(c.isPathExcluded(pc.path), pc.excluded) << pc.path.toStdString();
}

TEST_F(ExcludeControllerTest, WithoutTheUsersEntryBuiltInRulesStillApply)
{
    mkdir(home + "/.cache");
    const auto c = load({});
    EXPECT_TRUE(c.shouldExcludeHiddenFiles());
    EXPECT_FALSE(c.allExcludeCount());
    EXPECT_FALSE(c.isRootStarInExcludeList());
    expectCases(c, {
                       {home + "/.local/share/Trash/files/a.txt", true},
                       {home + "/.cache/thumb.png", true},
                       {home + "/Music/my.previous.txt", true},
                       {"/srv/Cloud-Drive/x", true},
                       {"/srv/cloud-drive/x", true}, // partial entries match in any case
                       {home + "/Documents/a.txt", false},
                   });
    EXPECT_EQ(c.getProfileSpecificDefaultExclude().first(), home + "/.cache");
}

TEST_F(ExcludeControllerTest, ProfileDefaultsExcludeBelowExistingFoldersEvenWithHiddenItemsKept)
{
    mkdir(home + "/.cache");
    const auto c = load({{"enableExcludeHiddenFilesKey", false}});
    EXPECT_FALSE(c.shouldExcludeHiddenFiles());
    expectCases(c, {
                       {home + "/.cache/thumb.png", true},
                       {home + "/.cache", true},
                       {home + "/.cacheX/a", false},
                       // A profile default that does not exist yet excludes only its own path.
                       {home + "/.thumbnails", true},
                       {home + "/.thumbnails/a.png", false},
                       {home + "/.bashrc", false},
                   });
}

TEST_F(ExcludeControllerTest, PartialEntriesMatchAnywhereAsReformedPatterns)
{
    const auto c = load({{"Partial File Exclusion", yes({"*.tmp", "a?c", "a_b", "x|y", "off"})},
                         {"enableExcludeHiddenFilesKey", false}});
    expectCases(c, {
                       {"/u/A.TMP.old", true},
                       {"/x/abbbc/y", true}, // "?" matches any run of characters
                       {"/x/a_b", true},
                       {"/x/aXb", false}, // "_" is escaped, not a wildcard of fnmatch anyway
                       {"/x/x|y", true},
                       {"/x/OFF/z", true},
                       {"/x/plain.txt", false},
                   });
    EXPECT_EQ(QuarvelOperationFileExcludeController::matchPatternForPartialEntry("**a?b\\c|d_e"),
              "**a*b\\\\c\\|d\\_e*"); // one pass: "***" becomes "**"
    EXPECT_EQ(QuarvelOperationFileExcludeController::matchPatternForPartialEntry(""), "*");
}

// Partial entries decide as fnmatch decides on their reformed patterns, in the locale the engine
// takes from its surroundings and in UTF-8 ones where fnmatch folds case through wide characters
// (Turkish too, where a capital I folds to a dotless i), for plain and accented paths alike: stars
// inside an entry keep their order, escapes and brackets stay what they are, and a letter that
// folds to an ASCII one (the Kelvin sign, the dotted capital I) is judged by fnmatch.
TEST_F(ExcludeControllerTest, PartialEntriesMatchExactlyWhatFnmatchMatches)
{
    const QStringList entries{"*.tmp", "a?c",   "a_b", "x|y", "off",  "b*a",
                              "a\\c",  "[ab]x", "Äx",  "k",   "i.log"};
    QVariantMap table;
    for (const QString &entry : entries)
        table.insert(entry, true);
    const auto c = load({{"Partial File Exclusion", table}, {"enableExcludeHiddenFilesKey", false}});
    const QStringList paths{"/u/A.TMP.old", "/x/abbbc/y", "/x/ba",     "/x/ab",    "/x/b/a",
                            "/x/a\\c",      "/x/a\\\\c",  "/x/AX",     "/x/bx",    "/x/cx",
                            "/x/äx",        "/x/ÄX",      "/x/\u212A", "/x/İ.log", "/x/I.LOG",
                            "/x/plain.txt", "/x/OFFset",  "/x/a_b",    "/x/aXb",   "/x/x|y"};
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char *locale : {"", "C.UTF-8", "tr_TR.UTF-8", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue; // not installed here
        SCOPED_TRACE(std::setlocale(LC_ALL, nullptr));
        for (const QString &path : paths) {
            bool expected = false;
            for (const QString &entry : entries) {
                const QByteArray pattern =
                    QuarvelOperationFileExcludeController::matchPatternForPartialEntry(entry).toUtf8();
                expected =
                    expected || fnmatch(pattern.constData(), path.toUtf8().constData(), FNM_CASEFOLD) == 0;
            }
            EXPECT_EQ(c.shouldExcludeUserFile(path), expected) << path.toStdString();
        }
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST_F(ExcludeControllerTest, UserFullExclusionsCoverFoldersButNotNamesThatShareAPrefix)
{
    mkdir(home + "/Movies");
    touch(home + "/a.txt");
    const QString unmounted = volumes + "/Disk";
    const auto c = load({{"User specified Exclusion", QVariantMap{{home + "/Movies", true},
                                                                  {home + "/a.txt", true},
                                                                  {unmounted, true},
                                                                  {home + "/Music", false}}}});
    expectCases(c, {
                       {home + "/Movies", true},
                       {home + "/Movies/a.mov", true},
                       {home + "/Movies/deep/b.mov", true},
                       {home + "/MoviesOld/a.mov", false},
                       {home + "/a.txt", true},
                       {home + "/a.txt2", false},
                       {home + "/b.txt", false},
                       {unmounted, true},
                       {unmounted + "/a", false},
                       {home + "/Music/x", false}, // stored unselected
                   });
}

TEST_F(ExcludeControllerTest, DefaultEntriesArePlainPrefixesThatNeverReachOtherVolumes)
{
    const QVariantMap defaults{{"/var", true}, {volumes + "/Disk", true}, {volumes, true}, {"/opt", false}};
    const auto operation = load({{"Default Exclusion", defaults}});
    expectCases(operation, {
                               {"/var/log/x", true},
                               {"/variable", true},
                               {volumes + "/Disk/a", false},
                               {volumes + "/Disk", false},
                               {volumes, true},
                               {volumes + "/", true},
                               {"/opt/x", false},
                           });

    // Without the volumes root's own entry only the enumeration's copy leaves the root out.
    const QVariantMap varOnly{{"/var", true}};
    EXPECT_FALSE(load({{"Default Exclusion", varOnly}}).isPathExcluded(volumes));
    const auto enumeration = load({{"Default Exclusion", varOnly}}, Flavour::Enumeration);
    EXPECT_TRUE(enumeration.isPathExcluded(volumes));
    EXPECT_TRUE(enumeration.isPathExcluded(volumes + "/"));
    EXPECT_FALSE(enumeration.isPathExcluded(volumes + "/Disk/a"));
    EXPECT_FALSE(load({{"Default Exclusion", QVariantMap{{"/var", false}}}}, Flavour::Enumeration)
                     .isPathExcluded(volumes));
}

// The defaults hold system folders such as "/home" and "/tmp"; a profile whose home lies below
// one keeps its own files, while the rest of that folder stays excluded.
TEST_F(ExcludeControllerTest, DefaultEntriesAboveTheHomeLeaveTheHomeAlone)
{
    const QString homes = QFileInfo(home).path();
    for (const Flavour flavour : {Flavour::Operation, Flavour::Enumeration}) {
        const auto c = load({{"Default Exclusion", yes({homes})}}, flavour);
        expectCases(c, {
                           {home, false},
                           {home + "/Documents/a.txt", false},
                           {homes + "/someone-else/a.txt", true},
                           {home + "-twin/a.txt", true},
                       });
    }
}

TEST_F(ExcludeControllerTest, RootStarExcludesEverything)
{
    struct Case {
        const char *name;
        QVariantMap entry;
        bool rootStar;
    };
    const std::vector<Case> cases = {
        {"partial star", {{"Partial File Exclusion", yes({"*"})}}, true},
        {"partial star-dot-star", {{"Partial File Exclusion", yes({"*.*"})}}, true},
        {"user root", {{"User specified Exclusion", yes({"/"})}}, true},
        {"user star", {{"User specified Exclusion", yes({"*"})}}, true},
        {"profile default root", {{"User Profile Default Exclusion", yes({"/"})}}, true},
        {"user star-dot-star is not searched", {{"User specified Exclusion", yes({"*.*"})}}, false},
        {"unselected partial star", {{"Partial File Exclusion", QVariantMap{{"*", false}}}}, false},
    };
    for (const Case &k : cases) {
        const auto c = load(k.entry);
        EXPECT_EQ(c.isRootStarInExcludeList(), k.rootStar) << k.name;
        EXPECT_EQ(c.isPathExcluded(volumes + "/Disk/file"), k.rootStar) << k.name;
        EXPECT_EQ(c.getBackupSetAfterFiltration({"/srv/data", home + "/Documents"}).isEmpty(), k.rootStar)
            << k.name;
    }
}

TEST_F(ExcludeControllerTest, NothingToExcludeKeepsEvenLinksAndHiddenItems)
{
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(home + "/link").constData()), 0);
    const auto c =
        load({{"Partial File Exclusion", QVariantMap{{".previous", false}, {"Cloud-Drive", false}}}});
    EXPECT_TRUE(c.allExcludeCount());
    expectCases(c, {{home + "/link", false}, {home + "/.hidden", false}, {home + "/a\rb", false}});
    EXPECT_EQ(c.getBackupSetAfterFiltration({"/a", "/a", home + "/.hidden"}),
              QStringList({"/a", "/a", home + "/.hidden"}));

    // A built-in profile default the user had listed counts as a profile default, not as one of
    // the user's exclusions, so there is still nothing to exclude.
    const auto moved =
        load({{"User specified Exclusion", yes({home + "/.cache"})},
              {"Partial File Exclusion", QVariantMap{{".previous", false}, {"Cloud-Drive", false}}}});
    EXPECT_TRUE(moved.allExcludeCount());
    // A default table, even with nothing selected, is something to exclude.
    EXPECT_FALSE(load({{"Default Exclusion", QVariantMap{{"/var", false}}},
                       {"Partial File Exclusion", QVariantMap{{".previous", false}, {"Cloud-Drive", false}}}})
                     .allExcludeCount());
}

TEST_F(ExcludeControllerTest, LinksAndSocketsAreLeftOutOutsideTimeMachineFolders)
{
    mkdir(home + "/Backups.backupdb");
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(home + "/dangling").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(home).constData(),
                        QFile::encodeName(home + "/Backups.backupdb/l").constData()),
              0);
    touch(home + "/plain");

    const QString socketPath = home + "/s.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray encodedSocket = QFile::encodeName(socketPath);
    ASSERT_LT(size_t(encodedSocket.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, encodedSocket.constData(), size_t(encodedSocket.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    const auto c = load({});
    expectCases(c, {
                       {home + "/dangling", true},
                       {home + "/Backups.backupdb/l", false},
                       {socketPath, true},
                       {home + "/plain", false},
                       {home + "/missing", false}, // cannot be examined: an ordinary item
                       {home + "/plain\r", false},
                       {home + "/Backups.backupdb/l\r", false},
                   });
    ::close(fd);
}

TEST_F(ExcludeControllerTest, NameRulesForSingleChangedFiles)
{
    struct Case {
        QString path;
        bool hiddenOff;
        bool hiddenOn;
    };
    const std::vector<Case> cases = {
        {"/d/.DS_Store", true, true},
        {"/d/.~lock.odt#", true, true},
        {"/d/.profile", false, true},
        {"/d/x/..namedfork/rsrc", true, false},
        {"/d/doc.sb-123-abc", true, true},
        {"/d/Icon\r", true, true},
        {"/d/.Spotlight", true, true},
        {"/d/Spotlight", true, true},
        {"/d/report.txt", false, false},
        {"/d/.dir/report.txt", false, false}, // only the last component counts here
    };
    const auto off = load({{"enableExcludeHiddenFilesKey", false}});
    const auto on = load({{"enableExcludeHiddenFilesKey", true}});
    for (const Case &k : cases) {
        EXPECT_EQ(off.shouldExcludeFile(k.path), k.hiddenOff) << "off " << k.path.toStdString();
        EXPECT_EQ(on.shouldExcludeFile(k.path), k.hiddenOn) << "on " << k.path.toStdString();
    }
    EXPECT_FALSE(QuarvelOperationFileExcludeController::isAlias(home));
    EXPECT_FALSE(on.fileIsInvisible(home));
}

TEST_F(ExcludeControllerTest, StoredProfileDefaultsReplaceTheBuiltInOnes)
{
    mkdir(home + "/.cache");
    mkdir(home + "/Scratch");
    const auto c = load(
        {{"enableExcludeHiddenFilesKey", false},
         {"User Profile Default Exclusion", QVariantMap{{home + "/Scratch", true}, {"/var/log", false}}}});
    expectCases(c, {{home + "/.cache/a", false}, {home + "/Scratch/a", true}, {"/var/log/x", false}});
}

TEST_F(ExcludeControllerTest, EnumerationProfileDefaultsCountOnlyInsideTheirFolder)
{
    mkdir(home + "/.cache");
    const QVariantMap entry{{"enableExcludeHiddenFilesKey", false}};
    const auto operation = load(entry);
    const auto enumeration = load(entry, Flavour::Enumeration);
    EXPECT_TRUE(operation.isPathExcluded(home + "/.cache"));
    EXPECT_FALSE(enumeration.isPathExcluded(home + "/.cache"));
    EXPECT_TRUE(enumeration.isPathExcluded(home + "/.cache/a/b"));
    EXPECT_FALSE(enumeration.isPathExcluded(home + "/.cacheX/a"));
    EXPECT_FALSE(enumeration.isPathExcluded(home + "/Documents/a"));
}

TEST_F(ExcludeControllerTest, ReloadReplacesEveryTable)
{
    auto c = load({{"User specified Exclusion", yes({"/srv/a"})}});
    EXPECT_TRUE(c.isPathExcluded("/srv/a"));
    QVariantMap file{{kUser, QVariantMap{{"User specified Exclusion", yes({"/srv/b"})}}}};
    ASSERT_TRUE(PropertyList::write(c.settingsFilePath(), file));
    c.initializeExcludeDictionary();
    EXPECT_FALSE(c.isPathExcluded("/srv/a"));
    EXPECT_TRUE(c.isPathExcluded("/srv/b"));
}

TEST_F(ExcludeControllerTest, BrokenOrLinkedSettingsFilesCountAsEmpty)
{
    QuarvelOperationFileExcludeController c;
    c.setUserName(kUser);
    c.setProfileName(profile);
    const QString settings = c.settingsFilePath();
    mkdir(QFileInfo(settings).path());

    // A settings file elsewhere that would exclude /srv/a must not be read through a link.
    const QString elsewhere = home + "/elsewhere.plist";
    ASSERT_TRUE(PropertyList::write(
        elsewhere, QVariantMap{{kUser, QVariantMap{{"User specified Exclusion", yes({"/srv/a"})}}}}));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(settings).constData()),
              0);
    c.initializeExcludeDictionary();
    EXPECT_FALSE(c.isPathExcluded("/srv/a"));
    EXPECT_TRUE(c.isPathExcluded("/srv/my.previous"));

    QFile::remove(settings);
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<plist><dict><key>broken");
    f.close();
    c.initializeExcludeDictionary();
    EXPECT_FALSE(c.isPathExcluded("/srv/a"));
    EXPECT_TRUE(c.isPathExcluded(home + "/.hidden"));
}

TEST_F(ExcludeControllerTest, LoadingMakesTheInteractiveBackupFolderOwnerOnlyWithoutFollowingLinks)
{
    const auto c = load({});
    const QString folder = home + "/.local/share/Quarvel/" + kUser + "/InteractiveBackup";
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The account's folder replaced by a link to another place: nothing is made over there.
    const QString accountFolder = home + "/.local/share/Quarvel/" + kUser;
    const QString outside = home + "/outside";
    mkdir(outside);
    ASSERT_TRUE(QDir(accountFolder).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(accountFolder).constData()),
              0);
    auto again = c;
    again.initializeExcludeDictionary();
    EXPECT_FALSE(QFileInfo::exists(outside + "/InteractiveBackup"));
}

TEST_F(ExcludeControllerTest, FiltrationKeepsOrderAndDropsRepeats)
{
    const auto c = load({{"User specified Exclusion", yes({"/srv/x"})}});
    EXPECT_EQ(c.getBackupSetAfterFiltration({"/srv/b", "/srv/x", "/srv/a", "/srv/b", home + "/.h"}),
              QStringList({"/srv/b", "/srv/a"}));
    EXPECT_TRUE(c.shouldConsiderForBackup("/srv/b"));
    EXPECT_FALSE(c.shouldConsiderForBackup("/srv/x"));
}

// Asks the controller as the enumeration does: the entries of a folder that passed come with what
// the walk knows of them. Every such answer is held against the full check of the path alone.
class WalkJudge : public folderEnumeratorDelegateProtocol {
public:
    explicit WalkJudge(const QuarvelOperationFileExcludeController &c) : rules(c) {}
    bool wantsFileStat() const override { return true; }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        return !rules.shouldConsiderForBackup(path);
    }
    bool shouldExcludeEntryOfPassedFolder(const QString &path, bool isFolder, const struct stat *st) override
    {
        QuarvelOperationFileExcludeController::KnownEntry known;
        known.folderPassed = true;
        known.kindKnown = isFolder || st != nullptr;
        known.linkOrSocket = st != nullptr && (S_ISLNK(st->st_mode) || S_ISSOCK(st->st_mode));
        const bool out = !rules.shouldConsiderForBackup(path, known);
        askedWithKnowledge.insert(path);
        if (out != !rules.shouldConsiderForBackup(path))
            disagreed.insert(path);
        return out;
    }
    void didFoundFile(const QString &path) override { kept.insert(path); }
    void didFoundFileWithStat(const QString &path, const struct stat &) override { kept.insert(path); }

    const QuarvelOperationFileExcludeController &rules;
    QSet<QString> askedWithKnowledge;
    QSet<QString> disagreed;
    QSet<QString> kept;
};

TEST_F(ExcludeControllerTest, AWalkExcludesTheSameEntriesWhenItSaysWhatItKnows)
{
    const QString set = home + "/set";
    for (const char *folder : {"/Movies", "/docs", "/drafts", "/cache", "/Backups.backupdb", "/deep/deeper"})
        mkdir(set + folder);
    for (const char *file : {"/keep.txt", "/.hid", "/Movies/m.mov", "/docs/a.tmp", "/docs/a.tmp2",
                                "/docs/my-draft.txt", "/drafts/x.txt", "/cache/c.bin", "/deep/deeper/f.txt"})
        touch(set + file);
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(set + "/docs/ln").constData()), 0);
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(set + "/Backups.backupdb/l").constData()), 0);
    const QVariantMap entry{
        {"User specified Exclusion",
         // A key inside a folder, a folder, and a key below a file.
         yes({set + "/Movies", set + "/docs/a.tmp", set + "/keep.txt/gone"})},
        {"Partial File Exclusion", yes({"draft"})},
        {"User Profile Default Exclusion", yes({set + "/cache"})}};

    const QSet<QString> keptFiles{set + "/keep.txt", set + "/docs/a.tmp2", set + "/Backups.backupdb/l",
                                  set + "/deep/deeper/f.txt"};
    for (const Flavour flavour : {Flavour::Operation, Flavour::Enumeration}) {
        SCOPED_TRACE(int(flavour));
        const auto c = load(entry, flavour);
        WalkJudge judge(c);
        FolderEnumerator walker;
        walker.setDelegate(&judge);
        walker.setSleepForFileEnum(0);
        walker.setSleepForFolderEnum(0);
        walker.setSleepForCatalogueEnum(0);
        walker.shouldEnumerateFolder(true);
        walker.getFolderSizeForDedup({set});

        EXPECT_EQ(judge.kept, keptFiles);
        EXPECT_TRUE(judge.disagreed.isEmpty()) << judge.disagreed.values().join(' ').toStdString();
        // Entries of the walked set and of folders below it came with what the walk knew.
        for (const QString &asked : {set + "/docs/a.tmp", set + "/docs/ln", set + "/drafts", set + "/.hid"})
            EXPECT_TRUE(judge.askedWithKnowledge.contains(asked)) << asked.toStdString();
        if (flavour == Flavour::Enumeration) {
            EXPECT_TRUE(judge.askedWithKnowledge.contains(set + "/cache/c.bin"));
        }
    }
}

} // namespace
