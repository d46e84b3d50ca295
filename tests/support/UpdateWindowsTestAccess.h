#pragma once

#include "monitor/update/UpdateWindows.h"

#include <QLabel>

// The update alert's title and the download window's byte line as the user sees them.
class UpdateAlertWindowTestAccess {
public:
    static QString title(const UpdateAlertWindow &window) { return window.mTitle1->text(); }
};

class UpdateProgressWindowTestAccess {
public:
    static QString byteLabel(const UpdateProgressWindow &window) { return window.mBytes->text(); }
};
