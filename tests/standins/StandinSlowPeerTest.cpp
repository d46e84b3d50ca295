// The transfer engine's uploads over a connection whose far end reads slowly, as a loaded machine's
// service does: the engine's socket fills while answers to the chunks before come back, and its
// writes have to go on where they stopped.
#include "tests/standins/StandinHarness.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP relay on 127.0.0.1 in front of the service. What the client sends goes on in small pieces
// through a small receive buffer, with a pause after each; the service's answers go back at once.
class SlowReadingRelay {
public:
    explicit SlowReadingRelay(quint16 target) : mTarget(target)
    {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before listen(), so that every accepted socket has it from its first byte on.
        const int small = 8 * 1024;
        ::setsockopt(mListener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (::bind(mListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(mListener, 16) != 0 ||
            ::getsockname(mListener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        mPort = ntohs(address.sin_port);
        mAccepting = std::thread([this] { accept(); });
    }
    ~SlowReadingRelay()
    {
        mStop = true;
        ::shutdown(mListener, SHUT_RDWR);
        if (mAccepting.joinable())
            mAccepting.join();
        std::lock_guard lock(mMutex);
        for (std::thread &pipe : mPipes)
            pipe.join();
        ::close(mListener);
    }

    quint16 port() const { return mPort; }
    int connections() const { return mConnections; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void accept()
    {
        for (;;) {
            const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || mStop) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(mTarget);
            if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            ++mConnections;
            std::lock_guard lock(mMutex);
            mPipes.emplace_back([this, client, server] { relay(client, server); });
        }
    }
    // Both directions on one thread: the client's bytes 4 KiB at a time with a pause between, the
    // server's as they come.
    void relay(int client, int server)
    {
        char buffer[64 * 1024];
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!mStop) {
            if (::poll(both, 2, 100) < 0)
                break;
            if (both[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::read(server, buffer, sizeof buffer);
                if (got <= 0 || !sendAll(client, buffer, got))
                    break;
            }
            if (both[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::read(client, buffer, 4 * 1024);
                if (got <= 0 || !sendAll(server, buffer, got))
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
        ::close(client);
        ::close(server);
    }
    static bool sendAll(int fd, const char *bytes, ssize_t size)
    {
        while (size > 0) {
            const ssize_t put = ::send(fd, bytes, size_t(size), MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            bytes += put;
            size -= put;
        }
        return true;
    }

    quint16 mTarget;
    quint16 mPort = 0;
    int mListener = -1;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    std::thread mAccepting;
    std::mutex mMutex;
    std::vector<std::thread> mPipes;
};

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

} // namespace

// A file of many chunks goes through whole, and comes back byte for byte.
TEST(StandinSlowPeer, ALargeUploadThroughAFullSocketArrivesWhole)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("erin"), QStringLiteral("pw"));
    const QString password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
    SlowReadingRelay relay(h.port());
    ASSERT_NE(relay.port(), 0);

    const QString file = h.path(QStringLiteral("src/large.bin"));
    QDir().mkpath(QFileInfo(file).path());
    const QByteArray content = noise(12 * 1024 * 1024);
    TestFiles::write(file, content);
    const QString list = h.writeList(QStringLiteral("File_0"), {file});
    const StandinHarness::EngineRun backup = h.runEngine(
        {QStringLiteral("--files-from=") + list, QStringLiteral("--relative"), QStringLiteral("--xml-output"),
         QStringLiteral("--encode"), QStringLiteral("--password-file=") + password,
         QStringLiteral("--temp=") + h.root(), QStringLiteral("/"),
         QStringLiteral("--port=%1").arg(relay.port()), QStringLiteral("erin@127.0.0.1::home/Mac")});
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();
    EXPECT_TRUE(backup.errLines.isEmpty()) << backup.errText().toStdString();
    EXPECT_GT(relay.connections(), 0);

    // Back from the service itself, around the relay.
    const QString into = h.path(QStringLiteral("restored"));
    const QString argFile =
        h.writeList(QStringLiteral("ArgData_0.txt"),
                    {QStringLiteral("--files-from=") + h.writeList(QStringLiteral("restore-list"), {file}),
                     QStringLiteral("--xml-output"), QStringLiteral("--encode"), QStringLiteral("--relative"),
                     QStringLiteral("--password-file=") + password, QStringLiteral("--port=%1").arg(h.port()),
                     QStringLiteral("erin@localhost::home//Mac/"), into});
    const StandinHarness::EngineRun restore = h.runEngine({QStringLiteral("--utf8-cmd=") + argFile});
    ASSERT_EQ(restore.exitCode, 0) << restore.errText().toStdString();
    EXPECT_TRUE(TestFiles::readOrMissing(into + file) == content) << "the restored copy differs";
}
