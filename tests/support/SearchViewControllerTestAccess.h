#pragma once

#include "app/search/SearchPageControl.h"
#include "app/search/SearchViewController.h"
#include "tests/support/SearchPageControlTestAccess.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

// Reads the search view's labels, buttons and page control as the user sees them.
class SearchViewControllerTestAccess {
public:
    static QString operationText(const SearchViewController &view) { return view.mOpLabel->text(); }
    static QString resultText(const SearchViewController &view) { return view.mOutputLabel->text(); }
    static QString machineNameText(const SearchViewController &view) { return view.mMachineName->text(); }
    static bool placeholderShown(const SearchViewController &view)
    {
        return !view.itemsPlaceHolder->isHidden();
    }
    static bool shareButtonShown(const SearchViewController &view)
    {
        return !view.mSearchShareButton->isHidden();
    }
    static bool checkAllShown(const SearchViewController &view) { return !view.mCheckAll->isHidden(); }
    static Qt::CheckState checkAllState(const SearchViewController &view) { return view.mCheckAllState; }
    static bool restoreButtonEnabled(const SearchViewController &view)
    {
        return view.mRestoreButton->isEnabled();
    }
    static QString restoreButtonToolTip(const SearchViewController &view)
    {
        return view.mRestoreButton->toolTip();
    }
    static bool previousEnabled(const SearchViewController &view)
    {
        return SearchPageControlTestAccess::previousEnabled(*view.mPageControl);
    }
    static bool nextEnabled(const SearchViewController &view)
    {
        return SearchPageControlTestAccess::nextEnabled(*view.mPageControl);
    }
};
