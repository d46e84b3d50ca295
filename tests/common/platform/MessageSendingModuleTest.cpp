#include "tests/support/MessageSendingModuleTestAccess.h"
#include "tests/support/TestUsers.h"

#include "common/platform/MessageFrame.h"
#include "common/platform/MessageSendingModule.h"
#include "common/platform/UserRuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Collects what a module's delegate receives, on the module's receive thread.
struct Inbox : MessageSendingModuleDelegate {
    void didReceiveIPCMessage(const QVariantList &message) override
    {
        std::lock_guard lock(mutex);
        messages.append(message);
        changed.notify_all();
    }
    bool waitFor(qsizetype count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return messages.size() >= count; });
    }
    QList<QVariantList> received()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::condition_variable changed;
    QList<QVariantList> messages;
};

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
    return address;
}

class MessageSendingModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "tests";
            static char *argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // kept for the process, as a program's is
        }
        ASSERT_TRUE(folder.isValid());
    }
    std::unique_ptr<MessageSendingModule> module(const QString &local, const QString &remote, Inbox *inbox,
                                                 int timeoutMs = 3000)
    {
        auto m =
            std::make_unique<MessageSendingModule>(MessageSendingModule::Options{folder.path(), timeoutMs});
        m->setDelegate(inbox);
        m->setupConnection(local, remote);
        return m;
    }

    QTemporaryDir folder; // 0700, as the user's runtime folder is
};

} // namespace

TEST_F(MessageSendingModuleTest, MessagesTravelBothWaysWithTheirNames)
{
    Inbox monitorInbox, helperInbox;
    const auto monitorNames = MessageSendingModule::monitorPortNames("ABC123", "alice");
    EXPECT_EQ(monitorNames.local, "SyncMDABC123alice");
    EXPECT_EQ(monitorNames.remote, "SyncDMABC123alice");
    const auto helperNames = MessageSendingModuleTestAccess::syncHelperPortNames("ABC123", "alice");
    auto monitor = module(monitorNames.local, monitorNames.remote, &monitorInbox);
    auto helper = module(helperNames.local, helperNames.remote, &helperInbox);
    ASSERT_TRUE(MessageSendingModuleTestAccess::isRegistered(*monitor));
    ASSERT_TRUE(MessageSendingModuleTestAccess::isRegistered(*helper));

    const Result<bool> sent =
        MessageSendingModuleTestAccess::sendIPCMessageAndWait(*monitor, QStringLiteral("Pause Sync"), 502);
    ASSERT_TRUE(sent.ok()) << sent.error().toStdString();
    // Acknowledged only after the delegate had it.
    ASSERT_EQ(helperInbox.received().size(), 1);
    EXPECT_EQ(helperInbox.received().at(0),
              (QVariantList{"Pause Sync", "502", "SyncMDABC123alice", "SyncDMABC123alice"}));

    // A dictionary payload, queued on the sender thread and on a thread of its own.
    const QVariantMap details{{"state", "Reinitialization Start"}, {"count", 3}};
    helper->sendIPCMessage(details, 517, false);
    helper->sendIPCMessage(QStringLiteral("own thread"), 503, true);
    ASSERT_TRUE(monitorInbox.waitFor(2));
    QList<QVariantList> got = monitorInbox.received();
    std::sort(got.begin(), got.end(),
              [](const QVariantList &a, const QVariantList &b) { return a[1].toString() < b[1].toString(); });
    EXPECT_EQ(got.at(0), (QVariantList{"own thread", "503", "SyncDMABC123alice", "SyncMDABC123alice"}));
    EXPECT_EQ(got.at(1)[0].toMap().value("state").toString(), "Reinitialization Start");
    EXPECT_EQ(got.at(1)[0].toMap().value("count").toInt(), 3);
    EXPECT_EQ(got.at(1)[1], QVariant("517"));
}

TEST_F(MessageSendingModuleTest, UnreachableNamesDropTheMessageAndTheNextSendLooksAgain)
{
    Inbox first, second, sender;
    auto a = module("A", "B", &sender);
    EXPECT_FALSE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*a, QStringLiteral("nobody"), 1).ok());
    EXPECT_FALSE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*a, QVariant(), 1).ok())
        << "a null payload is not sent";

    auto b = module("B", "A", &first);
    ASSERT_TRUE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*a, QStringLiteral("one"), 1).ok());
    b.reset(); // the peer ends; a new one takes its name
    EXPECT_FALSE(QFile::exists(folder.filePath("B"))) << "an ended module withdraws its name";
    auto b2 = module("B", "A", &second);
    ASSERT_TRUE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*a, QStringLiteral("two"), 2).ok());
    EXPECT_EQ(first.received().size(), 1);
    ASSERT_EQ(second.received().size(), 1);
    EXPECT_EQ(second.received().at(0).at(0), QVariant("two"));

    // An empty local name registers nothing, and the module still sends.
    Inbox unused;
    auto anonymous = module(QString(), "B", &unused);
    EXPECT_FALSE(MessageSendingModuleTestAccess::isRegistered(*anonymous));
    ASSERT_TRUE(
        MessageSendingModuleTestAccess::sendIPCMessageAndWait(*anonymous, QStringLiteral("three"), 3).ok());
    EXPECT_EQ(second.received().at(1), (QVariantList{"three", "3", "", "B"}));

    // A live module's name is not taken over; closing withdraws it.
    auto rival = module("B", "A", &unused);
    EXPECT_FALSE(MessageSendingModuleTestAccess::isRegistered(*rival));
    b2->setCurrentlyReceivingData();
    EXPECT_FALSE(b2->applicationShouldTerminate());
    EXPECT_FALSE(MessageSendingModuleTestAccess::isRegistered(*b2));
    EXPECT_FALSE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*a, QStringLiteral("four"), 4).ok());
}

TEST_F(MessageSendingModuleTest, ASocketLeftByAnEndedProcessIsReplacedAnythingElseIsNot)
{
    // A socket nobody listens on any more, as a crashed process leaves it.
    const sockaddr_un address = addressOf(folder.filePath("Stale"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    Inbox inbox, unused;
    auto stale = module("Stale", "Other", &inbox);
    EXPECT_TRUE(MessageSendingModuleTestAccess::isRegistered(*stale));
    auto other = module("Other", "Stale", &unused);
    ASSERT_TRUE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*other, QStringLiteral("hi"), 1).ok());
    EXPECT_EQ(inbox.received().size(), 1);

    QFile inTheWay(folder.filePath("File"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    auto blocked = module("File", "Other", &unused);
    EXPECT_FALSE(MessageSendingModuleTestAccess::isRegistered(*blocked));
    EXPECT_TRUE(QFileInfo(folder.filePath("File")).isFile());
}

TEST_F(MessageSendingModuleTest, ASilentPeerGivesAnErrorAfterTheTimeOut)
{
    // Listens and never accepts nor answers.
    const QString path = folder.filePath("Silent");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    Inbox inbox;
    auto sender = module("Talker", "Silent", &inbox, 200);
    const Result<bool> sent =
        MessageSendingModuleTestAccess::sendIPCMessageAndWait(*sender, QStringLiteral("hello"), 506);
    EXPECT_FALSE(sent.ok());
    EXPECT_TRUE(sent.error().contains("no answer in time")) << sent.error().toStdString();
    ::close(fd);
}

TEST_F(MessageSendingModuleTest, MalformedFramesCloseTheConnectionAndReachNobody)
{
    Inbox inbox;
    auto receiver = module("R", "S", &inbox);
    ASSERT_TRUE(MessageSendingModuleTestAccess::isRegistered(*receiver));
    const sockaddr_un address = addressOf(folder.filePath("R"));

    QByteArray oversize(8, '\0');
    oversize[3] = 0x10; // 256 MiB announced
    const QByteArray badJson = QByteArray::fromHex("0400000000000000") + "[1,2";
    const QByteArray wrongShape =
        MessageFrame::encode({"p", "1", "a", "b"}).value().replace("\"1\"", "\"x\"");
    for (const QByteArray &bytes : {oversize, badJson, wrongShape}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        char answer = 0;
        EXPECT_LE(::read(fd, &answer, 1), 0) << "the receiver closes without an acknowledgement";
        ::close(fd);
    }
    EXPECT_TRUE(inbox.received().isEmpty());
}

TEST_F(MessageSendingModuleTest, AnotherUserIsRefused)
{
    QString why;
    const std::optional<TestUser> other = TestUsers::first(&why);
    if (!other)
        GTEST_SKIP() << "needs a second user: " << why.toStdString();

    Inbox inbox;
    auto receiver = module("Mine", "Theirs", &inbox);
    ASSERT_TRUE(MessageSendingModuleTestAccess::isRegistered(*receiver));
    // Open the way to the socket, as a careless folder would: the peer check must still hold.
    const QString path = folder.filePath("Mine");
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    TestUsers::allowTraversal(folder.path());

    const QByteArray frame = MessageFrame::encode({"Pause Sync", "502", "Theirs", "Mine"}).value();
    const sockaddr_un address = addressOf(path);
    const int status = TestUsers::runAs(*other, [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return 2;
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        char answer = 0;
        return ::read(fd, &answer, 1) == 1 ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "connected: " << (status != 2) << ", acknowledged: " << (status == 1);
    EXPECT_TRUE(inbox.received().isEmpty());

    // The same user still gets through (a module takes only a private folder).
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
    auto mine = module("Theirs", "Mine", &inbox);
    EXPECT_TRUE(MessageSendingModuleTestAccess::sendIPCMessageAndWait(*mine, QStringLiteral("ok"), 1).ok());
    EXPECT_EQ(inbox.received().size(), 1);
}

namespace {

// XDG_RUNTIME_DIR for the test's life: set to `value`, or unset when it is null.
class RuntimeVariable {
public:
    explicit RuntimeVariable(const QString &value) : mSaved(qgetenv("XDG_RUNTIME_DIR")) { set(value); }
    ~RuntimeVariable()
    {
        if (mSaved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", mSaved);
    }
    void set(const QString &value)
    {
        if (value.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
    }

private:
    QByteArray mSaved;
};

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A login manager's folder of runtime folders and a home of this user's, both empty, below `base`.
UserRuntimeFolder::Places placesIn(const QTemporaryDir &base)
{
    UserRuntimeFolder::Places places;
    places.runUserRoot = base.filePath("run-user");
    places.home = base.filePath("home");
    EXPECT_TRUE(QDir().mkpath(places.runUserRoot));
    EXPECT_TRUE(QDir().mkdir(places.home));
    ::chmod(QFile::encodeName(places.home).constData(), 0700);
    return places;
}

} // namespace

// The runtime folder of the session, else the login manager's folder of the user, else one in
// the home; one of them open to others, or a link, is passed over or refused.
TEST(UserRuntimeFolder, UsesOnlyAPrivateFolderOfTheUser)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const UserRuntimeFolder::Places places = placesIn(base);
    const QString inHome = places.home + QStringLiteral("/.cache/Quarvel/runtime");
    RuntimeVariable runtime{QString()};

    Result<QString> made = UserRuntimeFolder::path(places);
    ASSERT_TRUE(made.ok()) << made.error().toStdString();
    EXPECT_EQ(made.value(), inHome);
    EXPECT_EQ(modeOf(inHome), 0700u);

    const QString login = QStringLiteral("%1/%2").arg(places.runUserRoot).arg(::geteuid());
    ASSERT_TRUE(QDir().mkdir(login));
    ::chmod(QFile::encodeName(login).constData(), 0700);
    EXPECT_EQ(UserRuntimeFolder::path(places).value(), login);

    const QString session = base.filePath("session");
    ASSERT_TRUE(QDir().mkdir(session));
    ::chmod(QFile::encodeName(session).constData(), 0700);
    runtime.set(session);
    EXPECT_EQ(UserRuntimeFolder::path(places).value(), session);
    ::chmod(QFile::encodeName(session).constData(), 0755);
    EXPECT_EQ(UserRuntimeFolder::path(places).value(), login);
    ::chmod(QFile::encodeName(login).constData(), 0750);
    EXPECT_EQ(UserRuntimeFolder::path(places).value(), inHome);
    runtime.set(QString());

    // A link or an open folder in the home's place is refused, never used.
    ASSERT_TRUE(QDir(inHome).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(session).constData(), QFile::encodeName(inHome).constData()), 0);
    EXPECT_FALSE(UserRuntimeFolder::path(places).ok());
    ::unlink(QFile::encodeName(inHome).constData());
    ASSERT_TRUE(QDir().mkdir(inHome));
    ::chmod(QFile::encodeName(inHome).constData(), 0770);
    EXPECT_FALSE(UserRuntimeFolder::path(places).ok());
}

// Another user made the folder first where the login manager keeps ours: it is neither used nor
// does it leave the user without a folder; the user's sockets go to the user's own home.
TEST(UserRuntimeFolder, AFolderAnotherUserMadeFirstNeitherHoldsNorStopsTheUsersSockets)
{
    QString why;
    const std::optional<TestUser> other = TestUsers::second(&why);
    if (!other)
        GTEST_SKIP() << qPrintable(why);
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const UserRuntimeFolder::Places places = placesIn(base);
    const QString taken = QStringLiteral("%1/%2").arg(places.runUserRoot).arg(::geteuid());
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*other, taken));
    RuntimeVariable runtime{QString()};

    const Result<QString> folder = UserRuntimeFolder::path(places);
    ASSERT_TRUE(folder.ok()) << folder.error().toStdString();
    EXPECT_EQ(folder.value(), places.home + QStringLiteral("/.cache/Quarvel/runtime"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder.value()).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}
