#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// How the remote-management sockets are addressed and opened: the socket URLs, the base64 path
// segments with their escape for "/", the opening-handshake headers and the ping interval the
// server's idle timeout asks for. The server host, port and the site named in "Origin" are
// settings ("RemoteManagePort", "WebSiteURL"); the identifier and the escape are the service's.
class RemoteConnectionFormat {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    RemoteConnectionFormat() = delete;

    // Marks a connection as coming from the engine.
    static QString clientIdentifier();
    // Stands for "/" inside a base64 path segment.
    static QString pathEscape();
    // Base64 of the UTF-8 text with every "/" replaced by the path escape.
    static QString pathSegment(const QString &text);

    // The port of the remote-management server ("RemoteManagePort", "443" when unset).
    static QString serverPort();
    // The https address of the service's site the handshake names as its origin ("WebSiteURL").
    static QString origin();

    // "wss://server:port/ws/vornnotify/<account segment(s)>/<device segment>/". The account
    // segment is the parent's and then the user's when a parent is named (not null, not empty)
    // and differs from the user, else the user's alone; the device segment is "<machine>_<profile>".
    // User and parent are lower-cased.
    static QString sessionSocketUrl(const QString &server, const QString &port, const QString &user,
                                    const QString &parent, const QString &machineId, const QString &profile);
    // "wss://server:port/ws/vornnotifydb/<account>/", with "prop/" for the propagated policies; the
    // account is the parent when one is named (not empty), else the user, lower-cased unless the
    // holder's case is asked for (the account-status check names it as given).
    enum class HolderCase { Lower, AsGiven };
    static QString storeSocketUrl(const QString &server, const QString &port, const QString &user,
                                  const QString &parent, bool propagation = false,
                                  HolderCase holderCase = HolderCase::Lower);

    // The session socket's headers. "st" is left out when the token is empty; "cnameb64" is left
    // out when the parent is empty or equals the user (a null parent counts as different).
    static Headers sessionHeaders(const QString &user, const QString &parent, const QString &profile,
                                  const QString &machineId, const QString &serverTime);

    // A device identifier as the console's requests carry it: "0r4t", the id, "6m9p".
    static QString travellingDeviceId(const QString &deviceId);

    // Seconds between pings for the server's idle timeout: two seconds less, at least three.
    static double pingIntervalForTimeout(double timeoutSeconds);
};
