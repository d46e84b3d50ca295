#include "common/vorn/LocalListingSource.h"

#include <mutex>

namespace {

std::mutex gLock;
LocalListingSource::Factory gFactory;

class MissingSource : public LocalListingSource {
public:
    Answer fetchChildrenForPath(const QVariantMap &) override
    {
        Answer answer;
        answer.error = QStringLiteral("no reader of local listing databases is installed");
        return answer;
    }
    Answer searchListing(const QVariantMap &request) override { return fetchChildrenForPath(request); }
};

} // namespace

void LocalListingSource::installFactory(Factory factory)
{
    std::lock_guard lock(gLock);
    gFactory = std::move(factory);
}

std::unique_ptr<LocalListingSource> LocalListingSource::make()
{
    std::lock_guard lock(gLock);
    if (gFactory)
        if (auto source = gFactory())
            return source;
    return std::make_unique<MissingSource>();
}
