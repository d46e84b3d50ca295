#pragma once

#include "app/onlinebackup/QVMainControllerBackupHost.h"

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

// A sidebar page that owns the application's host for as long as the tab lives, with the tab's
// view filling it.
class HostedTabPage : public QWidget {
public:
    explicit HostedTabPage(QVMainController &controller)
        : mHost(std::make_unique<QVMainControllerBackupHost>(controller))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    OnlineBackupHost &host() { return *mHost; }
    template <typename View> View *place(View *view)
    {
        layout()->addWidget(view);
        return view;
    }

private:
    std::unique_ptr<QVMainControllerBackupHost> mHost;
};
