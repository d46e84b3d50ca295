#pragma once

#include "shell/ListingMessages.h"

#include <memory>

class ListingLifecycle;
class ZazivurAvevezController;

// The engine controller's listing upkeep: the 30-s listing poll with what it needs of the
// controller, and the listing messages. The poll starts when the engine's start-up reaches it.
class ListingShellServices : public ListingMessages {
public:
    explicit ListingShellServices(ZazivurAvevezController &controller);
    ~ListingShellServices() override;

    bool deleteFilesFromLocalListing(const QVariantMap &data, const QString &senderProfile) override;
    void notifyDaemonWithOpCode(const QString &code) override;
    bool queueAccountForRefresh(const QString &code, const QStringList &backupSet, const QString &user,
                                const QString &profile) override;
    void startListingPoll() override;
    ListingLifecycle &lifecycle() { return *mLifecycle; }

private:
    std::unique_ptr<ListingLifecycle> mLifecycle;
};
