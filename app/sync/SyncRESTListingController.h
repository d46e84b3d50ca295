#pragma once

#include "app/restapi/VornRESTListingController.h"

#include <QVariantMap>

// Lists the folders of one folder of the account's cloud drive for the selective-sync chooser:
// the storage web API's folder listing, sent to the sync web server with the sync account's
// credentials from the sync details. Only folders are reported; every listing ends in one
// call-back (an empty folder is an empty success).
class SyncRESTListingController : public VornRESTListingController {
public:
    explicit SyncRESTListingController(QObject *parent = nullptr);

    // The folder to list ("/" for the top) and the details of the sync account ("vornwebserver",
    // "vornwebsrvrip", "DedavirOrod username", "DedavirOrod password" scrambled).
    void startListing(const QVariantMap &syncDetails);

    // The request's form: the user name in lower case, the password unscrambled and the folder,
    // each escaped as a form value ("/" too: the top is sent as "/%2F").
    static QString formFor(const QVariantMap &syncDetails, const QString &folder);
};
