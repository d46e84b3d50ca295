#pragma once

#include "app/restore/OffThreadCall.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/TwoStepVerificationWindow.h"
#include "app/restore/VersionViewController.h"
#include "app/scheduler/SchedulerGuide.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVServerDatabaseType.h"
#include "app/shell/QVSyncAccount.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVTabViewController.h"

#include <QLabel>
#include <QProgressBar>

// What the windowed application's views show, read as the user sees it, and the shell's parts
// the tests follow.
class SchedulerGuideTestAccess {
public:
    static bool isVisible(const SchedulerGuide &guide)
    {
        for (QLabel *picture : guide.mPictures)
            if (!picture->isHidden())
                return true;
        return false;
    }
    // The images of the pictures now set (empty while hidden).
    static QStringList images(const SchedulerGuide &guide)
    {
        QStringList images;
        for (QLabel *picture : guide.mPictures)
            if (!picture->isHidden())
                images << picture->property("imageName").toString();
        return images;
    }
};

class ProgressViewControllerTestAccess {
public:
    static QString elapsedTime(const ProgressViewController &view) { return view.mElapsedTime->text(); }
};

class QVTabViewControllerTestAccess {
public:
    static QString backupMiniPercentage(const QVTabViewController &tabs)
    {
        return tabs.mBackupMiniPercentage->text();
    }
    static bool isLoginPanelShown(const QVTabViewController &tabs)
    {
        return !tabs.mLoginContainerView->isHidden();
    }
};

class RemoteViewControllerTestAccess {
public:
    static QLabel *guideImage(const RemoteViewController &view, int number)
    {
        switch (number) {
        case 1:
            return view.mImgView1;
        case 2:
            return view.mImgView2;
        case 3:
            return view.mImgView3;
        default:
            return nullptr;
        }
    }
};

class TwoStepVerificationWindowTestAccess {
public:
    static bool isCallRunning(const TwoStepVerificationWindow &window) { return window.mCall->isRunning(); }
};

class VersionViewControllerTestAccess {
public:
    static QString fileLabel(const VersionViewController &panel) { return panel.mFileLabel->text(); }
    static bool isVersionHistoryProgressHidden(const VersionViewController &panel)
    {
        return panel.mProgressIndicator->isHidden();
    }
};

class QVSyncAccountTestAccess {
public:
    // Whether a request is on its way.
    static bool isWaiting(const QVSyncAccount &sync) { return !sync.mPending.isEmpty(); }
};

class QVMainControllerTestAccess {
public:
    static bool isServerDatabaseQueryRunning(const QVMainController &controller)
    {
        return controller.mServerDatabaseType && controller.mServerDatabaseType->isRunning();
    }
    static QVQuotaLine *quotaLine(const QVMainController &controller) { return controller.mQuotaLine.get(); }
};
