// The engine watches a user's set with root's eyes (fanotify sees the whole file system), so her set
// may name a folder of another user that she may not list: what happens in it is never hers to see.
#include "engine/enumeration/CDPController.h"

#include "tests/support/KernelFileEventsTestAccess.h"
#include "tests/support/TestUsers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { Fanotify, Inotify };

struct Sink : CDPChangeReceiver {
    std::mutex lock;
    std::condition_variable changed;
    QStringList records; // "<type> <path> <new path>"

    void updateCDP(const QVariantMap &record) override
    {
        const QVariantMap data = record.value("data").toMap();
        {
            std::lock_guard guard(lock);
            records << QStringLiteral("%1 %2 %3")
                           .arg(record.value("Type").toString(), data.value("filePath").toString(),
                                data.value("newPath").toString())
                           .trimmed();
        }
        changed.notify_all();
    }
    void changesMissed(const QStringList &) override {}

    bool waitFor(const QString &path)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return std::any_of(records.cbegin(), records.cend(),
                               [&](const QString &r) { return r.contains(path); });
        });
    }
};

class ChangesOfAnotherUser : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        QString why;
        her = TestUsers::first(&why);
        him = her ? TestUsers::second(&why) : std::nullopt;
        if (!her || !him)
            GTEST_SKIP() << why.toStdString();
        KernelFileEventsTestAccess::setFanotifyAllowed(GetParam() == Kind::Fanotify);
        ASSERT_TRUE(root.isValid());
        TestUsers::allowTraversal(root.path());
        herFolder = root.path() + "/homes/" + her->name + "/Documents";
        hisPrivate = root.path() + "/homes/" + him->name + "/private";
        shared = root.path() + "/shared";
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*her, root.path() + "/homes/" + her->name));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*her, herFolder));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*him, root.path() + "/homes/" + him->name));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*him, hisPrivate));
        // A folder every user writes, as /tmp is.
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    }
    void TearDown() override { KernelFileEventsTestAccess::setFanotifyAllowed(true); }

    // Writes a file as him, then moves a second one from his private folder into the shared one.
    int hisChanges() const
    {
        const QByteArray secret = QFile::encodeName(hisPrivate + "/his-secret.txt");
        const QByteArray moving = QFile::encodeName(hisPrivate + "/his-draft.txt");
        const QByteArray arrived = QFile::encodeName(shared + "/arrived.txt");
        return TestUsers::runAs(*him, [=] {
            for (const QByteArray &name : {secret, moving}) {
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, "x", 1) != 1)
                    return 1;
                ::close(fd);
            }
            return ::rename(moving.constData(), arrived.constData()) == 0 ? 0 : 2;
        });
    }

    std::optional<TestUser> her, him;
    QTemporaryDir root;
    QString herFolder, hisPrivate, shared;
};

std::string kindName(const testing::TestParamInfo<Kind> &info)
{
    return info.param == Kind::Fanotify ? "Fanotify" : "Inotify";
}

} // namespace

TEST_P(ChangesOfAnotherUser, HerSetNamingHisPrivateFolderShowsHerNothingOfIt)
{
    Sink sink;
    CDPController watch("her@example.com", her->name, "Online", true);
    watch.setBackupSetReader([&] { return QStringList{herFolder, hisPrivate, shared}; });
    watch.setMainController(&sink);
    watch.startCDP();
    if (!watch.waitUntilWatching(20000)) {
        watch.stopCDP();
        if (GetParam() == Kind::Fanotify)
            GTEST_SKIP() << "fanotify is refused here; the inotify case covers the watcher";
        FAIL() << "no file-event source could be opened";
    }

    ASSERT_EQ(hisChanges(), 0);
    // Her own change after his: once it is seen, his have been handed on, or never will be.
    const QString marker = herFolder + "/marker";
    ASSERT_TRUE(QDir().mkdir(marker));
    const bool seen = sink.waitFor(marker);
    watch.stopCDP();
    ASSERT_TRUE(seen) << "her own change was not seen";

    std::lock_guard guard(sink.lock);
    for (const QString &record : std::as_const(sink.records))
        EXPECT_FALSE(record.contains(hisPrivate)) << record.toStdString();
    // What came into a folder she may list did come: as a new file there, from nowhere of hers.
    EXPECT_TRUE(sink.records.contains("Creation " + shared + "/arrived.txt"))
        << sink.records.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(BySource, ChangesOfAnotherUser, testing::Values(Kind::Fanotify, Kind::Inotify),
                         kindName);
