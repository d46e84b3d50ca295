#pragma once

#include "monitor/sync/MonitorSyncViewController.h"

#include <QCheckBox>
#include <QLineEdit>

// The sync view's folder field and its on/off box as the user sees them.
class MonitorSyncViewControllerTestAccess {
public:
    static QString syncFolderText(const MonitorSyncViewController &view)
    {
        return view.sycnHomePathField->text();
    }
    static bool isSyncChecked(const MonitorSyncViewController &view)
    {
        return view.enableDisableSyncButton->isChecked();
    }
};
