#pragma once

#include <QString>

// The thumbnail queue of one account. The operations a backup's manager uses do nothing until the
// thumbnail part of the engine gives them their body.
class ThumbnailOperationManager {
public:
    virtual ~ThumbnailOperationManager() = default;
    // The account folder the thumbnails go to (the computer name on the account).
    virtual void setMDestinationPath(const QString &) {}
    virtual void addToCraeteThumbnail(const QString &) {}
    // Sends the images of the unfinished batch.
    virtual void creatAndUploadResidualThumbnail() {}
};
