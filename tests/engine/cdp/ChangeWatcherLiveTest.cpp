#include "engine/enumeration/CDPController.h"
#include "common/platform/KernelFileEvents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/KernelFileEventsTestAccess.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace {

enum class Kind { Fanotify, Inotify };

struct RecordSink : CDPChangeReceiver {
    std::mutex lock;
    std::condition_variable changed;
    QVariantList records;

    void updateCDP(const QVariantMap &record) override
    {
        {
            std::lock_guard guard(lock);
            records << record;
        }
        changed.notify_all();
    }

    QStringList missed;
    void changesMissed(const QStringList &watched) override
    {
        {
            std::lock_guard guard(lock);
            missed << watched;
        }
        changed.notify_all();
    }

    bool waitForMissed()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return !missed.isEmpty(); });
    }

    // The records up to and including the first one for the marker path; empty on time-out.
    QVariantList takeUntil(const QString &marker)
    {
        std::unique_lock guard(lock);
        QVariantList out;
        const bool seen = changed.wait_for(guard, std::chrono::seconds(20), [&] {
            for (const QVariant &r : std::as_const(records))
                if (r.toMap().value("data").toMap().value("filePath").toString() == marker)
                    return true;
            return false;
        });
        if (!seen)
            return {};
        while (!records.isEmpty()) {
            const QVariantMap r = records.takeFirst().toMap();
            out << r;
            if (r.value("data").toMap().value("filePath").toString() == marker)
                break;
        }
        return out;
    }
};

std::string kindName(const testing::TestParamInfo<Kind> &info)
{
    return info.param == Kind::Fanotify ? "Fanotify" : "Inotify";
}

bool writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

class ChangeWatcherLive : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (GetParam() == Kind::Fanotify && ::geteuid() != 0)
            GTEST_SKIP() << "fanotify marks a whole file system and needs root";
        KernelFileEventsTestAccess::setFanotifyAllowed(GetParam() == Kind::Fanotify);
        ASSERT_TRUE(mRoot.isValid());
        mSet = mRoot.path() + "/set";
        mOutside = mRoot.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(mSet + "/folder") && QDir().mkpath(mOutside));
        ASSERT_TRUE(writeFile(mSet + "/existing.txt", "one"));
        ASSERT_TRUE(writeFile(mSet + "/leaving.txt", "bye"));
        ASSERT_TRUE(writeFile(mOutside + "/coming.txt", "hello"));

        mWatcher = std::make_unique<CDPController>("acct", "prof", "Online", true);
        mWatcher->setBackupSetReader([set = mSet] { return QStringList{set}; });
        mWatcher->setMainController(&mSink);
        mWatcher->startCDP();
        if (!mWatcher->waitUntilWatching(20000)) {
            if (GetParam() == Kind::Fanotify)
                GTEST_SKIP() << "fanotify is refused here; the inotify case covers the watcher";
            FAIL() << "no file-event source could be opened";
        }
    }

    void TearDown() override
    {
        if (mWatcher)
            mWatcher->stopCDP(); // prompt on an idle system, or this test hangs
        KernelFileEventsTestAccess::setFanotifyAllowed(true);
    }

    // The records an action caused: a marker folder made after it closes the batch (a folder, as it
    // gives one event only).
    QVariantList recordsOf(const std::function<void()> &action)
    {
        action();
        const QString marker = mSet + QStringLiteral("/marker-%1").arg(++mMarkers);
        EXPECT_TRUE(QDir().mkdir(marker));
        QVariantList out = mSink.takeUntil(marker);
        EXPECT_FALSE(out.isEmpty()) << "no record for the marker";
        if (!out.isEmpty())
            out.removeLast();
        return out;
    }

    QTemporaryDir mRoot;
    QString mSet, mOutside;
    RecordSink mSink;
    std::unique_ptr<CDPController> mWatcher;
    int mMarkers = 0;
};

QStringList summary(const QVariantList &records)
{
    QStringList out;
    for (const QVariant &r : records) {
        const QVariantMap m = r.toMap();
        const QVariantMap d = m.value("data").toMap();
        out << QStringLiteral("%1 %2 %3").arg(m.value("Type").toString(), d.value("filePath").toString(),
                                              d.value("newPath").toString()).trimmed();
    }
    return out;
}

} // namespace

TEST_P(ChangeWatcherLive, FiveKindsOfChangeUnderTheSet)
{
    const QVariantList created = recordsOf([&] { ASSERT_TRUE(writeFile(mSet + "/folder/new.txt", "new")); });
    ASSERT_FALSE(created.isEmpty());
    EXPECT_EQ(summary(created).first(), "Creation " + mSet + "/folder/new.txt");
    // The size as the file's last record gives it: a creation read before the write was done
    // (a busy machine) gives the size of that moment, and the write's own record follows it.
    const QVariantMap lastOfNew = created.last().toMap().value("data").toMap();
    EXPECT_EQ(lastOfNew.value("filePath").toString(), mSet + "/folder/new.txt");
    EXPECT_EQ(lastOfNew.value("fileSize").toLongLong(), 3);
    EXPECT_FALSE(created.first().toMap().value("data").toMap().value("LMD").toString().isEmpty());
    EXPECT_EQ(created.first().toMap().value("backUpType").toString(), "Online");

    const QVariantList modified =
        recordsOf([&] { ASSERT_TRUE(writeFile(mSet + "/existing.txt", "two", QIODevice::Append)); });
    EXPECT_EQ(summary(modified), QStringList{"Content_Modified " + mSet + "/existing.txt"});

    const QVariantList renamed = recordsOf(
        [&] { ASSERT_TRUE(QFile::rename(mSet + "/existing.txt", mSet + "/folder/renamed.txt")); });
    EXPECT_EQ(summary(renamed), QStringList{"Rename " + mSet + "/existing.txt " + mSet + "/folder/renamed.txt"});

    const QVariantList left =
        recordsOf([&] { ASSERT_TRUE(QFile::rename(mSet + "/leaving.txt", mOutside + "/leaving.txt")); });
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().toMap().value("Type").toString(), "Delete");
    EXPECT_EQ(left.first().toMap().value("data").toMap().value("fileSize"), QVariant(QStringLiteral("0")));

    const QVariantList came =
        recordsOf([&] { ASSERT_TRUE(QFile::rename(mOutside + "/coming.txt", mSet + "/coming.txt")); });
    ASSERT_EQ(came.size(), 1);
    EXPECT_EQ(came.first().toMap().value("Type").toString(), "Creation");
    EXPECT_EQ(came.first().toMap().value("data").toMap().value("filePath").toString(), mSet + "/coming.txt");

    const QVariantList folderRenamed =
        recordsOf([&] { ASSERT_TRUE(QDir().rename(mSet + "/folder", mSet + "/folder2")); });
    ASSERT_EQ(folderRenamed.size(), 1);
    EXPECT_EQ(summary(folderRenamed).first(), "Rename " + mSet + "/folder " + mSet + "/folder2");
    EXPECT_TRUE(folderRenamed.first().toMap().value("data").toMap().value("isFolder").toBool());
    // A watch list kept in step with the rename still sees changes below the new name.
    const QVariantList below = recordsOf([&] { ASSERT_TRUE(writeFile(mSet + "/folder2/inner.txt", "x")); });
    ASSERT_FALSE(below.isEmpty());
    EXPECT_EQ(summary(below).first(), "Creation " + mSet + "/folder2/inner.txt");
}

TEST_P(ChangeWatcherLive, EditorSaveThroughATemporaryFileGivesOneCreation)
{
    recordsOf([&] { ASSERT_TRUE(writeFile(mSet + "/document.txt", "draft")); });
    const QVariantList saved = recordsOf([&] {
        ASSERT_TRUE(writeFile(mOutside + "/document.txt.tmp", "final"));
        ASSERT_EQ(::rename(QFile::encodeName(mOutside + "/document.txt.tmp").constData(),
                           QFile::encodeName(mSet + "/document.txt").constData()),
                  0);
    });
    EXPECT_EQ(summary(saved), QStringList{"Creation " + mSet + "/document.txt"});
}

TEST_P(ChangeWatcherLive, ChangesOutsideTheSetMakeNoRecord)
{
    const QVariantList outside = recordsOf([&] {
        ASSERT_TRUE(writeFile(mOutside + "/other.txt", "x"));
        ASSERT_TRUE(writeFile(mRoot.path() + "/setting.txt", "x")); // a sibling named like the set
    });
    EXPECT_TRUE(outside.isEmpty()) << summary(outside).join("; ").toStdString();
}

// The file browser's folder-view file is a type the watcher leaves out, wherever it lies in the set.
TEST_P(ChangeWatcherLive, TheFolderViewFileMakesNoRecordInsideTheSet)
{
    const QVariantList finder = recordsOf([&] {
        ASSERT_TRUE(writeFile(mSet + "/.DS_Store", "x"));
        ASSERT_TRUE(writeFile(mSet + "/folder/.DS_Store", "x"));
    });
    EXPECT_TRUE(finder.isEmpty()) << summary(finder).join("; ").toStdString();
}

TEST_P(ChangeWatcherLive, ASetFolderRenamedAwayAndMadeAgainIsWatchedAgain)
{
    const QString away = mRoot.path() + "/set-away";
    ASSERT_TRUE(QDir().rename(mSet, away));
    ASSERT_TRUE(QDir().mkdir(mSet));
    if (GetParam() == Kind::Inotify) {
        // What is written before the new folder's watch is in place is left to a rescan.
        ASSERT_TRUE(mSink.waitForMissed()) << "the new folder was not watched again";
        std::lock_guard guard(mSink.lock);
        EXPECT_EQ(mSink.missed, QStringList{mSet});
    }
    recordsOf([] {}); // the records of the rename and the new folder
    const QVariantList after = recordsOf([&] {
        ASSERT_TRUE(writeFile(away + "/stray.txt", "x")); // no longer in the set, whatever its old watch says
        ASSERT_TRUE(writeFile(mSet + "/new.txt", "new"));
    });
    const QStringList got = summary(after);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.first(), "Creation " + mSet + "/new.txt");
    EXPECT_TRUE(got.filter("stray").isEmpty()) << got.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangeWatcherLive, testing::Values(Kind::Fanotify, Kind::Inotify), kindName);
