#pragma once

#include "standins/service/ServiceAccountBook.h"
#include "standins/service/ServiceRouter.h"

#include <QSet>
#include <QString>

#include <mutex>

// The account scripts of an older account's listing: the listing request answers the account's
// server listing ("filelist_final.ldb" text, kept in "<store>/listings/<user>.ldb" by whoever sets
// the store up) and marks it prepared; the presence script answers "<num>:yes" once prepared; the
// delete script forgets it, or deletes the paths it names (see forget; on a sister-service
// account from the account's rsync folder). A wrong user or password is answered "Invalid account.".
class ServiceListingApi {
public:
    ServiceListingApi(QString storeDir, ServiceAccountBook *accounts);
    void registerRoutes(ServiceRouter *router);
    QString listingPath(const QString &user) const;

private:
    ServiceHttpResponse listing(const ServiceHttpRequest &request);
    ServiceHttpResponse present(const ServiceHttpRequest &request);
    ServiceHttpResponse forget(const ServiceHttpRequest &request);
    bool signedIn(const QString &user, const QString &password);

    QString mStoreDir;
    ServiceAccountBook *mAccounts;
    std::mutex mLock;
    QSet<QString> mPrepared;
};
