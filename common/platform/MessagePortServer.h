#pragma once

#include "common/platform/Result.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <utility>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

// The receiving end of a named message port: a Unix socket at a path that accepts only processes
// of this process's own user (checked with SO_PEERCRED on every connection). Each whole message is
// handed to the handler on the server's thread, then acknowledged. A connection that sends a
// malformed frame or one over the size limit is closed.
class MessagePortServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariantList &message)>;

    MessagePortServer(QString socketPath, Handler handler);
    ~MessagePortServer() override;

    // Binds the socket and serves on the calling thread's event loop. A stale socket left by an
    // ended process is replaced; one a live process answers on is not taken over.
    Result<bool> listen();
    void close();

    // The user id of the process at the other end of a connected Unix socket.
    static std::optional<uid_t> peerUid(int fd);
    // Whether a process answers on the socket at the path.
    static bool isAnswered(const QString &socketPath);

private:
    friend class MessagePortServerTestAccess;
    void acceptPending();
    void serve(QLocalSocket *socket);

    QString mSocketPath;
    Handler mHandler;
    QLocalServer *mServer = nullptr;
    std::optional<std::pair<dev_t, ino_t>> mBound; // the socket file this server made
};
