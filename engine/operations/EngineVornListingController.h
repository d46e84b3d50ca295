#pragma once

#include <QString>

namespace engine {

class EngineSupportFileManager;

// The engine's form of the storage-service listing controller, as the remote-management channel
// makes it: it reads its paths (application folder name, last sign-in details, listing-database
// folder, the account) from the catalogue the channel hands it.
class EngineVornListingController {
public:
    // Not owned: the channel keeps the catalogue for as long as it lists.
    EngineSupportFileManager *supportFileManager() const { return mSupportFileManager; }
    void setSupportFileManager(EngineSupportFileManager *catalogue) { mSupportFileManager = catalogue; }

    // Every "//" becomes "/" in one pass from the left, then one leading and one trailing "/" go:
    // "///a" gives "/a", "/a/b/" gives "a/b", "/" gives "".
    static QString removeLeadTrailSlash(const QString &path);

private:
    EngineSupportFileManager *mSupportFileManager = nullptr;
};

} // namespace engine
