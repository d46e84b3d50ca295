#pragma once

// The thumbnail queue of one account.
class ThumbnailOperationManager {
public:
    virtual ~ThumbnailOperationManager() = default;
};
