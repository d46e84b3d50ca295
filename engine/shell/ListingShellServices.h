#pragma once

#include "engine/listing/ListingSystemInfo.h"
#include "engine/shell/ListingMessages.h"

#include <memory>
#include <optional>

class ListingLifecycle;
class LocalReIndexRuns;
class ZazivurAvevezController;

// The engine controller's listing upkeep: the 30-s listing poll with what it needs of the
// controller, and the listing messages. The poll starts when the engine's start-up reaches it.
class ListingShellServices : public ListingMessages {
public:
    explicit ListingShellServices(ZazivurAvevezController &controller);
    ~ListingShellServices() override;

    bool deleteFilesFromLocalListing(const QVariantMap &data, const QString &senderProfile) override;
    bool queueAccountForRefresh(const QString &code, const QStringList &backupSet, const QString &user,
                                const QString &profile) override;
    void startListingPoll() override;
    void startLocalReIndex(const QVariantMap &data, const QString &senderProfile,
                           std::function<void(const QVariantMap &)> reply) override;
    void stopLocalReIndex(const QVariantMap &data, const QString &senderProfile) override;
    QString reIndexedListing(const QVariantMap &data, const QString &senderProfile) const override;
    ListingLifecycle &lifecycle() { return *mLifecycle; }
    // The search text of a storage-service account's files below a start path, run by the transfer
    // engine with the console user's rights; nothing when it failed.
    static std::optional<QString> searchAccountFiles(const QString &account, const QString &startPath);
    // How a refresh's system-information file reaches the account for the profile: through the
    // session-log upload, or not at all while the profile's "MagicFile" marker holds uploads back.
    static ListingSystemInfo::Upload systemInfoUpload(const QString &profile);

private:
    std::unique_ptr<ListingLifecycle> mLifecycle;
    std::unique_ptr<LocalReIndexRuns> mReIndexRuns;
};
