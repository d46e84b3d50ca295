#include "standins/webdav/WebDavServer.h"

#include <QTcpSocket>
#include <QUrl>

namespace {
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 501: return "Not Implemented";
    case 507: return "Insufficient Storage";
    default: return "Error";
    }
}
} // namespace

WebDavServer::WebDavServer(const QString &root, QString failPutText)
    : mStore(root), mFailPutText(std::move(failPutText))
{
    connect(&mServer, &QTcpServer::newConnection, this, &WebDavServer::accept);
}

bool WebDavServer::listen(quint16 port)
{
    return mServer.listen(QHostAddress::LocalHost, port);
}

quint16 WebDavServer::port() const
{
    return mServer.serverPort();
}

void WebDavServer::accept()
{
    while (QTcpSocket *socket = mServer.nextPendingConnection()) {
        mBuffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            mBuffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void WebDavServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = mBuffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > kMaxHead)
                socket->abort();
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        QHash<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        WebDavStore::Answer reply;
        bool refused = true;
        qint64 length = 0;
        bool close = headers.value("connection").toLower() == "close";
        if (request.size() != 3) {
            reply = {400, "bad request line\n", "text/plain"};
            close = true;
        } else if (headers.contains("transfer-encoding")) {
            reply = {411, "send a length\n", "text/plain"};
            close = true;
        } else {
            bool ok = true;
            length = headers.contains("content-length") ? headers.value("content-length").toLongLong(&ok) : 0;
            if (!ok || length < 0 || length > kMaxBody) {
                reply = {413, "body too large\n", "text/plain"};
                close = true;
            } else {
                refused = false;
            }
        }
        if (!refused) {
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            const QString path = QUrl::fromPercentEncoding(request.at(1).split('?').first());
            reply = answer(request.at(0), path, headers, body);
        }
        buffer.remove(0, end + 4 + length);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
        if (!reply.contentType.isEmpty())
            out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += close ? "Connection: close\r\n\r\n" : "\r\n";
        socket->write(out + reply.body);
        if (close) {
            socket->disconnectFromHost();
            return;
        }
    }
}

WebDavStore::Answer WebDavServer::answer(const QByteArray &method, const QString &path,
                                         const QHash<QByteArray, QByteArray> &headers, const QByteArray &body)
{
    if (method == "PUT") {
        if (!mFailPutText.isEmpty() && path.contains(mFailPutText))
            return {507, "device full\n", "text/plain"};
        return mStore.put(path, body);
    }
    if (method == "MKCOL")
        return mStore.mkcol(path);
    if (method == "GET")
        return mStore.get(path);
    if (method == "DELETE")
        return mStore.remove(path);
    if (method == "PROPFIND")
        return mStore.propfind(path, headers.value("depth", "1") == "0" ? 0 : 1);
    return {501, "not implemented\n", "text/plain"};
}
