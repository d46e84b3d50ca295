#include "engine/legacy/LegacyChecksumFlow.h"

#include <QFile>
#include <QHash>

using namespace std::chrono_literals;

namespace {
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList pathsOf(const QList<QVariantMap> &records)
{
    QStringList paths;
    for (const QVariantMap &record : records)
        paths << record.value(QStringLiteral("FILE_PATH")).toString();
    return paths;
}
} // namespace

LegacyChecksumFlow::LegacyChecksumFlow(Settings settings, Database database)
    : mSettings(std::move(settings)), mDatabase(std::move(database))
{
}

LegacyChecksumFlow::~LegacyChecksumFlow()
{
    join();
}

void LegacyChecksumFlow::trace(const QString &line) const
{
    if (mSettings.trace)
        mSettings.trace(line);
}

bool LegacyChecksumFlow::stopped() const
{
    return mOutlet.stopped && mOutlet.stopped();
}

void LegacyChecksumFlow::pause(std::chrono::milliseconds length) const
{
    // A stop ends the pause early.
    for (auto left = length; left.count() > 0 && !stopped(); left -= 50ms)
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, 50ms));
}

void LegacyChecksumFlow::start(Outlet outlet)
{
    mOutlet = std::move(outlet);
    mThread = std::thread([this] { run(); });
}

void LegacyChecksumFlow::join()
{
    if (mThread.joinable())
        mThread.join();
    std::vector<std::thread> links;
    {
        std::lock_guard lock(mLock);
        links.swap(mLinkThreads);
    }
    for (std::thread &t : links)
        if (t.joinable())
            t.join();
}

void LegacyChecksumFlow::give(const QList<QVariantMap> &records)
{
    if (!records.isEmpty() && mOutlet.handOver && !stopped())
        mOutlet.handOver(records);
}

void LegacyChecksumFlow::fail(const QList<QVariantMap> &records, const QString &reason)
{
    if (records.isEmpty())
        return;
    trace(QStringLiteral("IntBackup: %1 file(s) are not sent: %2").arg(records.size()).arg(reason));
    if (mOutlet.failed)
        mOutlet.failed(pathsOf(records), reason);
}

void LegacyChecksumFlow::run()
{
    const auto end = [this](const QString &failure) {
        waitForLinks();
        if (mOutlet.ended)
            mOutlet.ended(failure);
    };
    if (stopped())
        return end({});
    {
        std::lock_guard db(mDatabaseLock);
        mDatabase.prepare();
        const bool inserted = mDatabase.insertUniqueChecksums();
        trace((inserted ? QStringLiteral(
                              "IntBackup:Insert unique checksum into DB success for user: %1 in profile: %2")
                        : QStringLiteral(
                              "IntBackup:Insert unique checksum into DB failed for user: %1 in profile: %2"))
                  .arg(mSettings.user, mSettings.profile));
    }
    QList<QVariantMap> empty;
    {
        std::lock_guard db(mDatabaseLock);
        empty = mDatabase.emptyFiles();
    }
    give(empty);

    LegacyChecksumCheck::PendingUploads pending;
    for (;;) {
        if (stopped())
            return end({});
        while (mOutlet.paused && mOutlet.paused() && !stopped())
            pause(2s);
        QStringList page;
        {
            std::lock_guard db(mDatabaseLock);
            page = mDatabase.nextChecksums();
        }
        // Every checksum is considered: files still waiting belong to the link runs under way.
        if (page.isEmpty())
            break;
        give(pending.add(checkPage(page)));
        pause(mSettings.pagePause);
    }
    give(pending.takeRest());

    // Links for the files of held checksums that did not fill a run of their own, and the uploads
    // their answers left, once every run has ended.
    waitForLinks();
    QList<QVariantMap> rest;
    {
        std::lock_guard lock(mLock);
        rest = std::exchange(mLinkFiles, {});
    }
    for (const QList<QVariantMap> &slice : LegacyChecksumCheck::linkSlices(rest)) {
        if (stopped())
            break;
        runLinks(slice);
    }
    {
        std::lock_guard lock(mLock);
        rest = std::exchange(mLinkUploads, {});
    }
    give(rest);
    // The other files of a checksum that goes up in this job: the check asked about one file of
    // each, so they are sent as well instead of being left waiting.
    mUploadedChecksums.removeDuplicates();
    for (qsizetype at = 0; at < mUploadedChecksums.size() && !stopped(); at += LegacyChecksumCheck::kPageSize) {
        QList<QVariantMap> copies;
        {
            std::lock_guard db(mDatabaseLock);
            copies = mDatabase.otherFiles(mUploadedChecksums.mid(at, LegacyChecksumCheck::kPageSize));
        }
        give(copies);
    }
    if (stopped())
        return end({});
    quint64 left = 0;
    {
        std::lock_guard db(mDatabaseLock);
        left = mDatabase.notConsidered();
    }
    trace(QStringLiteral("IntBackup: the checksum and link flow has handed over every file (%1 left)").arg(left));
    end(left == 0 ? QString()
                  : QStringLiteral("Unable to complete the backup: %1 file(s) wait to be backed up but none could be "
                                   "read for sending")
                        .arg(left));
}

QList<QVariantMap> LegacyChecksumFlow::checkPage(const QStringList &checksums)
{
    QList<QVariantMap> records;
    {
        std::lock_guard db(mDatabaseLock);
        records = mDatabase.firstFiles(checksums);
    }
    if (records.isEmpty() || stopped())
        return {};
    const quint64 number = mCheckNumber++;
    const QString work = mSettings.workFolder;
    const QString input = QStringLiteral("%1checksumLink%2.txt").arg(work).arg(number);
    const QString output = QStringLiteral("%1OutData_checksumLink%2.txt").arg(work).arg(number);
    const QString error = QStringLiteral("%1ErrorData_checksumLink%2.txt").arg(work).arg(number);
    if (!mSettings.writeInput(input, LegacyChecksumCheck::inputText(records))) {
        fail(records, QStringLiteral("the checksum check's list could not be written"));
        return {};
    }
    const QString runError =
        mSettings.runEngine(LegacyChecksumCheck::arguments(mSettings.account, input, output, error), error);
    if (!runError.trimmed().isEmpty()) {
        fail(records, QStringLiteral("the checksum check failed: %1").arg(runError.trimmed()));
        return {};
    }
    const LegacyChecksumCheck::Response answer = readAnswer(output, records);
    for (const QVariantMap &record : answer.uploads)
        mUploadedChecksums << record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
    QStringList held;
    for (const QVariantMap &record : answer.existing)
        held << record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
    held.removeDuplicates();
    if (!held.isEmpty() && !stopped())
        queueLinks(held);
    return answer.uploads;
}

LegacyChecksumCheck::Response LegacyChecksumFlow::readAnswer(const QString &output, const QList<QVariantMap> &asked)
{
    LegacyChecksumCheck::Response answer = LegacyChecksumCheck::parseResponse(readAll(output));
    QHash<QString, QVariantMap> byPath;
    for (const QVariantMap &record : asked)
        byPath.insert(record.value(QStringLiteral("FILE_PATH")).toString(), record);
    // Only the files asked about count; each once, with the record it was asked with.
    const auto take = [&byPath](const QList<QVariantMap> &records) {
        QList<QVariantMap> taken;
        for (const QVariantMap &record : records) {
            const auto it = byPath.find(record.value(QStringLiteral("FILE_PATH")).toString());
            if (it == byPath.end())
                continue;
            taken << it.value();
            byPath.erase(it);
        }
        return taken;
    };
    answer.existing = take(answer.existing);
    answer.uploads = take(answer.uploads);
    QList<QVariantMap> held;
    for (QVariantMap record : std::as_const(answer.existing)) {
        record.insert(QStringLiteral("BACKUP_STATUS"), 0);
        held << record;
    }
    // Every file linked here had its checksum on the account already: none is "link created".
    if (mOutlet.notUploaded && !stopped())
        for (QVariantMap record : std::as_const(held)) {
            record.insert(QStringLiteral("transferMode"), QStringLiteral("[Sync File]"));
            mOutlet.notUploaded(record, false);
        }
    give(held);
    fail(byPath.values(), QStringLiteral("the engine's answer did not name them"));
    return answer;
}

void LegacyChecksumFlow::queueLinks(const QStringList &checksums)
{
    std::lock_guard lock(mLock);
    ++mLinksQueued;
    mLinkThreads.push_back(std::thread([this, checksums] {
        {
            std::unique_lock lock(mLock);
            mLinksChanged.wait(lock, [this] { return mLinksRunning < LegacyChecksumCheck::kLinkQueueWidth; });
            ++mLinksRunning;
        }
        if (!stopped())
            gatherLinks(checksums);
        std::lock_guard lock(mLock);
        --mLinksRunning;
        --mLinksQueued;
        mLinksChanged.notify_all();
    }));
}

void LegacyChecksumFlow::waitForLinks()
{
    std::unique_lock lock(mLock);
    mLinksChanged.wait(lock, [this] { return mLinksQueued == 0; });
}

void LegacyChecksumFlow::gatherLinks(const QStringList &checksums)
{
    QList<QVariantMap> files;
    {
        std::lock_guard db(mDatabaseLock);
        files = mDatabase.otherFiles(checksums);
    }
    for (;;) {
        QList<QVariantMap> slice;
        {
            std::lock_guard lock(mLock);
            mLinkFiles += std::exchange(files, {});
            if (mLinkFiles.size() < LegacyChecksumCheck::kLinkSlice || stopped())
                return;
            slice = mLinkFiles.mid(0, LegacyChecksumCheck::kLinkSlice);
            mLinkFiles.remove(0, LegacyChecksumCheck::kLinkSlice);
        }
        runLinks(slice);
    }
}

void LegacyChecksumFlow::runLinks(QList<QVariantMap> files)
{
    if (files.isEmpty() || stopped())
        return;
    const quint64 number = mLinkNumber++;
    const QString work = mSettings.workFolder;
    const QString name = QStringLiteral("dedupLink");
    const QString input = QStringLiteral("%1%2-%3.txt").arg(work, name).arg(number);
    const QString output = QStringLiteral("%1%2_OutData-%3.txt").arg(work, name).arg(number);
    const QString error = QStringLiteral("%1%2_ErrorData-%3.txt").arg(work, name).arg(number);
    if (!mSettings.writeInput(input, LegacyChecksumCheck::inputText(files))) {
        fail(files, QStringLiteral("the link run's list could not be written"));
        return;
    }
    const QString runError =
        mSettings.runEngine(LegacyChecksumCheck::arguments(mSettings.account, input, output, error), error);
    // Nothing of the run is known to be linked: its files are not reported as backed up.
    if (!runError.trimmed().isEmpty()) {
        fail(files, QStringLiteral("the link run failed: %1").arg(runError.trimmed()));
        return;
    }
    const LegacyChecksumCheck::Response answer = readAnswer(output, files);
    QList<QVariantMap> lot;
    {
        std::lock_guard lock(mLock);
        mLinkUploads += answer.uploads;
        // One lot per answer, however many wait.
        if (mLinkUploads.size() >= LegacyChecksumCheck::kLinkSlice) {
            lot = mLinkUploads.mid(0, LegacyChecksumCheck::kLinkSlice);
            mLinkUploads.remove(0, LegacyChecksumCheck::kLinkSlice);
        }
    }
    give(lot);
}
