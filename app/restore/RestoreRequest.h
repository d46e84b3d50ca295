#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The operation details of a restore request ("clientCoreOperation" data, before the application
// adds the session's keys): what each restore type asks for and the completion every request
// goes through, from the restore view's state at the moment of sending.
class RestoreRequest {
public:
    struct Context {
        bool localDisk = false;       // the source is a local or Wi-Fi device
        bool dedup = false;           // the account keeps its files per computer
        bool snapshot = false;        // a dedup account browsing a snapshot
        QString endDate;              // the snapshot's end, "MM-dd-yyyy HH:mm:ss" local time
        QString deviceId, nickName;   // the dedup device restored from
        QString restoreLocation;      // the destination field's text
        QString localVolume;          // the local device pop-up's title
        bool newDBVorn = false;       // the account uses the database-based storage flow
        bool localSearch = false;     // the search that chose the items ran on a local device
        int selectedTag = 0;          // the chosen folder version
    };

    static constexpr int kStart = 0;
    static constexpr int kStop = 3;

    RestoreRequest() = delete;

    // The details of a restore type before completion: none (std::nullopt) for the types the
    // restore view does not build itself (1, 2: the version panel; 8: dragged items; 9 and
    // above: nothing); an empty map for the restore button (3), which the completion fills.
    static std::optional<QVariantMap> detailsForType(int type, const Context &context);
    // Adds the destination, the action, the local device, the snapshot and the device.
    static QVariantMap complete(const QVariantMap &details, int action, const Context &context);
    // A details value that would change a list or argument line (CR, LF or NUL), or empty.
    static QString unsafeValue(const QVariantMap &details);
};
