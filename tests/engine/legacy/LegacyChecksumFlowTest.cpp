// A type-1 dedup account's backup on the older path, through the transfer manager, the stand-in
// engine and service: files whose content the account already holds are linked and count as in
// sync, the others are uploaded by the engines, and the job ends once every file is accounted for.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "engine/legacy/LegacyChecksumFlow.h"
#include "engine/legacy/VornOperationManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

struct Recorder : VornBackupRestoreHandlerProtocol {
    QStringList events;
    QMap<QString, QString> modes; // file -> transfer mode of its last record
    void operationDidStart() override { events << QStringLiteral("start"); }
    void operationDidReceiveData(const QVariantMap &record) override
    {
        modes.insert(record.value(QStringLiteral("filename")).toString(),
                     record.value(QStringLiteral("tansferMode")).toString());
    }
    void operationDidFinishSuccessfully() override { events << QStringLiteral("success"); }
    void operationDidFailWithError(const QString &message) override { events << QStringLiteral("fail:") + message; }
    void operationDidCancel() override { events << QStringLiteral("cancel"); }
    void operationDidFailWithOverQuota() override { events << QStringLiteral("quota"); }
    void updateFileListForNonUploadedFiles(const QVariantMap &record, bool linkCreated) override
    {
        notUploaded.insert(record.value(QStringLiteral("FILE_PATH")).toString(), linkCreated);
    }
    bool ended() const { return events.size() > 1; }
    QMap<QString, bool> notUploaded; // file -> link created
};

// The backup-state database as the flow reads it: rows with a checksum, handed out once each.
struct FakeDatabase {
    struct Row {
        QVariantMap record;
        bool considered = false;
    };
    std::mutex lock;
    QList<Row> rows;
    QSet<QString> checksumsOut;
    int pages = 0;

    void add(const QString &path)
    {
        const QFileInfo info(path);
        rows << Row{{{"FILE_PATH", path},
                     {"CHECKSUM_VALUE", md5Of(TestFiles::read(path))},
                     {"CHECKSUM_FILELMD", info.lastModified().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"))},
                     {"FILE_SIZE", quint64(info.size())},
                     {"CHECKSUM_FILESEEKID", "fs"},
                     {"CHECKSUM_FOLDERSEEKID", "ds"},
                     {"CHECKSUM_FULLPATHSEEKID", "ps"}},
                    false};
    }
    QList<QVariantMap> take(const QStringList &checksums, bool firstOnly)
    {
        std::lock_guard guard(lock);
        QList<QVariantMap> out;
        QSet<QString> given;
        for (Row &row : rows) {
            const QString checksum = row.record.value("CHECKSUM_VALUE").toString();
            if (row.considered || !checksums.contains(checksum) || (firstOnly && given.contains(checksum)))
                continue;
            given.insert(checksum);
            row.considered = true;
            out << row.record;
        }
        return out;
    }
    LegacyChecksumFlow::Database hooks()
    {
        LegacyChecksumFlow::Database d;
        d.prepare = [] {};
        d.insertUniqueChecksums = [] { return true; };
        // Pages of one checksum, so the flow reads several.
        d.nextChecksums = [this] {
            std::lock_guard guard(lock);
            for (const Row &row : std::as_const(rows)) {
                const QString checksum = row.record.value("CHECKSUM_VALUE").toString();
                if (!row.considered && !checksumsOut.contains(checksum)) {
                    checksumsOut.insert(checksum);
                    ++pages;
                    return QStringList{checksum};
                }
            }
            return QStringList{};
        };
        d.firstFiles = [this](const QStringList &checksums) { return take(checksums, true); };
        d.otherFiles = [this](const QStringList &checksums) { return take(checksums, false); };
        d.notConsidered = [this] {
            std::lock_guard guard(lock);
            return quint64(std::count_if(rows.begin(), rows.end(), [](const Row &r) { return !r.considered; }));
        };
        d.emptyFiles = [] { return QList<QVariantMap>{}; };
        return d;
    }
};

struct LegacyChecksumFlowTest : ::testing::Test {
    void SetUp() override
    {
        StandinHarness::ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("bob"), QStringLiteral("pw"), 1);
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
        executable = StandinHarness::binary(QStringLiteral("qvornutil-dedup"));
        work = h.path(QStringLiteral("work/"));
        QDir().mkpath(work);
    }

    VornOperationManager::Settings settings()
    {
        VornOperationManager::Settings s;
        s.accountType = 1;
        s.profile = currentUserName();
        s.account = QStringLiteral("bob");
        s.supportFolder = h.path(QStringLiteral("support"));
        QDir().mkpath(s.supportFolder);
        s.executable = executable;
        s.server = QStringLiteral("127.0.0.1");
        s.portArgument = QStringLiteral("--port=%1").arg(h.port());
        s.passwordFile = password;
        s.destinationPath = QStringLiteral("/MyMac");
        s.deviceId = QStringLiteral("DEV1");
        s.serverRoot = QStringLiteral("root1");
        s.timings.readInterval = std::chrono::milliseconds(50);
        s.timings.settlePause = std::chrono::milliseconds(10);
        s.timings.completionPause = std::chrono::milliseconds(10);
        s.finishDelay = std::chrono::milliseconds(0);
        s.trace = [this](const QString &line) {
            std::lock_guard guard(traceLock);
            traces << line;
        };
        s.later = [](std::chrono::milliseconds pause, std::function<void()> then) {
            QTimer::singleShot(pause / 20, std::move(then));
        };
        return s;
    }

    std::shared_ptr<LegacyChecksumFlow> flow(FakeDatabase &db, std::atomic<int> *runs,
                                             const QString &user = QStringLiteral("Bob"))
    {
        LegacyChecksumFlow::Settings f;
        f.workFolder = work;
        f.account = {QStringLiteral("--port=%1").arg(h.port()), user, QStringLiteral("127.0.0.1"),
                     QStringLiteral("--password-file=") + password, QString()};
        f.runEngine = [this, runs](const QStringList &arguments, const QString &errorFile) {
            ++*runs;
            QProcess engine;
            engine.start(executable, arguments);
            engine.waitForFinished(60000);
            return (TestFiles::readOrMissing(errorFile) + engine.readAllStandardError()).trimmed();
        };
        f.writeInput = [](const QString &path, const QString &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
        };
        f.trace = [this](const QString &line) {
            std::lock_guard guard(traceLock);
            traces << line;
        };
        f.pagePause = std::chrono::milliseconds(10);
        return std::make_shared<LegacyChecksumFlow>(std::move(f), db.hooks());
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 120000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }

    QString allTraces()
    {
        std::lock_guard guard(traceLock);
        return traces.join('\n');
    }

    TestBundle bundle;
    StandinHarness h;
    QString password;
    QString executable;
    QString work;
    std::mutex traceLock;
    QStringList traces;
};

} // namespace

TEST_F(LegacyChecksumFlowTest, HeldContentIsLinkedAndTheRestIsUploaded)
{
    // The account holds the content from an earlier backup of this computer.
    const QString source = h.path(QStringLiteral("home/set"));
    const QByteArray held = "content the account already holds";
    const QString original = source + QStringLiteral("/old/original.txt");
    TestFiles::write(original, held);
    FakeDatabase earlier;
    earlier.add(original);
    const QVariantMap first = earlier.rows.first().record;
    StandinHarness::EngineRun run = h.runEngine(
        {QStringLiteral("--files-from=") +
             h.writeList(QStringLiteral("File_0"),
                         {QStringLiteral("%1:%2$%3$%4$fs$ds$ps")
                              .arg(original, first.value("CHECKSUM_VALUE").toString(),
                                   QString::number(QFileInfo(original).lastModified().toSecsSinceEpoch())
                                       .rightJustified(20, '0'),
                                   QString::number(held.size()).rightJustified(20, '0'))}),
         QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
         QStringLiteral("--password-file=") + password, QStringLiteral("--device-id=DEV1"),
         QStringLiteral("--nick-name=MyMac"), QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("/"),
         QStringLiteral("bob@127.0.0.1::home")},
        30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();

    // This backup: three copies of the held content (one checked, two linked by a link run) and
    // four new files, two of them alike.
    FakeDatabase db;
    QStringList copies;
    QMap<QString, QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        const QString copy = source + QStringLiteral("/copies/c%1.txt").arg(i);
        TestFiles::write(copy, held);
        copies << copy;
        contents.insert(copy, held);
        db.add(copy);
    }
    QStringList fresh;
    for (int i = 0; i < 4; ++i) {
        // The last one is a copy of the first new file: it is sent too.
        const QString path = source + QStringLiteral("/new/n%1.txt").arg(i);
        const QByteArray bytes =
            QByteArray("new file ") + QByteArray::number(i % 3) + QByteArray((i % 3) * 100, 'z');
        TestFiles::write(path, bytes);
        fresh << path;
        contents.insert(path, bytes);
        db.add(path);
    }

    std::atomic<int> runs{0};
    Recorder events;
    LegacyDatabaseFeed::Hooks feed;
    feed.walkInProgress = [] { return false; };
    feed.checksumsDone = [] { return true; };
    feed.checksumFlow = flow(db, &runs);
    {
        VornOperationManager backup(settings(), &events);
        ASSERT_TRUE(backup.startFed(LegacyDatabaseFeed::Kind::DedupType1, feed));
        ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
        EXPECT_EQ(events.events, (QStringList{"start", "success"})) << allTraces().toStdString();
        const LegacyTransferProgress::Counters c = backup.progress().counters();
        EXPECT_EQ(c.successCount, 4) << allTraces().toStdString();
        EXPECT_EQ(c.syncFileCountForDedup, 3u);
        EXPECT_EQ(c.failureCount, 0);
    }
    // One check per page of one checksum (four), and one link run for the two other copies.
    EXPECT_EQ(db.pages, 4);
    EXPECT_EQ(runs.load(), 5);
    for (const QString &copy : copies)
        EXPECT_EQ(events.modes.value(copy), QStringLiteral("[Sync File]")) << copy.toStdString();
    for (const QString &path : fresh)
        EXPECT_NE(events.modes.value(path), QStringLiteral("[Sync File]")) << path.toStdString();
    // The job hears of each copy as settled without an upload (its checksum was held), of no new file.
    QMap<QString, bool> settled;
    for (const QString &copy : copies)
        settled.insert(copy, false);
    EXPECT_EQ(events.notUploaded, settled);

    // Every file is on the computer's account with its own content.
    const QString into = h.path(QStringLiteral("restored"));
    QStringList all = copies + fresh;
    run = h.runEngine({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_r"), all),
                       QStringLiteral("--relative"), QStringLiteral("--type"), QStringLiteral("--encode"),
                       QStringLiteral("--password-file=") + password, QStringLiteral("--device-id=DEV1"),
                       QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("bob@127.0.0.1::home//"), into});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    for (const QString &path : all)
        EXPECT_EQ(TestFiles::readOrMissing(into + path), contents.value(path)) << path.toStdString();
}

// A check that fails leaves its files unsent: the job fails instead of ending as a success.
TEST_F(LegacyChecksumFlowTest, AFailedCheckFailsItsFilesAndTheJob)
{
    const QString path = h.path(QStringLiteral("home/set/a.txt"));
    TestFiles::write(path, "a file");
    FakeDatabase db;
    db.add(path);
    // Another account's name with this password: the engine's session is refused.
    h.createAccount(QStringLiteral("eve"), QStringLiteral("other"), 1);
    std::atomic<int> runs{0};
    Recorder events;
    LegacyDatabaseFeed::Hooks feed;
    feed.walkInProgress = [] { return false; };
    feed.checksumsDone = [] { return true; };
    feed.checksumFlow = flow(db, &runs, QStringLiteral("eve"));
    VornOperationManager backup(settings(), &events);
    ASSERT_TRUE(backup.startFed(LegacyDatabaseFeed::Kind::DedupType1, feed));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    ASSERT_EQ(events.events.size(), 2);
    EXPECT_TRUE(events.events.last().startsWith(QStringLiteral("fail:"))) << events.events.join(',').toStdString();
    EXPECT_EQ(backup.progress().counters().failureCount, 1);
    EXPECT_EQ(runs.load(), 1);
}
