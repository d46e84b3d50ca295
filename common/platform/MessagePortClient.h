#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QString>

// The sending end of a named message port: one blocking connection to the socket at a path, kept
// for the next send while the peer holds it open. Connecting and sending wait at most the time-out,
// and so does waiting for the acknowledgement. The peer must be a process of this same user.
class MessagePortClient {
public:
    explicit MessagePortClient(int timeoutMs);
    ~MessagePortClient();
    MessagePortClient(const MessagePortClient &) = delete;
    MessagePortClient &operator=(const MessagePortClient &) = delete;

    // Sends one frame and waits for the acknowledgement; on any failure the connection is
    // dropped, so the next send looks the port up again.
    Result<bool> send(const QString &socketPath, const QByteArray &frame);
    void disconnect();

private:
    Result<bool> connectTo(const QString &socketPath);
    bool stillOpen() const;

    int mTimeoutMs;
    int mFd = -1;
    QString mPath;
};
