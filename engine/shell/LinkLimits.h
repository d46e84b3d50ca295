#pragma once

#include <QString>
#include <QtGlobal>

// What one user may hold of the local message server. Bytes of frames not yet whole count
// against the peer's user across all its connections, so no number of connections lets a user
// make the root engine keep more than the limit.
struct LinkLimits {
    int maxConnectionsPerUser = 16;
    // Room for two frames of the largest size the reader takes.
    qint64 maxBufferedBytesPerUser = 40 * 1024 * 1024;
    // Answers a peer leaves unread: past this the engine drops the connection rather than keep
    // them (room for two of the largest frames).
    qint64 maxUnreadBytesPerConnection = 32 * 1024 * 1024;
    // How long a connection may leave a frame unfinished without sending more of it.
    int unfinishedFrameIdleMs = 30000;

    // Whether the text can be the name of a profile: a user name of this system, so nothing
    // that a name lookup would cut short (NUL) or read as a path, a list or an option.
    static bool isProfileName(const QString &name);
};
