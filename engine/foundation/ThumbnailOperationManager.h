#pragma once

#include <QString>

// The thumbnail queue of one account. The operations a backup's manager uses do nothing until the
// thumbnail part of the engine gives them their body.
class ThumbnailOperationManager {
public:
    virtual ~ThumbnailOperationManager() = default;
    // The account folder the thumbnails go to (the computer name on the account).
    virtual void setMDestinationPath(const QString &) {}
    // The profile whose files the images are: they are read with that user's rights.
    virtual void setProfile(const QString &) {}
    virtual void addToCraeteThumbnail(const QString &) {}
    // Sends the images of the unfinished batch.
    virtual void creatAndUploadResidualThumbnail() {}
};
