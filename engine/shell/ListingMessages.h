#pragma once

#include <QString>
#include <QVariantMap>

// What the engine's messages ask of the listing upkeep.
class ListingMessages {
public:
    virtual ~ListingMessages() = default;
    // "DeleteFilesFromDB" for a local drive; `senderProfile` is the peer's own profile, empty for
    // root and for the engine's own messages, which may act for any profile.
    virtual bool deleteFilesFromLocalListing(const QVariantMap &data, const QString &senderProfile) = 0;
    // Queues the current backup account for a listing refresh.
    virtual void notifyDaemonWithOpCode(const QString &code) = 0;
};
