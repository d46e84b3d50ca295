#include "engine/listing/ListingParts.h"

#include "engine/foundation/UserDS.h"
#include "engine/listing/LocalListingQueue.h"
#include "engine/listing/LocalListingSearch.h"
#include "engine/listing/LocalListingUpdater.h"
#include "engine/listing/OnlineListingUpdater.h"
#include "engine/operations/QuarvelRestoreSearchController.h"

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
