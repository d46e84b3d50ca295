#pragma once

#include "common/network/URLError.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>

// One synchronous request to the console's data store over a web socket of its own: insert rows
// into a table, read a table, or adopt another computer's data. The call opens the socket
// (verified TLS, the handshake headers of its kind), sends the request when connected, pings at
// the interval the server's timeout message asks for, and returns the last message the server
// sent once the server has closed the socket. The wait has a limit (60 s unless set); a call that
// reaches it fails like a closed connection. A new object serves each request. Any thread; the
// call runs an event loop of its own on the calling thread.
class DBReadWriteWebSocketConnection {
public:
    enum OperationType { Read = 1, Insert = 2, Adopt = 3 };

    DBReadWriteWebSocketConnection() = default;

    void setContent(const QVariantMap &content) { mContent = content; }
    void setDbTableName(const QString &table) { mTable = table; }
    void setOperationType(int type) { mOperationType = type; }
    void setTimeLimit(std::chrono::milliseconds limit) { mTimeLimit = limit; }

    // Headers "client" (not for adopt) and "st".
    std::optional<QString> sendSynchronousRequestWithURL(const QString &url, const QString &serverTime,
                                                         URLError *error = nullptr);
    // For adopt: "cname", "pname", "aname", "mid" (the header data's "deviceID"), "anameb64", "st"
    // and "cnameb64" unless aname is empty or equals cname; for any other kind no header at all.
    std::optional<QString> sendSynchronousRequestWithURL(const QString &url, const QString &serverTime,
                                                         const QVariantMap &headerData, URLError *error = nullptr);

    // The request as it goes out (before base64): for tests and the trace.
    QVariantMap requestObject();
    // The ping interval the server's timeout message set; 0 before one arrived.
    double pingIntervalForDB() const { return mPingInterval; }
    // The server's close status of the last call (4009: the token was refused); 0 when none.
    int closeCode() const { return mCloseCode; }

private:
    std::optional<QString> send(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                                URLError *error);

    QVariantMap mContent;
    QString mTable;
    int mOperationType = 0;
    std::chrono::milliseconds mTimeLimit{60000};
    double mPingInterval = 0;
    int mCloseCode = 0;
};
