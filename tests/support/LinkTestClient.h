#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <QVariantMap>

// The windowed application's end of the engine's local link in a test: it sends frames and keeps
// every frame that arrives, decoded.
class LinkTestClient {
public:
    bool connectToEngine(quint16 port, int milliseconds = 5000);
    // Takes a connection made elsewhere (TestUsers::connectAs, to speak as another user).
    bool adopt(int descriptor);
    void send(const QString &type, const QVariantMap &data);
    // The messages received since the last clear().
    QList<QVariantMap> messages();
    void clear() { mMessages.clear(); }
    // The first "operationProgress" message of the type received since the last clear(); empty
    // when there is none yet.
    QVariantMap progress(int type);
    // Whether the link to the engine stands: nothing more can arrive once it is gone.
    bool isConnected() const { return mSocket.state() == QAbstractSocket::ConnectedState; }
    quint16 localPort() const { return mSocket.localPort(); }
    // Whether the message `marker` has arrived; it is taken out of the messages when it has, so
    // that a test that wrote it to the link sees only the engine's own.
    bool takeMarker(const QVariantMap &marker);

private:
    QTcpSocket mSocket;
    QByteArray mReceived;
    QList<QVariantMap> mMessages;
};
