#pragma once

#include "app/search/SearchResults.h"

#include <QString>
#include <QVariantList>

#include <optional>

class VornSearchController;

// What a pager needs of the view that shows its pages.
class SearchPagerView {
public:
    virtual ~SearchPagerView() = default;
    // How entries turn into items in this view.
    virtual SearchResults::Kind pageKind() const = 0;
    // Busy while a page is fetched (the page control and the view's buttons are off).
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    // The page control's segments (unset: unchanged).
    virtual void setSegments(std::optional<bool> previous, std::optional<bool> next) = 0;
    virtual void reloadTable() = 0;
    virtual void setOperationText(const QString &text) = 0;
    virtual void setResultText(const QString &text) = 0;
    // Another page is about to be shown.
    virtual void pageWillChange() {}
};

// Pages of 1,000 entries of a storage-service search or trash listing: each page shown is kept
// in a page file by the search operation, read back when the user returns to it, and the next
// new page is fetched from the newest entry's reference id. A page of fewer than 1,000 entries
// (shown and skipped together) is the last one.
class SearchPager {
public:
    SearchPager(SearchPagerView &view, QString busyText);

    // The operation fetching the pages (owned by the view; may be none).
    void setSearch(VornSearchController *search) { mSearch = search; }

    SearchResults &results() { return mResults; }
    const SearchResults &results() const { return mResults; }
    QVariantList &shownEntries() { return mShownEntries; }
    QString &lastRefId() { return mLastRefId; }
    // Drops the shown page (not the page files).
    void clear();

    // A new search starts at the first page: old page files go.
    void startFirstPage();
    // A batch of entries of the page being fetched.
    void receive(const QVariantList &records);
    // The page's fetch has ended: a page with items is counted and kept; an empty page after the
    // first goes back to the previous one; an empty first page shows "Items not found" (answers
    // true so the view can show its placeholder).
    bool pageFinished();
    // The page control: tag 0 the previous page, 1 the next.
    void NavigateContent(int tag);
    void fetchFromFileOrServer(int page);
    void showPageCount();
    // The current page is fetched again from where it started; later pages are fetched anew.
    void listPageAgain(const QString &busyText);

private:
    SearchPagerView &mView;
    QString mBusyText;
    VornSearchController *mSearch = nullptr;
    SearchResults mResults;
    QVariantList mShownEntries;
    QString mLastRefId;
};
