#pragma once

#include "app/trash/TrashDeduplicationViewController.h"

#include <QLabel>
#include <QPushButton>

// Reads the dedup trash view's labels and restore button as the user sees them.
class TrashDeduplicationViewControllerTestAccess {
public:
    static QString operationText(const TrashDeduplicationViewController &view)
    {
        return view.mOpLabel->text();
    }
    static bool placeholderShown(const TrashDeduplicationViewController &view)
    {
        return !view.itemsPlaceHolder->isHidden();
    }
    static bool restoreButtonEnabled(const TrashDeduplicationViewController &view)
    {
        return view.mRestoreNowBtn->isEnabled();
    }
};
