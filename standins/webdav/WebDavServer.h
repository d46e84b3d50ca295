#pragma once

#include "standins/webdav/WebDavStore.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// HTTP/1.1 on 127.0.0.1 only, kept-alive connections, bodies by Content-Length: PUT, MKCOL,
// PROPFIND, GET and DELETE over a WebDavStore. Requests whose path holds `failPutText` are
// answered 507 on PUT, so a client's handling of a refusing device can be seen.
class WebDavServer : public QObject {
public:
    WebDavServer(const QString &root, QString failPutText = {});

    bool listen(quint16 port);
    quint16 port() const;

    static constexpr qint64 kMaxHead = 64 * 1024;
    static constexpr qint64 kMaxBody = 256 * 1024 * 1024;

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    WebDavStore::Answer answer(const QByteArray &method, const QString &path, const QHash<QByteArray, QByteArray> &headers,
                               const QByteArray &body);

    QTcpServer mServer;
    WebDavStore mStore;
    QString mFailPutText;
    QHash<QTcpSocket *, QByteArray> mBuffers;
};
