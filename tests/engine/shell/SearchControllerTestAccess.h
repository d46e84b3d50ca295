#pragma once

#include "engine/shell/SearchController.h"

// The folder the running (or last) search writes into.
class SearchControllerTestAccess {
public:
    static QString currentOutputFolder(const SearchController &search)
    {
        return search.mOutputFolder ? search.mOutputFolder->path() : QString();
    }
};
