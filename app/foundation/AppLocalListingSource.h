#pragma once

#include "common/vorn/LocalListingSource.h"

// The windowed application's reader of local devices' listing databases: the file
// "<LDBFolderPath>/<UserName>.zpenc", read-only, through the shared listing reader. A database that
// cannot be opened fails the question with the reason; the operations decide what follows.
class AppLocalListingSource : public LocalListingSource {
public:
    Answer fetchChildrenForPath(const QVariantMap &request) override;
    QVariantMap getProperties(const QVariantMap &request) override;
    Answer searchListing(const QVariantMap &request) override;

    // Installs this reader as the source every operation of the application asks.
    static void install();
    // The listing file a request names; empty when the user name is no plain name.
    static QString listingFile(const QVariantMap &request);
};
