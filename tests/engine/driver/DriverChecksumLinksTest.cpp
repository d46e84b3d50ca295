#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverChecksumLinks.h"
#include "engine/driver/DriverState.h"
#include "common/platform/OperationQueue.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace drivertest;

namespace {

// The profile's set as the checksum table sees it, and an engine that holds some checksums: its
// checksum check answers SUCCESS for those, its link runs link every file but the ones told.
class DriverChecksumLinksTest : public ::testing::Test {
protected:
    struct File {
        QString path;
        QString checksum;
        bool considered = false;
    };
    QTemporaryDir dir;
    DriverState state;
    OperationQueue queue{4};
    std::mutex dbLock;
    QList<File> files;
    QSet<QString> pagedChecksums;
    QSet<QString> held;        // checksums the account holds
    QSet<QString> linkFails;   // files whose link is refused
    QString checkError;        // error text of every checksum check
    QStringList calls;
    QList<QVariantList> handed;
    int checks = 0, linkRuns = 0;
    std::function<void()> onCheck;
    std::atomic<bool> ended{false}; // the job's clean-up ended the flow

    void add(const QString &checksum, int count)
    {
        for (int i = 0; i < count; ++i)
            files.append({QString("/set/%1-%2").arg(checksum).arg(i), checksum});
    }

    QVariantMap recordOf(const File &file) const
    {
        return {{"FILE_PATH", file.path}, {"CHECKSUM_VALUE", file.checksum}, {"CHECKSUM_FILELMD", "01-15-2024 10:00:00"},
                {"FILE_SIZE", 10}, {"CHECKSUM_FILESEEKID", "s"}, {"CHECKSUM_FOLDERSEEKID", "f"},
                {"CHECKSUM_FULLPATHSEEKID", "p:" + file.path}};
    }

    QString engine(const QStringList &arguments)
    {
        QString input, output;
        for (const QString &a : arguments) {
            if (a.startsWith("--files-from="))
                input = a.mid(13);
            else if (a.startsWith("--o="))
                output = a.mid(4);
        }
        const bool link = input.contains("dedupLink");
        if (link) {
            ++linkRuns;
        } else {
            ++checks;
            if (onCheck)
                onCheck();
            if (!checkError.isEmpty())
                return checkError;
        }
        QStringList answer;
        for (const QString &line : readAll(input).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype dollar = line.indexOf('$');
            const qsizetype colon = line.lastIndexOf(':', dollar);
            const QString path = line.left(colon);
            const QString checksum = line.mid(colon + 1, dollar - colon - 1);
            const QStringList fields = line.mid(dollar + 1).split('$');
            const bool success = link ? !linkFails.contains(path) : held.contains(checksum);
            answer << QString("<item fname=\"%1\" checksum=\"%2\" fileSeekID=\"%3\" folderSeekID=\"%4\" mdt=\"%5\" "
                              "fileSize=\"%6\" status=\"%7\" fullPathSeekID=\"%8\"/>")
                          .arg(path, checksum, fields[2], fields[3], QString::number(fields[0].toLongLong()),
                               QString::number(fields[1].toLongLong()), success ? "SUCCESS" : "FAILURE", fields[4]);
        }
        writeFile(output, answer.join('\n').toUtf8());
        return {};
    }

    void run()
    {
        state.checkSumVornTempPath = dir.path() + "/";
        state.mTotalFileCount = qint32(files.size());
        DriverChecksumLinks::Hooks hooks;
        hooks.cancelled = [this] {
            std::lock_guard lock(state.lock());
            return state.mIsBackupCancel;
        };
        hooks.ended = [this] { return ended.load(); };
        hooks.checksumPage = [this] {
            std::lock_guard lock(dbLock);
            QStringList page;
            for (const File &f : files)
                if (!pagedChecksums.contains(f.checksum) && !page.contains(f.checksum) && page.size() < 1000)
                    page << f.checksum;
            for (const QString &c : page)
                pagedChecksums.insert(c);
            return page;
        };
        hooks.fileForEachChecksum = [this](const QStringList &checksums) {
            std::lock_guard lock(dbLock);
            QVariantMap result;
            for (File &f : files)
                if (checksums.contains(f.checksum) && !f.considered && !result.contains(f.checksum)) {
                    f.considered = true;
                    result.insert(f.checksum, recordOf(f));
                }
            return result;
        };
        hooks.otherFilesOfChecksums = [this](const QStringList &checksums) {
            std::lock_guard lock(dbLock);
            QVariantList result;
            for (File &f : files)
                if (checksums.contains(f.checksum) && !f.considered) {
                    f.considered = true;
                    result << recordOf(f);
                }
            return result;
        };
        hooks.filesNotConsidered = [this] {
            std::lock_guard lock(dbLock);
            return qint64(std::count_if(files.begin(), files.end(), [](const File &f) { return !f.considered; }));
        };
        hooks.engine.writeInput = [](const QString &path, const QString &text) {
            writeFile(path, text.toUtf8());
            return true;
        };
        hooks.engine.runEngine = [this](const QStringList &arguments) { return engine(arguments); };
        hooks.engine.portArgument = [] { return QString("--port=1"); };
        hooks.engine.passwordFileArgument = [] { return QString("--password-file=/k/pw"); };
        hooks.engine.privateKeyArgument = [] { return QString("--pvt-key=/k/key"); };
        hooks.engine.destination = [] { return QString("carol@127.0.0.1::home/"); };
        // The engines upload what they are handed, each file a success.
        hooks.writeForUpload = [this](const QVariantList &records) {
            std::lock_guard lock(state.lock());
            handed << records;
            state.mSuccessCount += qint32(records.size());
            state.totaFileCount += records.size();
        };
        hooks.enginesRunning = [] { return false; };
        hooks.stopSequence = [this] { calls << "stopSequence"; };
        hooks.resetForCancel = [this] { calls << "resetForCancel"; };
        hooks.cleanUpSection = [this] { calls << "cleanUpSection"; };
        hooks.wait = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        hooks.stallLimit = std::chrono::seconds(2);
        DriverChecksumLinks(state, hooks, queue).fetchChecksumsFromDBAndUploadFiles();
    }

    QStringList handedPaths() const
    {
        QStringList paths;
        for (const QVariantList &batch : handed)
            for (const QVariant &r : batch)
                paths << r.toMap().value("FILE_PATH").toString();
        paths.sort();
        return paths;
    }
};

// Every checksum held: one file per checksum is checked, the other files of each are linked, all
// count in sync, nothing reaches the engines and the flow ends the run itself.
TEST_F(DriverChecksumLinksTest, HeldChecksumsAreLinkedAndTheRunEndsWithoutTheEngines)
{
    add("c1", 3);
    add("c2", 1);
    add("c3", 2);
    held = {"c1", "c2", "c3"};
    run();
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(linkRuns, 1) << "the three other files go in one run once few files are left";
    EXPECT_EQ(state.fileInSyncCount, 6);
    EXPECT_EQ(state.mFailureCount, 0);
    EXPECT_EQ(calls, QStringList{"cleanUpSection"});
    EXPECT_TRUE(state.mFilesEnumerationDone);
    EXPECT_FALSE(state.isLinkCreationInProgress);
    EXPECT_TRUE(QFile::exists(dir.path() + "/checksum0.txt")) << "the check's input is numbered by its count";
}

// Checksums the account lacks are uploaded, their other local files too; a refused link sends its
// file to the engines; the run ends once every file is counted.
TEST_F(DriverChecksumLinksTest, MissingChecksumsAndRefusedLinksGoToTheEngines)
{
    add("c1", 2);
    add("new", 2);
    add("c3", 3);
    held = {"c1", "c3"};
    linkFails = {"/set/c3-2"};
    run();
    EXPECT_EQ(handedPaths(), (QStringList{"/set/c3-2", "/set/new-0", "/set/new-1"}));
    EXPECT_EQ(state.fileInSyncCount, 4);
    EXPECT_EQ(state.mSuccessCount, 3);
    EXPECT_EQ(state.mFailureCount, 0);
    EXPECT_FALSE(state.fileExists);
    EXPECT_EQ(calls, QStringList{"cleanUpSection"});
    // A handed-over file carries the local time text of its modification date, as the lists need.
    for (const QVariantList &batch : handed)
        for (const QVariant &r : batch)
            EXPECT_EQ(r.toMap().value("CHECKSUM_FILELMD"), "01-15-2024 10:00:00");
}

// 1,900 uploads waiting are handed over while pages still come; fewer wait for the last page.
TEST_F(DriverChecksumLinksTest, UploadsAreHandedOverOnce1900Wait)
{
    for (int i = 0; i < 2500; ++i)
        add(QString("n%1").arg(i), 1);
    run();
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[0].size(), 2000) << "two pages of 1,000 reach 1,900";
    EXPECT_EQ(handed[1].size(), 500);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(calls, QStringList{"cleanUpSection"});
}

// A check that leaves error text tells nothing: its files and their checksums' other files count
// as failed, nothing is sent and the run still ends.
TEST_F(DriverChecksumLinksTest, ACheckWithErrorTextFailsItsFiles)
{
    add("c1", 2);
    add("c2", 1);
    held = {"c1"};
    checkError = "qvorn error: connection refused";
    run();
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_EQ(state.mFailureCount, 3);
    EXPECT_EQ(state.mFailedBackupFiles.size(), 3);
    EXPECT_EQ(state.fileInSyncCount, 0);
    EXPECT_EQ(calls, QStringList{"cleanUpSection"});
}

// A cancel seen while paging resets the database and ends the run; with no engine running the
// list writing's stop sequence runs first.
TEST_F(DriverChecksumLinksTest, ACancelWhilePagingEndsTheRun)
{
    for (int i = 0; i < 1500; ++i)
        add(QString("n%1").arg(i), 1);
    onCheck = [this] {
        std::lock_guard lock(state.lock());
        state.mIsBackupCancel = true;
    };
    run();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(calls, (QStringList{"stopSequence", "resetForCancel", "cleanUpSection"}));
    EXPECT_TRUE(state.mFilesEnumerationComplete);
}

// The job's clean-up while the flow pages: the flow stops where it is and leaves the job's end,
// which already runs, to itself: no second page, no reset, no second clean-up.
TEST_F(DriverChecksumLinksTest, TheJobsCleanUpStopsTheFlowWithoutAnEndOfItsOwn)
{
    for (int i = 0; i < 1500; ++i)
        add(QString("n%1").arg(i), 1);
    onCheck = [this] { ended = true; };
    run();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
}

} // namespace
