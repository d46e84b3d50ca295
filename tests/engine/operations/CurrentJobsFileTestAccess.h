#pragma once

#include "engine/operations/CurrentJobsFile.h"

#include <QVariantMap>

class CurrentJobsFileTestAccess {
public:
    // The whole file as the applications read it; empty when it is missing or not a dictionary.
    static QVariantMap readAll() { return CurrentJobsFile::readLocked(); }
};
