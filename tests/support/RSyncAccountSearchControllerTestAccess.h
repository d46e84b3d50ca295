#pragma once

#include "common/rsync/RSyncAccountSearchController.h"

#include <QTemporaryDir>

// The folder the running search's engine writes into (empty when none runs).
class RSyncAccountSearchControllerTestAccess {
public:
    static QString currentOutputFolder(const RSyncAccountSearchController &search)
    {
        return search.mOutputFolder ? search.mOutputFolder->path() : QString();
    }
};
