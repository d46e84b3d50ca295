#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>

// The engine's end of the local link for tests of the applications: it listens on 127.0.0.1,
// writes the port file the applications read, accepts their connections, records every frame
// they send and sends frames of the test's choosing. drop() cuts the link as an engine restart
// would.
class RecordingEnginePeer {
public:
    RecordingEnginePeer();
    ~RecordingEnginePeer();

    // Listens (on `port`, or a free one) and writes {"port": N} to `portFile` with `mode`.
    bool start(const QString &portFile, int mode = 0644, quint16 port = 0);
    quint16 port() const;
    // Stops listening and closes every connection (the port file stays).
    void stop();

    // Frames received from every connection so far, decoded, in order of arrival.
    QList<QVariantMap> frames() const { return mFrames; }
    QList<QVariantMap> framesOfType(const QString &type) const;
    void clearFrames() { mFrames.clear(); }
    int connectionCount() const { return mAccepted; }
    bool hasConnection() const;

    // The engine's "operationProgress" message of one operation of `user` and `profile` as the
    // applications take it (its keys at the top).
    struct Operation {
        int type = 0;
        int detailed = 0;
        QString user;
        QString profile;
    };
    static QVariantMap progressMessage(const Operation &operation, int progressType,
                                       const QVariantMap &operationData = {});
    // The engine's "operationQueued" data for a start of the operation it keeps until the run
    // "the running one" ends; the run to come echoes `requestId`.
    static QVariantMap queuedAnswer(const Operation &operation, const QString &requestId = {});

    // To the newest connection: a message, a raw frame body, or bytes as they are.
    void send(const QString &type, const QVariant &data);
    void sendMessage(const QVariantMap &message);
    void sendBody(const QByteArray &body);
    void sendBytes(const QByteArray &bytes);
    // Closes the open connections; the server keeps listening.
    void drop();

    // Runs the event loop until the condition holds or `milliseconds` pass.
    static bool waitFor(const std::function<bool()> &condition, int milliseconds = 5000);
    bool waitForFrames(int count, int milliseconds = 5000);
    bool waitForConnections(int count, int milliseconds = 5000);

private:
    void accept();

    QTcpServer mServer;
    QList<QPointer<QTcpSocket>> mSockets;
    QList<QVariantMap> mFrames;
    int mAccepted = 0;
};
