#pragma once

#include "standins/service/ServiceAccountBook.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QVariantMap>

class QWebSocket;
class QWebSocketServer;

// The web console's side of the computer's remote-management sockets, over TLS on 127.0.0.1:
// - "/ws/vornnotify/<account>[/<account>]/<device>/": the session socket of one computer. The
//   opening handshake must carry the client identifier and a server-time token the service has
//   not revoked (else the socket is closed with status 4009). The service announces its idle
//   timeout, relays the console pages' messages to the computer and journals what the computer
//   pushed to "<store>/console/pushed.jsonl" (decoded JSON, one object a line).
// - "/ws/vornnotifydb/<account>/[prop/]": one store request per socket (insert, read, adopt),
//   answered and closed; the tables live in "<store>/console/db/<account>/<table>.json".
// - "/console": a console page, admitted with the header "console-secret" holding the text of
//   "<store>/console/secret" (owner-only, made on first start). It sends JSON control objects
//   ({"control": "attach", "cname", "pname"}, {"control": "send", "message": {...}},
//   {"control": "revoke"}, {"control": "drop"}) and receives {"pushed": object} for every message
//   its computer pushes.
// Every session handshake is journalled to "<store>/console/connections.jsonl": path, headers,
// origin and the token's time.
class ServiceConsoleServer : public QObject {
    Q_OBJECT
public:
    ServiceConsoleServer(QString storeDir, QSslConfiguration tls, QObject *parent = nullptr);
    ~ServiceConsoleServer() override;

    bool listen(quint16 port, QString *error = nullptr);
    quint16 port() const;
    // The idle timeout the service announces on every socket, in seconds.
    void setTimeoutSeconds(int seconds) { mTimeoutSeconds = seconds; }

    static QString secretPath(const QString &storeDir);

private:
    struct Session {
        QWebSocket *socket = nullptr;
        QString cname;
        QString pname;
        qint64 tokenTime = 0;
    };
    struct Page {
        QWebSocket *socket = nullptr;
        QWebSocket *computer = nullptr;
        // The computer the page asked for; it is attached again whenever that computer connects.
        bool attaching = false;
        QString cname;
        QString pname;
    };

    void accept();
    void acceptSession(QWebSocket *socket);
    void acceptStore(QWebSocket *socket);
    void acceptPage(QWebSocket *socket);
    void sessionMessage(QWebSocket *socket, const QString &text);
    void storeMessage(QWebSocket *socket, const QString &account, const QString &text);
    void pageMessage(QWebSocket *socket, const QString &text);
    void sendObject(QWebSocket *socket, const QVariantMap &object);
    void journal(const QString &name, const QVariantMap &entry) const;
    QWebSocket *findComputer(const QString &cname, const QString &pname) const;
    void forget(QWebSocket *socket);

    QString mStoreDir;
    QWebSocketServer *mServer;
    int mTimeoutSeconds = 30;
    qint64 mRevokedBefore = 0;
    QList<Session> mSessions;
    QList<Page> mPages;
};
