#include "tests/support/QtPrinters.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The last report of each file, by name.
QMap<QString, QMap<QString, QString>> finalReports(const QStringList &lines)
{
    QMap<QString, QMap<QString, QString>> reports;
    for (const QString &line : lines) {
        EXPECT_GE(line.size(), 76) << line.toStdString();
        const auto a = StandinHarness::reportAttributes(line);
        reports.insert(a.value(QStringLiteral("fname")), a);
    }
    return reports;
}

void writeFile(const QString &path, const QByteArray &content, qint64 mtimeMs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime));
}

QByteArray randomBytes(int size)
{
    QByteArray bytes;
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x));
    }
    return bytes;
}

struct RoundTrip : ::testing::Test {
    StandinHarness h;
    QString password;
    QStringList files;

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"));
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("correct horse"));
        const QString src = h.path(QStringLiteral("src"));
        const QList<QPair<QString, QByteArray>> tree{
            {QStringLiteral("/docs/a.txt"), "alpha"},
            {QStringLiteral("/docs/empty.bin"), QByteArray()},
            {QStringLiteral("/docs/sub dir/b & \"c\".txt"), "bravo & charlie"},
            {QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt"), "unicode"},
            {QStringLiteral("/big/large.bin"), randomBytes(1300 * 1000)},
        };
        qint64 mtime = 1577934245123;
        for (const auto &file : tree) {
            writeFile(src + file.first, file.second, mtime);
            mtime += 86400123;
            files.append(src + file.first);
        }
    }

    QStringList backupArguments(const QString &list) const
    {
        return {QStringLiteral("--files-from=") + list,
                QStringLiteral("--relative"),
                QStringLiteral("--add-progress"),
                QStringLiteral("--xml-output"),
                QStringLiteral("--encode"),
                QStringLiteral("--timeout=900"),
                QStringLiteral("--password-file=") + password,
                QStringLiteral("--temp=") + h.root(),
                QStringLiteral("/"),
                QStringLiteral("--port=%1").arg(h.port()),
                QStringLiteral("alice@127.0.0.1::home/Mac")};
    }

    StandinHarness::EngineRun restore(const QStringList &lines, const QString &into,
                                      const QStringList &extra = {})
    {
        const QString list = h.writeList(QStringLiteral("restore-list"), lines);
        // Restores reach the engine through an argument file, one argument per line.
        const QStringList arguments =
            QStringList{QStringLiteral("--files-from=") + list, QStringLiteral("--xml-output"),
                        QStringLiteral("--encode"), QStringLiteral("--password-file=") + password} +
            extra +
            QStringList{QStringLiteral("--port=%1").arg(h.port()),
                        QStringLiteral("alice@localhost::home//Mac/"), into};
        const QString argFile = h.writeList(QStringLiteral("ArgData_0.txt"), arguments);
        return h.runEngine({QStringLiteral("--utf8-cmd=") + argFile});
    }
};

} // namespace

TEST_F(RoundTrip, RestoresTheBackedUpTreeWithItsBytesAndDates)
{
    const StandinHarness::EngineRun backup =
        h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), files)));
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();
    EXPECT_TRUE(backup.errLines.isEmpty());
    const auto reports = finalReports(backup.outLines);
    ASSERT_EQ(reports.size(), files.size());
    for (const QString &file : files) {
        const auto report = reports.value(file.mid(1));
        EXPECT_EQ(report.value(QStringLiteral("per")), QStringLiteral("100")) << file.toStdString();
        EXPECT_EQ(report.value(QStringLiteral("trf_type")), QStringLiteral("FULL")) << file.toStdString();
        EXPECT_EQ(report.value(QStringLiteral("size")), QString::number(QFileInfo(file).size()));
        EXPECT_EQ(report.value(QStringLiteral("file_ver")), QStringLiteral("1"));
    }
    // The large file was reported while it went, before its final line.
    EXPECT_GT(backup.outLines.size(), files.size());

    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun run = restore(files, into, {QStringLiteral("--relative")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    for (const QString &file : files) {
        const QString copy = into + file;
        EXPECT_EQ(TestFiles::readOrMissing(copy), TestFiles::readOrMissing(file)) << copy.toStdString();
        EXPECT_EQ(QFileInfo(copy).lastModified().toMSecsSinceEpoch(),
                  QFileInfo(file).lastModified().toMSecsSinceEpoch())
            << copy.toStdString();
    }
    EXPECT_EQ(finalReports(run.outLines).value(files.first()).value(QStringLiteral("trf_type")),
              QStringLiteral("FULL"));
}

TEST_F(RoundTrip, UnchangedFilesAreInSyncAndChangedOnesGetVersions)
{
    const QString list = h.writeList(QStringLiteral("File_0"), files);
    ASSERT_EQ(h.runEngine(backupArguments(list)).exitCode, 0);
    StandinHarness::EngineRun again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    for (const auto &report : finalReports(again.outLines))
        EXPECT_EQ(report.value(QStringLiteral("trf_type")), QStringLiteral("FILE IN SYNC"));

    writeFile(files.first(), "alpha, second draft", 1600000000000);
    again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0);
    const auto changed = finalReports(again.outLines).value(files.first().mid(1));
    EXPECT_EQ(changed.value(QStringLiteral("trf_type")), QStringLiteral("INCREMENTAL"));
    EXPECT_EQ(changed.value(QStringLiteral("file_ver")), QStringLiteral("2"));

    // The first version, asked for by name, lands under the file's own name.
    const QString into = h.path(QStringLiteral("old"));
    const StandinHarness::EngineRun old =
        restore({files.first() + QStringLiteral("_ZPVER001")}, into, {QStringLiteral("--no-relative")});
    ASSERT_EQ(old.exitCode, 0) << old.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/a.txt")), QByteArray("alpha"));
}

namespace {
// The files opened in the watched folders while it lives, by path.
class OpenWatch {
public:
    explicit OpenWatch(const QStringList &folders) : mFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &folder : folders)
            mFolders.insert(::inotify_add_watch(mFd, QFile::encodeName(folder).constData(), IN_OPEN), folder);
    }
    ~OpenWatch() { ::close(mFd); }
    QSet<QString> opened() const
    {
        QSet<QString> paths;
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(mFd, buffer, sizeof buffer);
            if (n <= 0)
                return paths;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                if (event->len > 0)
                    paths.insert(mFolders.value(event->wd) + QLatin1Char('/') + QFile::decodeName(event->name));
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    int mFd;
    QMap<int, QString> mFolders;
};
} // namespace

// A backup after one that hashed the files opens none of those that stand as they were, large or
// small; one rewritten to the same size with its date set back is still read and sent. The
// checksums are kept in the user's cache folder, which the first run makes, owner-only.
TEST_F(RoundTrip, ANoChangeBackupOpensNoFileItHashedBefore)
{
    const QString home = h.path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    h.setEngineVariable(QStringLiteral("HOME"), home);
    const QString list = h.writeList(QStringLiteral("File_0"), files);
    ASSERT_EQ(h.runEngine(backupArguments(list)).exitCode, 0);
    const QString cache = home + QStringLiteral("/.cache/qvornutil");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(cache).constData(), &st), 0) << "the run made its folder";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(QDir(cache).entryList({QStringLiteral("hashes-*")}, QDir::Files).isEmpty());
    const QString rewritten = files.first();
    const qint64 mtime = QFileInfo(rewritten).lastModified().toMSecsSinceEpoch();
    writeFile(rewritten, "ALPHA", mtime);
    QStringList folders;
    for (const QString &file : files)
        folders << QFileInfo(file).absolutePath();
    folders.removeDuplicates();
    const OpenWatch watch(folders);

    const StandinHarness::EngineRun again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    const QSet<QString> opened = watch.opened();
    // The rewritten file was read: the watch saw the run's opens.
    EXPECT_TRUE(opened.contains(rewritten));
    const auto reports = finalReports(again.outLines);
    for (const QString &file : files) {
        const QString type = reports.value(file.mid(1)).value(QStringLiteral("trf_type"));
        if (file == rewritten) {
            EXPECT_EQ(type, QStringLiteral("INCREMENTAL"));
            continue;
        }
        EXPECT_FALSE(opened.contains(file)) << file.toStdString();
        EXPECT_EQ(type, QStringLiteral("FILE IN SYNC")) << file.toStdString();
    }
    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun run = restore({rewritten}, into, {QStringLiteral("--relative")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + rewritten), QByteArray("ALPHA"));
}

// A cache folder others may enter or write is not the user's alone: nothing is kept in it.
TEST_F(RoundTrip, NoChecksumsAreKeptInACacheFolderOthersMayWrite)
{
    const QString home = h.path(QStringLiteral("home"));
    const QString cache = home + QStringLiteral("/.cache/qvornutil");
    ASSERT_TRUE(QDir().mkpath(cache));
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
    h.setEngineVariable(QStringLiteral("HOME"), home);
    ASSERT_EQ(h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), files))).exitCode, 0);
    EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RoundTrip, MissingFilesAreReportedPerFileAndTheRestGoesThrough)
{
    const QString missing = h.path(QStringLiteral("src/docs/gone.txt"));
    const StandinHarness::EngineRun run =
        h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), {missing, files.first()})));
    EXPECT_EQ(run.exitCode, 23);
    ASSERT_EQ(run.errLines.size(), 2) << run.errText().toStdString();
    EXPECT_EQ(run.errLines.at(0),
              QStringLiteral("IOERROR [%1], : No such file or directory (2)").arg(missing));
    EXPECT_EQ(run.errLines.at(1),
              QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
    EXPECT_TRUE(finalReports(run.outLines).contains(files.first().mid(1)));

    const StandinHarness::EngineRun back = restore({missing}, h.path(QStringLiteral("none")));
    EXPECT_EQ(back.exitCode, 23);
    EXPECT_TRUE(
        back.errText().contains(QStringLiteral("IOERROR [%1], : No such file or directory").arg(missing)));
}

TEST(StandinDedup, UploadsWithSeekIdsLinksKnownContentAndRestoresPerComputer)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("bob"), QStringLiteral("pw"), 1);
    const QString password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
    const QString original = h.path(QStringLiteral("src/photo.jpg"));
    const QByteArray bytes = randomBytes(70000);
    writeFile(original, bytes, 1577934245000);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    auto pad = [](qint64 n) { return QString::number(n).rightJustified(20, QLatin1Char('0')); };
    const QString dedupLine = original + QLatin1Char(':') + md5 + QLatin1Char('$') + pad(1577934245) +
                              QLatin1Char('$') + pad(bytes.size()) + QStringLiteral("$NA$NA$NA");
    const QStringList common{QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                             QStringLiteral("--password-file=") + password,
                             QStringLiteral("--device-id=DEV1"), QStringLiteral("--port=%1").arg(h.port())};

    StandinHarness::EngineRun run =
        h.runEngine(common + QStringList{QStringLiteral("--files-from=") +
                                             h.writeList(QStringLiteral("File_0"), {dedupLine}),
                                         QStringLiteral("--relative"), QStringLiteral("--nick-name=Mac"),
                                         QStringLiteral("--seekid"), QStringLiteral("/"),
                                         QStringLiteral("bob@127.0.0.1::home")},
                    30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    const auto report = finalReports(run.outLines).value(original.mid(1));
    EXPECT_EQ(report.value(QStringLiteral("chk")), md5);
    EXPECT_EQ(report.value(QStringLiteral("checksum_changed")), QStringLiteral("0"));
    EXPECT_FALSE(report.value(QStringLiteral("complete_seekid")).isEmpty());
    EXPECT_EQ(report.value(QStringLiteral("mpc")), QStringLiteral("Mac"));

    const QString linked = QStringLiteral("/Users/bob/copy of photo.jpg");
    const QString linkLine = dedupLine.mid(original.size()).prepend(linked) +
                             QStringLiteral("27\u03b1/\u00df20") + original + QStringLiteral("$1$NA$0");
    const QString unknown = QStringLiteral("/Users/bob/other.bin:ffffffffffffffffffffffffffffffff$") +
                            pad(1) + QLatin1Char('$') + pad(5) + QStringLiteral("$NA$NA$NA");
    run = h.runEngine(
        common +
            QStringList{QStringLiteral("--files-from=") +
                            h.writeList(QStringLiteral("File_1"),
                                        {linkLine, unknown + QStringLiteral("27\u03b1/\u00df20NA$1$NA$0")}),
                        QStringLiteral("--create-link"), QStringLiteral("--timeout=900"),
                        QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("bob@127.0.0.1::home")},
        30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    ASSERT_EQ(run.outLines.size(), 1);
    const auto link = StandinHarness::reportAttributes(run.outLines.first());
    EXPECT_EQ(link.value(QStringLiteral("status")), QStringLiteral("SUCCESS"));
    EXPECT_EQ(link.value(QStringLiteral("fname")), linked);
    ASSERT_EQ(run.errLines.size(), 1);
    const auto failed = StandinHarness::reportAttributes(run.errLines.first());
    EXPECT_EQ(failed.value(QStringLiteral("status")), QStringLiteral("FAILED"));
    EXPECT_EQ(failed.value(QStringLiteral("fname")), unknown);

    const QString into = h.path(QStringLiteral("restored/Mac"));
    const QStringList restoreArgs{QStringLiteral("--files-from=") +
                                      h.writeList(QStringLiteral("File_2"), {linked}),
                                  QStringLiteral("--no-relative"), QStringLiteral("--type"),
                                  QStringLiteral("bob@127.0.0.1::home//"), into};
    run = h.runEngine(common + restoreArgs);
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/copy of photo.jpg")), bytes);

    // Another computer's bucket is not this one's, and an unknown computer cannot restore.
    QStringList other = common;
    other.replace(3, QStringLiteral("--device-id=DEV2"));
    run = h.runEngine(other + restoreArgs);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("@ERROR: Invalid device id")))
        << run.errText().toStdString();
    // Naming no computer restores from the account's only one.
    other.removeAt(3);
    const QString again = h.path(QStringLiteral("again/Mac"));
    run = h.runEngine(other + restoreArgs.mid(0, 3) +
                      QStringList{QStringLiteral("bob@127.0.0.1::home//"), again});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(again + QStringLiteral("/copy of photo.jpg")), bytes);
}

// A disk that fills up during a restore keeps no partial or empty copy under the file's name,
// and the run says the file failed.
TEST_F(RoundTrip, ARestoreOntoAFullDiskLeavesNoPartialFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const StandinHarness::EngineRun backup =
        h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), files)));
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();

    const QString into = h.path(QStringLiteral("small"));
    const SmallFileSystem disk(into, "256k");
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();

    const StandinHarness::EngineRun run = restore(files, into, {QStringLiteral("--relative")});
    EXPECT_NE(run.exitCode, 0);
    const QString large = files.last();
    EXPECT_FALSE(QFileInfo::exists(into + large));
    EXPECT_TRUE(run.errText().contains(large.mid(1))) << run.errText().toStdString();
    // What did fit came back whole; nothing else stands there, no temporary copy either.
    QDirIterator it(into, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString copy = it.next();
        const QString original = copy.mid(into.size());
        ASSERT_TRUE(files.contains(original)) << copy.toStdString();
        EXPECT_EQ(TestFiles::read(copy), TestFiles::read(original)) << copy.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(into + files.first()));
}

// Content damaged in the store after it was taken is refused on the way back, whether the file
// comes in one piece or in several chunks hashed beside the transfer: nothing stands at its name,
// and the undamaged files of the same run come back whole.
TEST_F(RoundTrip, ContentDamagedInTheStoreIsRefusedByItsChecksumAndLeavesNothingAtItsName)
{
    const StandinHarness::EngineRun backup =
        h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), files)));
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();
    // One byte of the large file's content (three chunks, each kept on its own) and of a small
    // one's (kept among other contents), in their middles.
    const QString large = files.last();
    const QString small = files.at(2);
    const QByteArray middleChunk = TestFiles::read(large).mid(512 * 1024, 512 * 1024);
    const QByteArray smallContent = TestFiles::read(small);
    int damaged = 0;
    QDirIterator blobs(h.store() + QStringLiteral("/blobs"), QDir::Files, QDirIterator::Subdirectories);
    while (blobs.hasNext()) {
        const QString blob = blobs.next();
        QByteArray bytes = TestFiles::read(blob);
        const qsizetype at = bytes == middleChunk ? 0 : bytes.indexOf(smallContent);
        if (at < 0)
            continue;
        const qsizetype middle = at + (bytes == middleChunk ? bytes.size() : smallContent.size()) / 2;
        bytes[middle] = char(bytes.at(middle) ^ 0x01);
        QFile file(blob);
        QFile::setPermissions(blob, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        ++damaged;
    }
    ASSERT_EQ(damaged, 2);

    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun run = restore(files, into, {QStringLiteral("--relative")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.errText().count(QStringLiteral("does not match its checksum")), 2)
        << run.errText().toStdString();
    for (const QString &file : {large, small}) {
        EXPECT_FALSE(QFileInfo::exists(into + file)) << file.toStdString();
        EXPECT_TRUE(run.errText().contains(file.mid(1))) << run.errText().toStdString();
    }
    EXPECT_EQ(TestFiles::readOrMissing(into + files.first()), QByteArray("alpha"));
    EXPECT_EQ(TestFiles::readOrMissing(into + files.at(3)), QByteArray("unicode"));
    QDirIterator left(into, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (left.hasNext()) {
        const QString copy = left.next();
        EXPECT_TRUE(files.contains(copy.mid(into.size()))) << copy.toStdString();
    }
}

// Engines uploading to one account at once all finish, and every file of each comes back, also
// once the service has replayed its journal on a restart.
TEST_F(RoundTrip, EnginesUploadingAtOnceAllLandInTheStore)
{
    constexpr int kEngines = 4;
    QList<QStringList> sets(kEngines);
    for (int i = 0; i < 40 * kEngines; ++i) {
        const QString file = h.path(QStringLiteral("src/set%1/file%2.bin").arg(i % kEngines).arg(i));
        writeFile(file, QByteArray::number(i).repeated(1 + i % 7), 1577934245000 + i);
        sets[i % kEngines].append(file);
    }
    // A file of several chunks each, two of them alike, so chunks of one account interleave.
    for (int k = 0; k < kEngines; ++k) {
        const QString file = h.path(QStringLiteral("src/set%1/large.bin").arg(k));
        writeFile(file, randomBytes(1100 * 1000 + (k / 2) * 7), 1577934245000);
        sets[k].append(file);
    }
    std::vector<std::unique_ptr<QProcess>> engines;
    QStringList outs;
    QStringList errs;
    for (int k = 0; k < kEngines; ++k) {
        QString out;
        QString err;
        engines.push_back(h.startEngine(
            backupArguments(h.writeList(QStringLiteral("File_%1").arg(k), sets.at(k))), &out, &err));
        outs.append(out);
        errs.append(err);
    }
    for (int k = 0; k < kEngines; ++k) {
        ASSERT_TRUE(engines[k]->waitForFinished(60000));
        EXPECT_EQ(engines[k]->exitCode(), 0)
            << StandinHarness::readLines(errs.at(k)).join('\n').toStdString();
        EXPECT_EQ(finalReports(StandinHarness::readLines(outs.at(k))).size(), sets.at(k).size());
    }

    h.stopService();
    ASSERT_TRUE(h.startService());
    QStringList all;
    for (const QStringList &set : sets)
        all += set;
    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun run = restore(all, into, {QStringLiteral("--relative")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    for (const QString &file : all)
        EXPECT_EQ(TestFiles::readOrMissing(into + file), TestFiles::readOrMissing(file))
            << file.toStdString();
}

// Two accounts backing up at once, with alike contents (one blob for both) and each with two
// engines: each account gets its own files whole and neither sees the other's.
TEST_F(RoundTrip, TwoAccountsUploadingAtOnceKeepTheirOwnFiles)
{
    h.createAccount(QStringLiteral("bob"), QStringLiteral("battery staple"));
    const QString bobPassword = h.secretFile(QStringLiteral("bobpw"), QStringLiteral("battery staple"));
    const QByteArray shared = randomBytes(1700 * 1000);
    struct Run {
        QString user;
        QString password;
        QStringList files;
        QString out;
        QString err;
        std::unique_ptr<QProcess> engine;
    };
    std::vector<Run> runs;
    for (const auto &[user, secret] : {std::pair{QStringLiteral("alice"), password},
                                       std::pair{QStringLiteral("bob"), bobPassword}}) {
        for (int k = 0; k < 2; ++k) {
            Run run{user, secret, {}, {}, {}, {}};
            const QString dir = h.path(QStringLiteral("src/%1%2").arg(user).arg(k));
            for (int i = 0; i < 30; ++i) {
                run.files.append(dir + QStringLiteral("/f%1.txt").arg(i));
                writeFile(run.files.last(), (user + QString::number(k * 100 + i)).toUtf8().repeated(i + 1),
                          1577934245000 + i);
            }
            run.files.append(dir + QStringLiteral("/shared.bin"));
            writeFile(run.files.last(), shared, 1577934245000);
            runs.push_back(std::move(run));
        }
    }
    for (Run &run : runs) {
        QStringList arguments =
            backupArguments(h.writeList(QStringLiteral("File_%1").arg(&run - runs.data()), run.files));
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^--password-file=.*")),
                                   QStringLiteral("--password-file=") + run.password);
        arguments.last() = run.user + QStringLiteral("@127.0.0.1::home/Mac");
        run.engine = h.startEngine(arguments, &run.out, &run.err);
    }
    for (Run &run : runs) {
        ASSERT_TRUE(run.engine->waitForFinished(60000));
        EXPECT_EQ(run.engine->exitCode(), 0) << StandinHarness::readLines(run.err).join('\n').toStdString();
        EXPECT_EQ(finalReports(StandinHarness::readLines(run.out)).size(), run.files.size());
    }

    for (const QString &user : {QStringLiteral("alice"), QStringLiteral("bob")}) {
        QStringList own;
        QStringList others;
        for (const Run &run : runs)
            (run.user == user ? own : others) += run.files;
        const QString secret = user == QLatin1String("alice") ? password : bobPassword;
        const QString into = h.path(QStringLiteral("restored-") + user);
        auto restoreAs = [&](const QStringList &lines) {
            const QStringList arguments{QStringLiteral("--files-from=") +
                                            h.writeList(QStringLiteral("restore-") + user, lines),
                                        QStringLiteral("--xml-output"),
                                        QStringLiteral("--encode"),
                                        QStringLiteral("--password-file=") + secret,
                                        QStringLiteral("--relative"),
                                        QStringLiteral("--port=%1").arg(h.port()),
                                        user + QStringLiteral("@localhost::home//Mac/"),
                                        into};
            return h.runEngine({QStringLiteral("--utf8-cmd=") +
                                h.writeList(QStringLiteral("ArgData_") + user, arguments)});
        };
        const StandinHarness::EngineRun run = restoreAs(own);
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
        for (const QString &file : own)
            EXPECT_EQ(TestFiles::readOrMissing(into + file), TestFiles::readOrMissing(file)) << file.toStdString();
        const StandinHarness::EngineRun foreign = restoreAs({others.first()});
        EXPECT_EQ(foreign.exitCode, 23) << user.toStdString();
        EXPECT_FALSE(QFileInfo::exists(into + others.first()));
    }
}

// A large file whose size and date are those stored is asked about without its checksum first:
// the same content is in sync, new content under the old size and date goes again.
TEST_F(RoundTrip, ALargeFileWithItsSizeAndDateKeptButNewContentIsSentAgain)
{
    const QString large = files.last();
    const QString list = h.writeList(QStringLiteral("File_0"), {large});
    ASSERT_EQ(h.runEngine(backupArguments(list)).exitCode, 0);
    StandinHarness::EngineRun again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    EXPECT_EQ(finalReports(again.outLines).value(large.mid(1)).value(QStringLiteral("trf_type")),
              QStringLiteral("FILE IN SYNC"));

    const qint64 mtime = QFileInfo(large).lastModified().toMSecsSinceEpoch();
    QByteArray changed = TestFiles::read(large);
    changed[700 * 1000] = char(changed.at(700 * 1000) ^ 0x5a);
    writeFile(large, changed, mtime);
    again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    const auto report = finalReports(again.outLines).value(large.mid(1));
    EXPECT_EQ(report.value(QStringLiteral("trf_type")), QStringLiteral("INCREMENTAL"));
    EXPECT_EQ(report.value(QStringLiteral("file_ver")), QStringLiteral("2"));

    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun run = restore({large}, into, {QStringLiteral("--relative")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + large), changed);
}

namespace {
// The bytes of every file the store keeps contents in.
qint64 storedBytes(const QString &store)
{
    qint64 bytes = 0;
    QDirIterator it(store + QStringLiteral("/blobs"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    return bytes;
}
} // namespace

// A new version of a large file keeps what it shares with the last one once: a change inside one
// of its chunks costs the store about that chunk, not a second copy, and both versions come back
// whole.
TEST_F(RoundTrip, ASecondVersionOfALargeFileStoresOnlyTheChunksItChanged)
{
    constexpr int kChunk = 512 * 1024;
    const QString large = h.path(QStringLiteral("src/big/eight-chunks.bin"));
    const QByteArray first = randomBytes(8 * kChunk);
    writeFile(large, first, 1577934245000);
    const QString list = h.writeList(QStringLiteral("File_0"), {large});
    ASSERT_EQ(h.runEngine(backupArguments(list)).exitCode, 0);
    const qint64 before = storedBytes(h.store());
    ASSERT_GE(before, first.size());

    QByteArray second = first;
    for (int i = 0; i < 100 * 1000; ++i)
        second[5 * kChunk / 2 + i] = char(second.at(5 * kChunk / 2 + i) ^ 0x5a);
    writeFile(large, second, 1577934246000);
    const StandinHarness::EngineRun again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    const auto report = finalReports(again.outLines).value(large.mid(1));
    EXPECT_EQ(report.value(QStringLiteral("trf_type")), QStringLiteral("INCREMENTAL"));
    EXPECT_EQ(report.value(QStringLiteral("file_ver")), QStringLiteral("2"));
    // The changed chunk and the new version's list of its chunks; nothing of the other seven.
    const qint64 grown = storedBytes(h.store()) - before;
    EXPECT_GE(grown, kChunk);
    EXPECT_LT(grown, 2 * kChunk);

    const QString into = h.path(QStringLiteral("restored"));
    ASSERT_EQ(restore({large}, into, {QStringLiteral("--relative")}).exitCode, 0);
    EXPECT_TRUE(TestFiles::readOrMissing(into + large) == second);
    const QString old = h.path(QStringLiteral("old"));
    ASSERT_EQ(restore({large + QStringLiteral("_ZPVER001")}, old, {QStringLiteral("--no-relative")}).exitCode,
              0);
    EXPECT_TRUE(TestFiles::readOrMissing(old + QStringLiteral("/eight-chunks.bin")) == first);
}

namespace {
// The names of the lines that finish a file (per="100"), in the order they were written.
QStringList finishedNames(const QStringList &lines)
{
    QStringList names;
    for (const QString &line : lines) {
        const auto a = StandinHarness::reportAttributes(line);
        if (a.value(QStringLiteral("per")) == QLatin1String("100"))
            names.append(a.value(QStringLiteral("fname")));
    }
    return names;
}
} // namespace

// A list longer than one batch is answered line by line in its order, large files and paths named
// twice among them, and comes back whole in the same order.
TEST_F(RoundTrip, ALongListIsAnsweredInItsOrderAcrossBatches)
{
    QStringList list;
    for (int i = 0; i < 600; ++i) {
        const bool large = i % 97 == 5;
        const QString file = h.path(QStringLiteral("src/long/f%1.%2").arg(i).arg(large ? "bin" : "txt"));
        writeFile(file, large ? randomBytes(600 * 1000 + i) : QByteArray::number(i).repeated(1 + i % 50),
                  1577934245000 + i);
        list.append(file);
    }
    // Named again batches later, a small file and a large one: by then each is held as it is.
    list.insert(520, list.at(10));
    list.insert(530, list.at(5));
    const StandinHarness::EngineRun backup =
        h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), list)), 120000);
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();
    EXPECT_TRUE(backup.errLines.isEmpty());
    QStringList expected;
    for (const QString &file : list)
        expected.append(file.mid(1));
    const QStringList names = finishedNames(backup.outLines);
    ASSERT_EQ(names, expected);
    QStringList types;
    for (const QString &line : backup.outLines) {
        const auto a = StandinHarness::reportAttributes(line);
        if (a.value(QStringLiteral("per")) == QLatin1String("100"))
            types.append(a.value(QStringLiteral("trf_type")));
    }
    EXPECT_EQ(types.at(10), QStringLiteral("FULL"));
    EXPECT_EQ(types.at(5), QStringLiteral("FULL"));
    EXPECT_EQ(types.at(520), QStringLiteral("FILE IN SYNC"));
    EXPECT_EQ(types.at(530), QStringLiteral("FILE IN SYNC"));
    EXPECT_EQ(types.count(QStringLiteral("FULL")), 600);

    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun run = restore(list, into, {QStringLiteral("--relative")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(finishedNames(run.outLines), list);
    for (const QString &file : list) {
        EXPECT_EQ(TestFiles::readOrMissing(into + file), TestFiles::readOrMissing(file)) << file.toStdString();
        EXPECT_EQ(QFileInfo(into + file).lastModified(), QFileInfo(file).lastModified()) << file.toStdString();
    }
}

// A restore replaces what stands at a file's name, a link included without following it, gives
// the file its mode and date, and leaves no file of its own beside it.
TEST_F(RoundTrip, ARestoreReplacesWhatStandsAtTheNameAndFollowsNoLink)
{
    ASSERT_TRUE(QFile::setPermissions(files.at(0), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const StandinHarness::EngineRun backup =
        h.runEngine(backupArguments(h.writeList(QStringLiteral("File_0"), files)));
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();

    const QString into = h.path(QStringLiteral("into"));
    const QString plain = into + files.at(0);
    const QString linked = into + files.at(2);
    const QString outside = h.path(QStringLiteral("outside.txt"));
    writeFile(plain, "an older alpha", 1000000);
    ASSERT_TRUE(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeFile(outside, "not to be touched", 1000000);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
    ASSERT_TRUE(QFile::link(outside, linked));

    const StandinHarness::EngineRun run =
        restore({files.at(0), files.at(2), files.at(4)}, into, {QStringLiteral("--relative")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    const auto reports = finalReports(run.outLines);
    EXPECT_EQ(reports.value(files.at(0)).value(QStringLiteral("trf_type")), QStringLiteral("INCREMENTAL"));
    for (const QString &file : {files.at(0), files.at(2), files.at(4)}) {
        const QFileInfo copy(into + file);
        EXPECT_FALSE(copy.isSymLink()) << file.toStdString();
        EXPECT_EQ(TestFiles::readOrMissing(copy.filePath()), TestFiles::readOrMissing(file)) << file.toStdString();
        EXPECT_EQ(copy.lastModified(), QFileInfo(file).lastModified()) << file.toStdString();
        EXPECT_EQ(copy.permissions(), QFileInfo(file).permissions()) << file.toStdString();
    }
    EXPECT_EQ(TestFiles::read(outside), QByteArray("not to be touched"));
    QDirIterator it(into, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(it.next().contains(QLatin1String(".qvorn-restore-"))) << it.filePath().toStdString();
}

namespace {
// The round trip with the service's store on a small disk of its own.
struct FullStore : RoundTrip {
    std::unique_ptr<SmallFileSystem> disk;
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount a small file system for the service's store";
        disk = std::make_unique<SmallFileSystem>(h.store(), "8m");
        ASSERT_TRUE(disk->isMounted()) << disk->error().toStdString();
        RoundTrip::SetUp();
    }
};
} // namespace

// The service's disk fills during a backup: each file is either answered stored and then kept
// through a restart of the service, or counted failed by name; none is said stored and then lost.
// With room again, the next backup takes the rest and a restore brings everything back whole.
TEST_F(FullStore, AFullStoreNeverAnswersStoredForWhatItDidNotKeep)
{
    const StandinHarness::EngineRun first = h.runEngine(backupArguments(h.writeList(QStringLiteral("File_1"), files)));
    ASSERT_EQ(first.exitCode, 0) << first.errText().toStdString();
    for (int i = 0; i < 300; ++i) {
        const QString file = h.path(QStringLiteral("src/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        writeFile(file, QByteArray::number(i).repeated(3000 + i % 50), 1577934245000 + i);
        files.append(file);
    }
    const QString filler = h.store() + QStringLiteral("/filler");
    ASSERT_TRUE(SmallFileSystem::fillLeaving(filler, 2 * 1024 * 1024));
    const QString list = h.writeList(QStringLiteral("File_0"), files);
    const StandinHarness::EngineRun full = h.runEngine(backupArguments(list));
    EXPECT_NE(full.exitCode, 0) << "the run cannot have stored everything";
    QStringList stored;
    QStringList failed;
    const auto reports = finalReports(full.outLines);
    for (const QString &file : files) {
        const bool reported = reports.value(file.mid(1)).value(QStringLiteral("per")) == QLatin1String("100");
        const bool named = full.errText().contains(file.mid(1));
        EXPECT_NE(reported, named) << file.toStdString() << " is to be either stored or failed";
        (reported ? stored : failed).append(file);
    }
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_GE(stored.size(), 5) << "the files the first run stored are held still";

    ASSERT_TRUE(QFile::remove(filler));
    h.stopService();
    ASSERT_TRUE(h.startService());
    const QString into = h.path(QStringLiteral("restored"));
    const StandinHarness::EngineRun back = restore(stored, into, {QStringLiteral("--relative")});
    EXPECT_EQ(back.exitCode, 0) << back.errText().toStdString();
    for (const QString &file : std::as_const(stored))
        EXPECT_EQ(TestFiles::readOrMissing(into + file), TestFiles::readOrMissing(file)) << file.toStdString();

    const StandinHarness::EngineRun again = h.runEngine(backupArguments(list));
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    const QString whole = h.path(QStringLiteral("restored-all"));
    const StandinHarness::EngineRun all = restore(files, whole, {QStringLiteral("--relative")});
    ASSERT_EQ(all.exitCode, 0) << all.errText().toStdString();
    for (const QString &file : std::as_const(files)) {
        EXPECT_EQ(TestFiles::readOrMissing(whole + file), TestFiles::readOrMissing(file)) << file.toStdString();
        EXPECT_EQ(QFileInfo(whole + file).lastModified(), QFileInfo(file).lastModified()) << file.toStdString();
    }
}
