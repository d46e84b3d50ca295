#pragma once

#include "app/search/SearchPageControl.h"
#include "app/trash/TrashViewController.h"
#include "tests/support/SearchPageControlTestAccess.h"

#include <QLabel>
#include <QPushButton>

// Reads the trash view's labels, buttons and page control as the user sees them.
class TrashViewControllerTestAccess {
public:
    static QString operationText(const TrashViewController &view) { return view.mOpLabel->text(); }
    static QString resultText(const TrashViewController &view) { return view.mOutputLabel->text(); }
    static QLabel *resultLabel(const TrashViewController &view) { return view.mOutputLabel; }
    static QLabel *destinationLabel(const TrashViewController &view) { return view.mRestoreDestinationLabel; }
    static QString noItemSelectedText(const TrashViewController &view)
    {
        return view.noItemSelectedLbl->text();
    }
    static QString machineNameText(const TrashViewController &view) { return view.mMachineNameLbl->text(); }
    static bool placeholderShown(const TrashViewController &view)
    {
        return !view.itemsPlaceHolder->isHidden();
    }
    static QPushButton *deleteForeverButton(const TrashViewController &view)
    {
        return view.mDeleteForeverBtn;
    }
    static bool restoreButtonEnabled(const TrashViewController &view)
    {
        return view.mRestoreButton->isEnabled();
    }
    static QString restoreButtonToolTip(const TrashViewController &view)
    {
        return view.mRestoreButton->toolTip();
    }
    static bool previousEnabled(const TrashViewController &view)
    {
        return SearchPageControlTestAccess::previousEnabled(*view.mPageControl);
    }
    static bool nextEnabled(const TrashViewController &view)
    {
        return SearchPageControlTestAccess::nextEnabled(*view.mPageControl);
    }
};
