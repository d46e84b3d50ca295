#pragma once

#include "app/views/ProgressViewController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// Where the restore view's progress panel comes from and goes back to. The restore view owns the
// one panel; a search or trash view borrows it while a restore it started runs.
struct ProgressPanelLender {
    std::function<ProgressViewController *()> lend;
    // The restore view takes the panel back (its place, its delegate, its visibility).
    std::function<void()> giveBack;
};

// The pane above a search or trash view's results that shows the borrowed progress panel in place
// of the view's restore controls. Hiding the panel (its hide button) or the end of the restore
// gives it back, so the restore view shows a restore that still runs.
class ResultsProgressPane : public QWidget, public ProgressViewDelegateProtocol {
public:
    struct Hooks {
        // The view's restore controls and status lines: hidden while the panel is shown here.
        std::function<void(bool hidden)> hideControls;
        // The panel's stop button.
        std::function<void()> stop;
    };

    ResultsProgressPane(Hooks hooks, QWidget *parent);
    ~ResultsProgressPane() override;

    void setLender(ProgressPanelLender lender) { mLender = std::move(lender); }
    // Borrows the panel for a restore about to start: its pause button hidden, its percentage 0.
    // False without a lender or a panel.
    bool take();
    // Shows the borrowed panel here (borrowing it first when needed).
    void showProgressView();
    // Gives the panel back and shows the view's controls again.
    void removeProgressView();
    bool isProgressShown() const;
    ProgressViewController *progressViewController() const { return mPanel; }

    // The panel's buttons: pause is hidden for these restores; the hide button gives it back.
    void pauseProcess(ProgressViewController *) override {}
    void resumeProcess(ProgressViewController *) override {}
    void stopProcess(ProgressViewController *panel) override;
    void toggleProgressView(ProgressViewController *panel, bool hidden) override;

private:
    Hooks mHooks;
    ProgressPanelLender mLender;
    QPointer<ProgressViewController> mPanel;
};
