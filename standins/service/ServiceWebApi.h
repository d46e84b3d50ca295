#pragma once

#include "standins/service/ServiceAccountBook.h"
#include "standins/service/ServiceFaultPlan.h"
#include "standins/service/ServiceFileStore.h"
#include "standins/service/ServiceRouter.h"

#include <QString>

// The service's account web calls: the CGI scripts and REST paths the applications post forms to,
// and the front pages of the ping host and the web site. Replies are small XML or JSON documents
// in the forms the applications parse. Every request is journalled to "<store>/webapi-requests.jsonl"
// (method, path, query, the headers the applications set, the body in Base64 and the common name
// of the client certificate presented), so a test can see exactly what arrived. The journal holds
// what clients sent, secrets included, and is owner-only like the rest of the store.
// Faults of the plan hit these routes under the name "webapi".
class ServiceWebApi {
public:
    // A sync account's own name and password ("sync_" and the account name; a digest of the
    // account), which the transfer session accepts too.
    static QString syncName(const QString &user);
    static QString syncPassword(const ServiceAccountBook::Account &account);
    ServiceWebApi(QString storeDir, ServiceAccountBook *accounts, ServiceFaultPlan *faults);

    void registerRoutes(ServiceRouter *router);
    QString journalPath() const;
    // The port the storage calls reach, given in the server-address answer ("vornsrvrport", and
    // "vornwebsrvrport" since one port serves both); 0 leaves both out.
    void setStoragePort(quint16 port) { mStoragePort = port; }
    // The accounts' files, for the used bytes of the quota answers and the folder listings;
    // without it the used bytes are 0 and listings are empty.
    void setFileStore(ServiceFileStore *store) { mStore = store; }
    // The client update offered (ServiceWebApiUpdate.cpp); no version: the script answers "{}".
    void setUpdateOffer(const QString &version, const QString &setupFile, const QString &signatureFile)
    {
        mAppVersion = version;
        mAppSetup = setupFile;
        mAppSignature = signatureFile;
    }

private:
    using Form = QList<QPair<QString, QString>>;
    using Reply = std::function<ServiceHttpResponse(const ServiceHttpRequest &, const Form &)>;

    void route(ServiceRouter *router, const QByteArray &method, const QString &path, Reply reply);
    void journal(const ServiceHttpRequest &request) const;
    // Whether the form's user (under `userKey`) names an account whose password is under `passwordKey`.
    bool signedIn(const Form &form, const QString &userKey, const QString &passwordKey);

    ServiceHttpResponse serverAddress(const Form &form);
    ServiceHttpResponse validateAccount(const Form &form);
    ServiceHttpResponse quota(const Form &form, bool usedOnly);
    ServiceHttpResponse validateKey(const Form &form);
    ServiceHttpResponse userDetails(const Form &form);
    // The account's details as the user-details script adds them to its reply, as attributes.
    QString accountDetailAttributes(const QString &user) const;
    // The storage web paths that list a folder, now or in a snapshot (ServiceWebApiBrowse.cpp).
    void registerBrowseRoutes(ServiceRouter *router);
    // The sister service's scripts for rsync-type accounts (ServiceWebApiSister.cpp): the listing,
    // the folder size and the snapshot switches, over the account's rsync folder.
    void registerSisterRoutes(ServiceRouter *router);
    static QString field(const Form &form, const QString &key);
    ServiceHttpResponse browse(const Form &form, bool snapshot);
    qint64 usedBytes(const QString &user) const { return mStore ? mStore->usedBytes(user) : 0; }
    // The scripts the engine's schedule reports and local-backup space report post to.
    void registerReportRoutes(ServiceRouter *router);
    // The account server's trusted-device check, code mail and code verification.
    void registerTrustedDeviceRoutes(ServiceRouter *router);
    // The web console's token script: a fresh server-time token for a signed-in account.
    void registerConsoleRoutes(ServiceRouter *router);
    // The polling flow's paths and the enterprise token path (ServiceWebApiPolling.cpp).
    void registerPollingRoutes(ServiceRouter *router);
    // The sync account's creation page and details script (ServiceWebApiSync.cpp).
    void registerSyncRoutes(ServiceRouter *router);
    // The sync credentials the user-details script adds for an account that has a sync account.
    QString syncCredentialAttributes(const QString &user) const;
    // The version script and the download path of the client update.
    void registerUpdateRoutes(ServiceRouter *router);

    QString mStoreDir;
    ServiceAccountBook *mAccounts;
    ServiceFaultPlan *mFaults;
    ServiceFileStore *mStore = nullptr;
    quint16 mStoragePort = 0;
    QString mAppVersion;
    QString mAppSetup;
    QString mAppSignature;
};
