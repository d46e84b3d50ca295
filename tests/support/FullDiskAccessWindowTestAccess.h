#pragma once

#include "common/ui/FullDiskAccessWindow.h"

#include <QDialog>

// The access window's dialog while it is made (null before).
class FullDiskAccessWindowTestAccess {
public:
    static QDialog *window(const FullDiskAccessWindow &access) { return access.mWindow; }
};
