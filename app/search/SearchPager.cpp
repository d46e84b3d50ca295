#include "app/search/SearchPager.h"

#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornSearchController.h"

SearchPager::SearchPager(SearchPagerView &view, QString busyText) : mView(view), mBusyText(std::move(busyText))
{
}

void SearchPager::clear()
{
    mResults.clear();
    mShownEntries.clear();
}

void SearchPager::startFirstPage()
{
    mView.setSegments(false, true);
    mSearch->deleteTempSearchFolder();
    mResults.setCurrRefId(QStringLiteral("0"));
    mResults.setLastFileType(QString());
    mLastRefId = QStringLiteral("0");
}

void SearchPager::receive(const QVariantList &records)
{
    mShownEntries += mResults.addEntries(records, mView.pageKind());
}

bool SearchPager::pageFinished()
{
    if (!mResults.items().isEmpty()) {
        showPageCount();
        mSearch->setMSearchShouldContinue(mResults.pageIsFull());
        if (!mResults.pageIsFull())
            mView.setSegments(std::nullopt, false);
        mSearch->dumpSearchInfoFile(mShownEntries, mLastRefId.toInt());
        return false;
    }
    bool nothingFound = false;
    const int page = mSearch->mCurrentPageIndex();
    if (page > 0) {
        mSearch->setMCurrentPageIndex(page - 1);
        fetchFromFileOrServer(page - 1);
        mView.setSegments(std::nullopt, false);
    } else {
        mView.setSegments(false, false);
        mView.setResultText(QStringLiteral("Items not found"));
        nothingFound = true;
    }
    mSearch->setMSearchShouldContinue(false);
    return nothingFound;
}

void SearchPager::NavigateContent(int tag)
{
    if (!mSearch || mSearch->isRunning())
        return;
    const int current = mSearch->mCurrentPageIndex();
    const int highest = mSearch->mMaxPageIndex();
    if (!mSearch->mSearchShouldContinue() && tag == 1 && current == highest) {
        mView.setSegments(std::nullopt, false);
        return;
    }
    if (tag != 1 && current < 1) {
        mView.setSegments(false, std::nullopt);
        showPageCount();
        return;
    }
    mView.startAnimation();
    mView.setOperationText(mBusyText);
    mView.setResultText(QString());
    mView.pageWillChange();
    if (tag == 1) {
        mView.setSegments(true, std::nullopt);
        mSearch->setMCurrentPageIndex(current + 1);
        if (current >= highest)
            mSearch->setMMaxPageIndex(current + 1);
        fetchFromFileOrServer(current + 1);
        return;
    }
    mView.setSegments(std::nullopt, true);
    mSearch->setMCurrentPageIndex(current - 1);
    fetchFromFileOrServer(current - 1);
}

void SearchPager::fetchFromFileOrServer(int page)
{
    if (ZPUtilityBase::isFileExists(mSearch->getAbsFileNameFromIndex(page))) {
        const QVariantMap stored = mSearch->loadArchivedFile(page);
        const QString refId = mResults.currRefId();
        const QString type = mResults.lastFileType();
        clear();
        if (!stored.isEmpty())
            mShownEntries = mResults.addEntries(stored.first().toList(), mView.pageKind());
        // Reading a page back does not move where the next new page starts.
        mResults.setCurrRefId(refId);
        mResults.setLastFileType(type);
        showPageCount();
        mView.stopAnimation();
        mView.reloadTable();
        return;
    }
    mLastRefId = mResults.currRefId();
    clear();
    mView.reloadTable();
    if (!mResults.lastFileType().isEmpty())
        mSearch->setMLastFileType(mResults.lastFileType());
    mSearch->searchRow(mResults.currRefId().toInt());
}

void SearchPager::showPageCount()
{
    if (mResults.items().isEmpty() || !mSearch)
        return;
    mView.setResultText(SearchResults::pageCountText(mSearch->mCurrentPageIndex(), mResults.items().size()));
}

void SearchPager::listPageAgain(const QString &busyText)
{
    const int page = mSearch->mCurrentPageIndex();
    const QVariantMap stored = mSearch->loadArchivedFile(page);
    if (!stored.isEmpty())
        mLastRefId = stored.firstKey();
    mSearch->deletePageFromIndex(page);
    mSearch->setMMaxPageIndex(page);
    clear();
    mView.pageWillChange();
    mView.reloadTable();
    mView.startAnimation();
    mView.setOperationText(busyText);
    mResults.setCurrRefId(mLastRefId);
    mSearch->searchRow(mLastRefId.toInt());
}
