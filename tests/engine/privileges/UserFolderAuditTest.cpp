// An audit of the file calls the root engine makes on the roads that reach into users' folders
// (session logs, the restore hand-over, a profile's database, the console's restore settings, a
// drive of the user's outside the home, a real backup, restore and stopped restore through the
// engine's operation path over the link, a scheduled backup, and a backup and restore on the older
// job path):
// the roads run for ordinary users in a child of this test traced with strace, and no call
// that creates, opens, changes or removes a file below either user's home or drive may run with the
// file-system uid 0, unless it is fd-relative from a folder opened with no link on the way (the
// one class's other form). Lookups (stat, access, readlink) are not judged.
#include "tests/support/LinkTestClient.h"
#include "tests/support/NoPauses.h"
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"

#include "engine/database/DatabaseFiles.h"
#include "common/database/QBDatabaseQueue.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyDbPaths.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/PropertyList.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr char kRoadVariable[] = "ZP_AUDITED_ROAD_FOLDER";
constexpr char kBegin[] = "/zp-audited-road-begins";
constexpr char kEnd[] = "/zp-audited-road-ends";
// Where the traced child names the home of the profile its operations ran for, on the newer and
// on the older job path.
constexpr char kOperationHome[] = "/operation-home";
constexpr char kOlderPathHome[] = "/older-path-home";

class Session : public ConsoleCommandTarget {
public:
    QString userName() const override { return QStringLiteral("consoleuser"); }
    QString profileName() const override { return profile; }
    void sendStringThroughWebSocket(const QString &) override {}
    void enableRemoteManage(bool) override {}
    QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
    QString serverPort() const override { return QStringLiteral("4443"); }
    QString serverTime() const override { return QStringLiteral("TOKEN"); }
    QString macID() const override { return QStringLiteral("MID1"); }
    QString machineName() const override { return QStringLiteral("Desk"); }
    qint64 connectedBrowsersCount() const override { return 0; }
    QSet<QString> groupNames() const override { return {}; }
    void setGroupNames(const QSet<QString> &) override {}
    void pushDataToDBForChannelType(const QString &) override {}
    QString profile;
};

class Engine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &, int, const QString &, const QString &, bool) override {}
    bool isNetworkReachable() const override { return true; }
    void stopAllOperationOnMachineDelete(const QString &, const QString &, const QVariantMap &) override {}
    void stopAllOperationOnMachineAdopt(const QString &, const QString &) override {}
    void stopBackupAndRestartEnumerationAndBackup(const QVariantMap &) override {}
    void stopBackgroundSizeCalculator(bool) override {}
    void onlineSetChangedForDedup(const QString &, const QString &) override {}
};

// The test's own writes in the user's home while the road runs are made as the user would make
// them, so they are not taken for the engine's.
bool writeAsUser(const TestUser &user, const QString &path, const QByteArray &bytes)
{
    const std::optional<ChildUser> who = UserFileIdentity::userOfProfile(user.name);
    return who && UserFileIdentity::run(*who, [&] { return TestUsers::writeOwnedFile(user, path, bytes, 0644); });
}

QString homeIn(const QString &folder, const TestUser &user)
{
    return folder + QStringLiteral("/homes/") + user.name;
}

// The user's drive, mounted outside the home as under /media/<user>.
QString driveIn(const QString &folder, const TestUser &user)
{
    return folder + QStringLiteral("/media/") + user.name + QStringLiteral("/Drive");
}

// The roads for one user, as the engine takes them for that user's profile.
void runRoads(const TestUser &user, const QString &home, const QString &drive)
{
    // A local backup's index of the drive, and a folder and file an operation makes on it.
    LegacyDbPaths::update(drive + QStringLiteral("/Backup"), QStringLiteral("srv"),
                          QStringLiteral("1234DEVICE5678"), QStringLiteral("acct"), user.name, {});
    QuarvelOperationFileAccess::makeFolder(drive + QStringLiteral("/LDBNEW/srv"), user.name);
    QuarvelOperationFileAccess::replaceFile(drive + QStringLiteral("/LDBNEW/srv/wifiZpt"), "x", user.name);

    const QString logs = home + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/Backup");
    QuarvelOperationFileAccess::makeFolder(logs, user.name);
    QuarvelOperationFileAccess::replaceFile(logs + QStringLiteral("/Session.xml"), "<log/>", user.name);
    (void)QuarvelOperationFileAccess::appendBytes(logs + QStringLiteral("/Session.log"), "line\n", user.name);

    const QString databases = home + QStringLiteral("/.local/share/Quarvel/Databases");
    const QString database = databases + QStringLiteral("/account.zp");
    const auto trace = [](const QString &) {};
    if (DatabaseFiles::prepareFolder(databases, home, user.name, trace) &&
        DatabaseFiles::prepareFile(database, home, user.name, trace)) {
        if (const auto queue = DatabaseFiles::openQueue(database, home, user.name)) {
            queue->inDatabase([](QBDatabase *db) {
                if (db)
                    db->executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS t (v TEXT)"));
            });
            queue->inTransaction([](QBDatabase *db, bool *) {
                if (db)
                    db->executeUpdate(QStringLiteral("INSERT INTO t VALUES ('row')"));
            });
        }
    }

    Session session;
    session.profile = user.name;
    ChannelReadWriteOperation dispatch(session);
    const auto send = [&](const QString &type, const QVariantMap &content) {
        dispatch.handle({{QStringLiteral("bid"), QStringLiteral("B1")},
                         {QStringLiteral("channeltype"), type},
                         {QStringLiteral("content"), content}});
    };
    const QString target = home + QStringLiteral("/Restores");
    send(QStringLiteral("setpath"), {{QStringLiteral("path"), target}});
    send(QStringLiteral("getpath"), {});
    send(QStringLiteral("restore"),
         {{QStringLiteral("path"), target}, {QStringLiteral("content"), QStringLiteral("/docs/a.txt:3:\r\n/docs/b/")}});

    QuarvelOperationFileAccess::giveTreeToOwner(home + QStringLiteral("/Restores"), {user.uid, user.gid});
}

// One file call of the trace: the thread, the call, the paths it names (resolved through the
// descriptors strace shows), and the thread's file-system uid at the time.
struct Finding {
    QString line;
    uid_t fsuid;
};

class TraceReader {
public:
    explicit TraceReader(QStringList homes) : mHomes(std::move(homes)) {}

    QList<Finding> rootCallsBelowHomes(const QString &trace)
    {
        QList<Finding> found;
        bool inRoad = false;
        // A call strace shows in two parts (its arguments, then "<unfinished ...>"; later its
        // answer after "<... call resumed>") is put back together and judged as one, in the road
        // when either part was.
        struct Started {
            QString line;
            bool inRoad = false;
        };
        QHash<qint64, Started> started;
        const auto judge = [&](const QString &line, bool road) {
            const auto head = kHead.match(line);
            if (!head.hasMatch())
                return;
            const qint64 tid = head.captured(1).toLongLong();
            const QString call = head.captured(2);
            const QString rest = line.mid(head.capturedEnd(0));
            followIdentity(tid, call, rest, line);
            if (!road || !kJudged.contains(call) || fsuidOf(tid) != 0 || viaCheckedFolder(call, rest))
                return;
            for (const QString &path : pathsOf(rest)) {
                if (isBelowAHome(path)) {
                    found.append({line, 0});
                    break;
                }
            }
        };
        for (const QString &line : trace.split(QLatin1Char('\n'))) {
            const auto tidMatch = kThread.match(line);
            if (!tidMatch.hasMatch())
                continue;
            const qint64 tid = tidMatch.captured(1).toLongLong();
            if (line.contains(QLatin1String(kBegin)))
                inRoad = true;
            const auto resumed = kResumed.match(line);
            QString whole = line;
            bool road = inRoad;
            if (resumed.hasMatch()) {
                // The answer of a call whose start was never seen is judged as it stands.
                if (const auto first = started.find(tid); first != started.end()) {
                    whole = first->line + line.mid(resumed.capturedEnd(0));
                    road = road || first->inRoad;
                    started.erase(first);
                }
            } else {
                // A thread's unanswered call stays judged when the thread goes on without it.
                if (const auto first = started.find(tid); first != started.end()) {
                    judge(first->line, first->inRoad);
                    started.erase(first);
                }
                if (line.endsWith(QLatin1String(kUnfinished))) {
                    started.insert(tid, {line.chopped(int(qstrlen(kUnfinished))), inRoad});
                    if (line.contains(QLatin1String(kEnd)))
                        inRoad = false;
                    continue;
                }
            }
            if (whole.contains(QLatin1String(kEnd)))
                inRoad = false;
            judge(whole, road);
        }
        // Calls still unanswered when the trace ends.
        for (const Started &first : std::as_const(started))
            judge(first.line, first.inRoad);
        return found;
    }

private:
    uid_t fsuidOf(qint64 tid) const { return mFsuid.value(tid, 0); }

    // Threads and children take their creator's identity; setfsuid and the set*uid calls change it.
    void followIdentity(qint64 tid, const QString &call, const QString &rest, const QString &line)
    {
        // A new thread may write lines (even take an identity) before its maker's answer shows.
        if (const auto made = kMade.match(line); made.hasMatch() && !mFsuid.contains(made.captured(1).toLongLong()))
            mFsuid.insert(made.captured(1).toLongLong(), fsuidOf(tid));
        if (call == QLatin1String("setfsuid")) {
            const qlonglong value = rest.section(QLatin1Char(')'), 0, 0).toLongLong();
            if (value >= 0 && value < 4294967295LL)
                mFsuid.insert(tid, uid_t(value));
        } else if (call == QLatin1String("setresuid") || call == QLatin1String("setuid") ||
                   call == QLatin1String("setreuid")) {
            const QStringList values = rest.section(QLatin1Char(')'), 0, 0).split(QLatin1Char(','));
            const QString effective = (call == QLatin1String("setuid") ? values.value(0) : values.value(1)).trimmed();
            if (line.trimmed().endsWith(QLatin1String("= 0")) && effective != QLatin1String("-1"))
                mFsuid.insert(tid, uid_t(effective.toLongLong()));
        }
    }

    // The other way of the one class: a folder opened with no link on the way (openat2's
    // RESOLVE_NO_SYMLINKS), and calls relative to it (or to what was opened from it without
    // following a link).
    bool viaCheckedFolder(const QString &call, const QString &rest)
    {
        const auto opened = kOpened.match(rest);
        if (call == QLatin1String("openat2") && rest.contains(QLatin1String("RESOLVE_NO_SYMLINKS"))) {
            if (opened.hasMatch())
                mChecked.insert(opened.captured(1));
            return true;
        }
        // A home folder itself, opened to read and walk from: its name lies in folders of root's,
        // so no user can put a link in its place.
        if (isHomeFolderOpened(call, rest, opened)) {
            mChecked.insert(opened.captured(1));
            return true;
        }
        const auto first = kArgument.match(rest);
        if (!first.hasMatch() || first.captured(1).isEmpty() || !mChecked.contains(first.captured(1)))
            return false;
        if (call == QLatin1String("openat") || call == QLatin1String("openat2")) {
            if (!rest.contains(QLatin1String("O_NOFOLLOW")))
                return false;
            if (opened.hasMatch())
                mChecked.insert(opened.captured(1));
        }
        return true;
    }

    // Absolute names in the call's arguments, a name relative to a descriptor joined to the
    // descriptor's path.
    static QStringList pathsOf(const QString &arguments)
    {
        QStringList paths;
        auto it = kArgument.globalMatch(arguments);
        QString lastFolder;
        while (it.hasNext()) {
            const auto m = it.next();
            if (!m.captured(1).isEmpty()) {
                lastFolder = m.captured(1);
                paths.append(lastFolder);
            } else {
                const QString name = m.captured(2);
                if (name.startsWith(QLatin1Char('/')))
                    paths.append(name);
                else if (!lastFolder.isEmpty())
                    paths.append(lastFolder + QLatin1Char('/') + name);
            }
        }
        return paths;
    }

    bool isHomeFolderOpened(const QString &call, const QString &rest, const QRegularExpressionMatch &opened) const
    {
        if ((call != QLatin1String("openat") && call != QLatin1String("open")) || !opened.hasMatch() ||
            !rest.contains(QLatin1String("O_DIRECTORY")) || rest.contains(QLatin1String("O_CREAT")) ||
            rest.contains(QLatin1String("O_WRONLY")) || rest.contains(QLatin1String("O_RDWR")))
            return false;
        const QString folder = QDir::cleanPath(opened.captured(1));
        return mHomes.contains(folder);
    }

    bool isBelowAHome(const QString &path) const
    {
        const QString clean = QDir::cleanPath(path);
        for (const QString &home : mHomes)
            if (clean == home || clean.startsWith(home + QLatin1Char('/')))
                return true;
        return false;
    }

    // "[pid] 1234 call(" as strace -f writes each line.
    inline static const QRegularExpression kHead{QStringLiteral(R"re(^(\d+)\s+(?:<\.\.\. )?(\w+)(?:\(| resumed>))re")};
    inline static const QRegularExpression kThread{QStringLiteral(R"re(^(\d+)\s)re")};
    // "<... call resumed>": the answer of a call shown unfinished before.
    inline static const QRegularExpression kResumed{QStringLiteral(R"re(^\d+\s+<\.\.\. \w+ resumed>)re")};
    static constexpr char kUnfinished[] = " <unfinished ...>";
    // A thread or child made: the new id is what clone/fork answer.
    inline static const QRegularExpression kMade{QStringLiteral(R"re((?:clone3?|v?fork)(?:\(| resumed>).*= (\d+)$)re")};
    // A descriptor with its path ("5</a/b>") or a quoted name.
    inline static const QRegularExpression kArgument{QStringLiteral(R"re((?:\d+|AT_FDCWD)<([^>]*)>|"((?:[^"\\]|\\.)*)")re")};
    // The descriptor a call answered, with its path.
    inline static const QRegularExpression kOpened{QStringLiteral(R"re(= \d+<([^>]*)>\s*$)re")};
    inline static const QSet<QString> kJudged{
        QStringLiteral("open"),       QStringLiteral("openat"),     QStringLiteral("openat2"),
        QStringLiteral("creat"),      QStringLiteral("mkdir"),      QStringLiteral("mkdirat"),
        QStringLiteral("unlink"),     QStringLiteral("unlinkat"),   QStringLiteral("rmdir"),
        QStringLiteral("rename"),     QStringLiteral("renameat"),   QStringLiteral("renameat2"),
        QStringLiteral("chown"),      QStringLiteral("lchown"),     QStringLiteral("fchown"),
        QStringLiteral("fchownat"),   QStringLiteral("chmod"),      QStringLiteral("fchmod"),
        QStringLiteral("fchmodat"),   QStringLiteral("symlink"),    QStringLiteral("symlinkat"),
        QStringLiteral("link"),       QStringLiteral("linkat"),     QStringLiteral("truncate"),
        QStringLiteral("setxattr"),   QStringLiteral("lsetxattr"),  QStringLiteral("fsetxattr"),
        QStringLiteral("removexattr"), QStringLiteral("lremovexattr"), QStringLiteral("utimensat"),
        QStringLiteral("utimes"),     QStringLiteral("utime"),      QStringLiteral("futimesat"),
        QStringLiteral("mknod"),      QStringLiteral("mknodat"),
    };

    QStringList mHomes;
    QHash<qint64, uid_t> mFsuid;
    QSet<QString> mChecked;
};

} // namespace

// How the reader takes strace's lines: a call shown in two parts is judged once, whole, with the
// identity and the checked folders it really had.
TEST(UserFolderAudit, TraceReaderJudgesSplitCallsWhole)
{
    const QString begin = QStringLiteral("1 access(\"%1\", F_OK) = -1 ENOENT\n").arg(QLatin1String(kBegin));
    const QString end = QStringLiteral("1 access(\"%1\", F_OK) = -1 ENOENT\n").arg(QLatin1String(kEnd));
    struct Case {
        const char *what;
        QString lines;
        int found;
    };
    const QList<Case> cases{
        {"a root write split by another thread's line is one finding",
         begin + "10 openat(AT_FDCWD</w>, \"/h/a/x\", O_WRONLY|O_CREAT, 0600 <unfinished ...>\n"
                 "11 getpid() = 11\n"
                 "10 <... openat resumed>) = 5</h/a/x>\n" + end,
         1},
        {"a split open of the home itself is a checked folder for what follows",
         begin + "10 openat(AT_FDCWD</w>, \"/h/a\", O_RDONLY|O_CLOEXEC|O_DIRECTORY <unfinished ...>\n"
                 "10 <... openat resumed>) = 5</h/a>\n"
                 "10 openat(5</h/a>, \"f\", O_RDONLY|O_NOFOLLOW|O_CLOEXEC) = 6</h/a/f>\n" + end,
         0},
        {"a split setfsuid gives the thread the user's identity",
         begin + "10 setfsuid(1001 <unfinished ...>\n"
                 "10 <... setfsuid resumed>) = 0\n"
                 "10 openat(AT_FDCWD</w>, \"/h/a/x\", O_WRONLY|O_CREAT, 0600) = 5</h/a/x>\n" + end,
         0},
        {"a split setfsuid back to root makes the next write root's",
         begin + "10 setfsuid(1001) = 0\n"
                 "10 setfsuid(0 <unfinished ...>\n"
                 "10 <... setfsuid resumed>) = 1001\n"
                 "10 unlink(\"/h/a/x\") = 0\n" + end,
         1},
        {"a call never answered is judged from its arguments",
         begin + "10 unlink(\"/h/a/x\" <unfinished ...>\n"
                 "10 +++ exited with 0 +++\n" + end,
         1},
        {"a call started in the road and answered after its end is judged",
         begin + "10 renameat2(AT_FDCWD</w>, \"/h/a/.t\", AT_FDCWD</w>, \"/h/a/t\", 0 <unfinished ...>\n" + end +
             "10 <... renameat2 resumed>) = 0\n",
         1},
    };
    for (const Case &c : cases) {
        TraceReader reader({QStringLiteral("/h/a")});
        const QList<Finding> found = reader.rootCallsBelowHomes(c.lines);
        EXPECT_EQ(found.size(), c.found) << c.what;
        if (c.found == 1 && found.size() == 1) {
            EXPECT_TRUE(found.first().line.contains(QLatin1Char('"')))
                << c.what << ": judged without its arguments: " << qPrintable(found.first().line);
        }
    }
}

// The roads themselves, run only as the traced child of the audit below.
TEST(UserFolderAudit, TracedRoads)
{
    const QString folder = qEnvironmentVariable(kRoadVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by UserFolderAudit/NoRootFileCall.BelowAUsersHome under strace";
    QString why;
    std::optional<TestUser> a;
    std::optional<TestUser> b;
    ASSERT_TRUE(TestUsers::both(&a, &b, &why)) << qPrintable(why);
    TestBundle bundle(MainBundle::Application::Engine,
                      QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), folder + QStringLiteral("/homes/%@")}});
    auto engine = std::make_shared<Engine>();
    RemoteEngineServices::install(engine);
    for (const TestUser &user : {*a, *b}) {
        ASSERT_TRUE(TestUsers::makeOwnedFolder(user, homeIn(folder, user)));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(user, homeIn(folder, user) + QStringLiteral("/Restores")));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(user, QFileInfo(driveIn(folder, user)).path()));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(user, driveIn(folder, user)));
    }
    ::access(kBegin, F_OK);
    for (const TestUser &user : {*a, *b})
        runRoads(user, homeIn(folder, user), driveIn(folder, user));
    ::access(kEnd, F_OK);
    RemoteEngineServices::install(nullptr);
}

// A backup, a restore, a restore stopped while it runs and a scheduled backup, for an ordinary
// user's profile through the real engine over the link and the stand-ins; run only as the traced
// child of the audit below.
TEST(UserFolderAudit, TracedOperations)
{
    const QString folder = qEnvironmentVariable(kRoadVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by UserFolderAudit/NoRootFileCall.BelowAUsersHome under strace";
    QString why;
    const std::optional<TestUser> a = TestUsers::first(&why);
    ASSERT_TRUE(a) << qPrintable(why);
    OperationWorld w{true};
    ASSERT_TRUE(w.serviceStarted);
    w.profile = a->name;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, w.home()));
    TestUsers::allowTraversal(w.home());
    w.writeSignIn();
    ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
    w.writeSettings({});
    const QString documents = w.home() + QStringLiteral("/Documents");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(TestUsers::writeOwnedFile(*a, documents + QStringLiteral("/file%1.txt").arg(i),
                                              QByteArray(4096, char('a' + i % 26)), 0644));
    w.writeBackupSet({documents});
    const QString restoreSet = w.profilePath(QStringLiteral("RestoreSetSizePath"));
    const QByteArray set = PropertyList::toData(QVariantList{QVariantMap{
        {QStringLiteral("FileName"), QLatin1Char('/') + w.computer + documents},
        {QStringLiteral("FileType"), QStringLiteral("Folder")}}});
    const QString restored = w.home() + QStringLiteral("/restored");
    const QString stopped = w.home() + QStringLiteral("/stopped");
    // Everything of A's home is A's, as the applications leave it.
    ASSERT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(w.home(), {a->uid, a->gid}));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, restored));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, stopped));

    ZazivurAvevezController controller;
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    ASSERT_NE(controller.listeningPort(), 0);
    LinkTestClient link;
    ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
    link.send(QStringLiteral("PingMessage"), {{QStringLiteral("profileName"), w.profile}, {QStringLiteral("quarvelUserName"), w.user}});
    ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    {
        QFile named(folder + QLatin1String(kOperationHome));
        ASSERT_TRUE(named.open(QIODevice::WriteOnly));
        named.write(QFile::encodeName(w.home()));
    }

    // The first backup and restore without the installation's pauses, which only make them wait;
    // the restore that is stopped keeps them, so that it is still running when the stop comes.
    const QString pacing = w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath"));
    ASSERT_TRUE(zptest::writeNoPauses(pacing));
    ::access(kBegin, F_OK);
    EXPECT_FALSE(runOperationOverLink(link, w.details(0, 0), w.user, 0, w.profile).isEmpty());
    ASSERT_TRUE(writeAsUser(*a, restoreSet, set));
    EXPECT_FALSE(runOperationOverLink(link, w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), restored}}), w.user, 2,
                                      w.profile)
                     .isEmpty());
    // The same restore again, told to stop once it runs.
    ASSERT_TRUE(QFile::remove(pacing));
    ASSERT_TRUE(writeAsUser(*a, restoreSet, set));
    link.clear();
    link.send(QStringLiteral("clientCoreOperation"), w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), stopped}}));
    auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    EXPECT_TRUE(spinUntil([&] { return coordinator->doesOperationExistForUser(w.user, 2, w.profile); }));
    QVariantMap stop = w.details(2, 2, 0, {{QStringLiteral("cancelType"), 6}});
    stop.insert(QStringLiteral("actionType"), 3);
    link.send(QStringLiteral("clientCoreOperation"), stop);
    EXPECT_TRUE(spinUntil([&] { return !link.progress(6).isEmpty(); }, 240000));
    EXPECT_TRUE(spinUntil([&] { return !coordinator->doesOperationExistForUser(w.user, 2, w.profile); }));
    // A backup as the engine's scheduler starts one for the profile.
    link.clear();
    startScheduleOperationWithDetails(controller, w.details(0, 0, 1));
    EXPECT_TRUE(spinUntil([&] { return !link.progress(6).isEmpty(); }, 240000));
    EXPECT_TRUE(spinUntil([&] { return !coordinator->doesOperationExistForUser(w.user, 0, w.profile); }));
    ::access(kEnd, F_OK);
}

// A backup and a restore of an ordinary user's folder on the older job path ("BackupRestore" from
// the windowed application's link) through the real engine and the stand-ins; run only as the
// traced child of the audit below.
TEST(UserFolderAudit, TracedOlderPath)
{
    const QString folder = qEnvironmentVariable(kRoadVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by UserFolderAudit/NoRootFileCall.BelowAUsersHome under strace";
    QString why;
    const std::optional<TestUser> a = TestUsers::first(&why);
    ASSERT_TRUE(a) << qPrintable(why);
    OperationWorld w{true};
    ASSERT_TRUE(w.serviceStarted);
    w.profile = a->name;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, w.home()));
    TestUsers::allowTraversal(w.home());
    // The folders above the home may be listed, as "/home" may: the older path leaves out of a
    // backup what lies below a folder its user cannot list.
    for (QString above = QFileInfo(w.home()).path(); above.startsWith(w.root()); above = QFileInfo(above).path()) {
        struct stat st {};
        if (::stat(QFile::encodeName(above).constData(), &st) == 0)
            ::chmod(QFile::encodeName(above).constData(), (st.st_mode & 07777) | 0055);
    }
    w.writeSignIn();
    ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
    w.writeSettings({});
    // The account's files are encrypted with the service's default key.
    QVariantMap signIn = PropertyList::readDictionary(w.profilePath(QStringLiteral("LoginDetailsFilePath")));
    signIn.insert(QStringLiteral("EncType"), QStringLiteral("DEFAULT"));
    ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("LoginDetailsFilePath")), signIn));
    const QString documents = w.home() + QStringLiteral("/Documents");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(TestUsers::writeOwnedFile(*a, documents + QStringLiteral("/file%1.txt").arg(i),
                                              QByteArray(2048, char('a' + i % 26)), 0644));
    w.writeBackupSet({documents});
    const QString restored = w.home() + QStringLiteral("/restored");
    ASSERT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(w.home(), {a->uid, a->gid}));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, restored));

    ZazivurAvevezController controller;
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    ASSERT_NE(controller.listeningPort(), 0);
    LinkTestClient link;
    ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
    link.send(QStringLiteral("PingMessage"), {{QStringLiteral("profileName"), w.profile}, {QStringLiteral("quarvelUserName"), w.user}});
    ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    {
        QFile named(folder + QLatin1String(kOlderPathHome));
        ASSERT_TRUE(named.open(QIODevice::WriteOnly));
        named.write(QFile::encodeName(w.home()));
    }
    // A job's end state: "SizeCalculated" and "BandwidthChanged" come between.
    const auto ended = [&](const QString &operation) {
        QString state;
        for (const QVariantMap &m : link.messages())
            if (m.value(QStringLiteral("type")) == QLatin1String("Progress") &&
                m.value(QStringLiteral("operation")) == operation && m.value(QStringLiteral("State")) != QLatin1String("InProgress"))
                state = m.value(QStringLiteral("State")).toString();
        return QStringList{QStringLiteral("Success"), QStringLiteral("FailWithError"), QStringLiteral("Cancel"),
                           QStringLiteral("FailWithOverQuota")}
            .contains(state);
    };
    const auto run = [&](const QString &jobType) {
        link.clear();
        link.send(QStringLiteral("BackupRestore"), {{QStringLiteral("State"), QStringLiteral("Start")},
                                                    {QStringLiteral("JobType"), jobType},
                                                    {QStringLiteral("UserName"), w.user},
                                                    {QStringLiteral("Profile"), w.profile}});
        return spinUntil([&] { return ended(jobType) && !UserDS::userDsObject()->doesOperation(jobType, w.user); }, 240000);
    };

    // The restore set and location, as the windowed application (the user) writes them; named
    // before the road, since naming them makes their folders.
    const QString restoreSet = w.profilePath(QStringLiteral("RestoreSetSizePath"));
    const QString restorePath = w.profilePath(QStringLiteral("UserFolder")) + QStringLiteral("/RestorePath");
    const QByteArray set = PropertyList::toData(
        QVariantList{QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + w.computer + documents},
                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}});

    ::access(kBegin, F_OK);
    EXPECT_TRUE(run(QStringLiteral("IntBackup")));
    ASSERT_TRUE(writeAsUser(*a, restoreSet, set));
    ASSERT_TRUE(writeAsUser(*a, restorePath, restored.toUtf8()));
    EXPECT_TRUE(run(QStringLiteral("IntRestore")));
    ::access(kEnd, F_OK);
    EXPECT_TRUE(QFileInfo::exists(restored + QStringLiteral("/Documents/file0.txt")))
        << "the older path's restore brought the folder back";
}

class NoRootFileCall : public testing::TestWithParam<const char *> {};

// Each traced road in a child of its own under strace: none of them makes a file call with root's
// file-system identity below a user's home.
TEST_P(NoRootFileCall, BelowAUsersHome)
{
    const QString road = QString::fromLatin1(GetParam());
    if (!qEnvironmentVariable(kRoadVariable).isEmpty())
        GTEST_SKIP() << "this is the traced child";
    QString why;
    std::optional<TestUser> a;
    std::optional<TestUser> b;
    if (!TestUsers::both(&a, &b, &why))
        GTEST_SKIP() << qPrintable(why);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/homes")));
    TestUsers::allowTraversal(folder.path() + QStringLiteral("/homes"));
    const QString log = folder.path() + QStringLiteral("/trace");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoadVariable), folder.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-s"),
                         QStringLiteral("4096"), QStringLiteral("-e"), QStringLiteral("signal=none"),
                         QStringLiteral("-o"), log, QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                         QStringLiteral("--gtest_filter=UserFolderAudit.") + road});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(-1));
    ASSERT_EQ(child.exitCode(), 0) << "the traced roads failed";

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(file.readAll());
    ASSERT_TRUE(trace.contains(QLatin1String(kBegin)) && trace.contains(QLatin1String(kEnd)));
    QStringList homes{QDir::cleanPath(homeIn(folder.path(), *a)), QDir::cleanPath(homeIn(folder.path(), *b)),
                      QFileInfo(driveIn(folder.path(), *a)).path(), QFileInfo(driveIn(folder.path(), *b)).path()};
    // The operations and the older path run in homes of their own, which they name in a file.
    const QString named = road == QLatin1String("TracedOperations") ? QLatin1String(kOperationHome)
                          : road == QLatin1String("TracedOlderPath") ? QLatin1String(kOlderPathHome)
                                                                     : QString();
    if (!named.isEmpty()) {
        QFile home(folder.path() + named);
        ASSERT_TRUE(home.open(QIODevice::ReadOnly)) << "the traced road named no home";
        homes << QDir::cleanPath(QFile::decodeName(home.readAll()));
    }
    TraceReader reader(homes);
    QStringList lines;
    for (const Finding &finding : reader.rootCallsBelowHomes(trace))
        lines.append(finding.line);
    EXPECT_TRUE(lines.isEmpty()) << lines.size() << " file calls with fsuid 0 below a user's home:\n"
                                 << qPrintable(lines.mid(0, 40).join(QLatin1Char('\n')));
}

INSTANTIATE_TEST_SUITE_P(UserFolderAudit, NoRootFileCall,
                         testing::Values("TracedRoads", "TracedOperations", "TracedOlderPath"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
