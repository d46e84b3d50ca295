#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// The page control of a paged listing: "<" (tag 0) and ">" (tag 1). Each segment keeps its own
// state; while a page is being fetched the whole control is off.
class SearchPageControl : public QWidget {
public:
    SearchPageControl(std::function<void(int tag)> navigate, QWidget *parent = nullptr);

    // Unset: unchanged.
    void setSegments(std::optional<bool> previous, std::optional<bool> next);
    void setBusy(bool busy);
    bool isBusy() const { return mBusy; }

private:
    friend class SearchPageControlTestAccess;
    void update();

    bool mBusy = false;
    bool mPreviousSegment = false;
    bool mNextSegment = false;
    QPushButton *mPrevious = nullptr;
    QPushButton *mNext = nullptr;
};
