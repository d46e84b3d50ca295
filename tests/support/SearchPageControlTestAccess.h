#pragma once

#include "app/search/SearchPageControl.h"

#include <QPushButton>

// Reads the page control's two segments as a user sees them: shown and enabled.
class SearchPageControlTestAccess {
public:
    static bool previousEnabled(const SearchPageControl &control)
    {
        return !control.isHidden() && control.mPrevious->isEnabled();
    }
    static bool nextEnabled(const SearchPageControl &control)
    {
        return !control.isHidden() && control.mNext->isEnabled();
    }
};
