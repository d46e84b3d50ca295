#pragma once

// The rebuilder of one (profile, account)'s cleanup database.
class ArchiveCleanupDBRecreateController {
public:
    virtual ~ArchiveCleanupDBRecreateController() = default;
    // Starts the rebuild; returns at once.
    virtual void InitializeArchiveCleanupDBRecreation() = 0;
};
