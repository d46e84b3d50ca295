// The engine writes each user's day file of session records below her home, locking her records
// folder against her own programs: a lock she holds for ever may delay her records alone.
#include "tests/engine/privileges/PrivilegeFixture.h"
#include "tests/support/EventWait.h"

#include "engine/operations/QuarvelOperationLogsController.h"

#include <QDeadlineTimer>
#include <QDomDocument>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace privilegetest;

namespace {

QDomElement record(QDomDocument &document)
{
    QDomElement element = document.createElement("record");
    element.appendChild(QuarvelOperationLogsController::recordTextElement(document, "status", "Success"));
    return element;
}

// Whether a descriptor of this process stands open on the folder.
bool opened(const QString &folder)
{
    const QString target = QFileInfo(folder).canonicalFilePath();
    for (const QFileInfo &fd :
         QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

} // namespace

TEST_F(PrivilegeTest, HerHeldRecordsFolderDelaysNoRecordOfAnotherUser)
{
    const QString herFolder = a.home + "/.local/share/Quarvel/SessionLogs";
    const QString hisFolder = b.home + "/.local/share/Quarvel/SessionLogs";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(a.user, herFolder));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(b.user, hisFolder));

    // She holds her folder's lock with a program of her own.
    QProcess holder;
    holder.start("setpriv", {QString("--reuid=%1").arg(a.user.uid), QString("--regid=%1").arg(a.user.gid),
                             "--clear-groups", "flock", "-x", herFolder, "cat"});
    ASSERT_TRUE(holder.waitForStarted(10000));
    const auto release = qScopeGuard([&] {
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    });
    const auto held = [&] {
        const int fd = ::open(QFile::encodeName(herFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool busy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0)
            ::close(fd);
        return busy;
    };
    const QDeadlineTimer deadline(10000);
    while (!held() && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_TRUE(held()) << "her lock was never held";

    // Her job's record waits on her lock: its open descriptor of her folder is the sign.
    auto hers = std::async(std::launch::async, [&] {
        return QuarvelOperationLogsController::appendRecordToDayFile(herFolder + "/01-02-2030.xml",
                                                                     ProfileOwner(a.profile()), record);
    });
    const QDeadlineTimer waiting(10000);
    while (!opened(herFolder) && !waiting.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(opened(herFolder));

    // His record goes in meanwhile, and hers is still waiting when it is in.
    EXPECT_TRUE(QuarvelOperationLogsController::appendRecordToDayFile(hisFolder + "/01-02-2030.xml",
                                                                      ProfileOwner(b.profile()), record));
    EXPECT_EQ(hers.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "his record waited for her lock";
    QFile his(hisFolder + "/01-02-2030.xml");
    ASSERT_TRUE(his.open(QIODevice::ReadOnly));
    EXPECT_TRUE(his.readAll().contains("<status>Success</status>"));

    // Once she lets go, hers goes in as well.
    holder.closeWriteChannel();
    EXPECT_TRUE(hers.get());
    QFile herFile(herFolder + "/01-02-2030.xml");
    ASSERT_TRUE(herFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(herFile.readAll().contains("<status>Success</status>"));
}
