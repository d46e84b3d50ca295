#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// What the engine's messages ask of the listing upkeep.
class ListingMessages {
public:
    virtual ~ListingMessages() = default;
    // "DeleteFilesFromDB" for a local drive; `senderProfile` is the peer's own profile, empty for
    // root and for the engine's own messages, which may act for any profile.
    virtual bool deleteFilesFromLocalListing(const QVariantMap &data, const QString &senderProfile) = 0;
    // A finished backup of `user` in `profile` asks for a refresh of the account's listing.
    virtual bool queueAccountForRefresh(const QString &code, const QStringList &backupSet, const QString &user,
                                        const QString &profile) = 0;
    // Starts the 30-s listing poll (once; a second call changes nothing).
    virtual void startListingPoll() = 0;
    // "LocalReIndexDatabase": re-indexes the listing of the sender's local restore device; every
    // start and end goes to `reply` as the data of a frame of that name. `senderProfile` as above.
    virtual void startLocalReIndex(const QVariantMap &data, const QString &senderProfile,
                                   std::function<void(const QVariantMap &)> reply) = 0;
    // "StopLocalReIndexDatabase": stops the profile's re-index, which then reports its failure.
    virtual void stopLocalReIndex(const QVariantMap &data, const QString &senderProfile) = 0;
    // The listing database the engine's own last good re-index of the message's account wrote for
    // the profile; empty when there was none (a path named by the message is never taken).
    virtual QString reIndexedListing(const QVariantMap &data, const QString &senderProfile) const
    {
        (void)data;
        (void)senderProfile;
        return {};
    }
};
