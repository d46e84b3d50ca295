#include "app/search/ResultsProgressPane.h"

#include <QVBoxLayout>

ResultsProgressPane::ResultsProgressPane(Hooks hooks, QWidget *parent) : QWidget(parent), mHooks(std::move(hooks))
{
    setObjectName(QStringLiteral("mainContanierBox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

ResultsProgressPane::~ResultsProgressPane()
{
    // The panel is the restore view's: it never goes down with this pane.
    if (mPanel && mPanel->parent() == this && mLender.giveBack)
        mLender.giveBack();
    if (mPanel && mPanel->parent() == this)
        mPanel->setParent(nullptr);
}

bool ResultsProgressPane::take()
{
    if (!mPanel && mLender.lend)
        mPanel = mLender.lend();
    if (!mPanel)
        return false;
    mPanel->setHiddenPauseButton(true);
    mPanel->setPercentage(0);
    return true;
}

void ResultsProgressPane::showProgressView()
{
    if (!mPanel && !take())
        return;
    if (mPanel->parent() != this) {
        mPanel->setParent(this);
        layout()->addWidget(mPanel);
    }
    mPanel->setDelegate(this);
    mPanel->setFixedHeight(140);
    mPanel->show();
    show();
    if (mHooks.hideControls)
        mHooks.hideControls(true);
}

void ResultsProgressPane::removeProgressView()
{
    const bool shown = isProgressShown();
    if (mPanel) {
        mPanel->setMinimumHeight(0);
        mPanel->setMaximumHeight(QWIDGETSIZE_MAX);
        if (mPanel->parent() == this) {
            if (mLender.giveBack)
                mLender.giveBack();
            else
                mPanel->setParent(nullptr);
        }
    }
    mPanel = nullptr;
    hide();
    if (shown && mHooks.hideControls)
        mHooks.hideControls(false);
}

bool ResultsProgressPane::isProgressShown() const
{
    return mPanel && mPanel->parent() == this && !isHidden();
}

void ResultsProgressPane::stopProcess(ProgressViewController *)
{
    if (mHooks.stop)
        mHooks.stop();
}

void ResultsProgressPane::toggleProgressView(ProgressViewController *, bool hidden)
{
    // Showing goes through showProgressView; only hiding comes from the panel.
    if (hidden)
        removeProgressView();
}
