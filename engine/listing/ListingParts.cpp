#include "listing/ListingParts.h"

#include "foundation/UserDS.h"
#include "listing/LocalListingQueue.h"
#include "listing/LocalListingSearch.h"
#include "listing/LocalListingUpdater.h"
#include "listing/OnlineListingUpdater.h"
#include "operations/QuarvelRestoreSearchController.h"

void installListingParts(UserDS &registry)
{
    registry.setLocalQBDBQueueWrapperFactory(
        [](const QString &path, bool dedup, const QString &profile) -> std::shared_ptr<LocalQBDBQueueWrapper> {
            return LocalListingQueue::make(path, dedup, profile);
        });
    registry.setDBManagerFactory([] { return std::make_shared<OnlineListingUpdater>(); });
    registry.setLocalDBManagerFactory([] { return std::make_shared<LocalListingUpdater>(); });
    QuarvelRestoreSearchController::setLocalSearch(&LocalListingSearch::search);
}
