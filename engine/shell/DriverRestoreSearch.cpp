#include "engine/shell/DriverRestoreSearch.h"

DriverRestoreSearch::DriverRestoreSearch(std::unique_ptr<SearchController> search, Events events)
    : mSearch(std::move(search)), mEvents(std::move(events))
{
    mSearch->setDelegate(this);
}

DriverRestoreSearch::~DriverRestoreSearch()
{
    mSearch->setDelegate(nullptr);
    if (mSearch->isRunning())
        mSearch->cancelSearch();
}

void DriverRestoreSearch::searchDidStart(SearchController &)
{
    if (auto *events = mEvents())
        events->didStart();
}

void DriverRestoreSearch::searchDidReceiveData(const QVariantList &files, SearchController &)
{
    if (auto *events = mEvents())
        events->didReceiveData(files);
}

void DriverRestoreSearch::searchDidFinishSuccessfully(SearchController &)
{
    if (auto *events = mEvents())
        events->didFinishSuccessfully();
}

void DriverRestoreSearch::searchDidFailWithError(const QString &error, SearchController &)
{
    if (auto *events = mEvents())
        events->didFailWithError(error);
}

void DriverRestoreSearch::searchDidCancel(SearchController &)
{
    if (auto *events = mEvents())
        events->didCancel();
}
