// The local tab's idle and running layouts, its looks, and the actions of its buttons that lead
// to other views or programs.
#include "app/localbackup/LocalBackupViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "app/foundation/ErrorReportRequest.h"
#include "app/foundation/ServiceWebPage.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/PreferencePaneInterfaces.h"
#include "app/views/QVCustomPainting.h"
#include "app/views/QVTabViewController.h"
#include "app/views/RemoteViewControllerInterface.h"

#include <QCloseEvent>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

// The bordered white buttons' face: a 1-point border with radius 3.
const QString kBlueTitleButton = QStringLiteral(
    "QPushButton { background: white; color: rgb(39, 108, 186); border: 1px solid rgb(0, 113, 188);"
    " border-radius: 3px; padding: 4px 12px; }");

} // namespace

void LocalBackupViewController::showFourthBoxCompletly()
{
    mProgressSlot->setCurrentWidget(mProgressBox);
    mProgressBox->show();
    mBox4->show();
    mRunningLayout = true;
}

bool LocalBackupViewController::isProgressBoxHidden() const
{
    return mBox4->isHidden() || mProgressSlot->currentWidget() != mProgressBox || mProgressBox->isHidden();
}

void LocalBackupViewController::hideFourthBoxCompletely()
{
    mProgressSlot->setCurrentWidget(mDummyView);
    mBox4->hide();
    mRunningLayout = false;
    hideLocalProgress();
}

void LocalBackupViewController::setBackupSetButton()
{
    mChange->setEnabled(!mIsChangeButtonLocked && !mBackupRunningFlag);
    mSchedule->setText(localized("Schedule"));
    mSchedule->setFont(QFont(QStringLiteral("HelveticaNeue"), 14));
    if (!mIsChangeButtonLocked) {
        mChange->setText(localized("Change..."));
        mChange->setFont(QFont(QStringLiteral("HelveticaNeue"), 13));
    }
    mBackupNow->setText(localized("Backup Now"));
    mBackupNow->setFont(QFont(QStringLiteral("HelveticaNeue"), 14));
}

void LocalBackupViewController::changeFontColor()
{
    for (QPushButton *button : {mSchedule, mBackupNow, mChange, mRestore})
        button->setStyleSheet(QVCustomPainting::primaryButtonStyle());
    for (QPushButton *button : {mSendReport, mSettingsButton})
        button->setStyleSheet(kBlueTitleButton);
}

void LocalBackupViewController::addRemoveDefaultMessage()
{
    mEmptyLabel->setVisible(mTable->rowCount() == 0);
}

void LocalBackupViewController::hideAndShowVisualHelp(bool hide)
{
    for (QLabel *help : std::as_const(mVisualHelp))
        help->setVisible(!hide);
}

void LocalBackupViewController::backupSummaryTextViewSettings()
{
    mSummaryText->setReadOnly(true);
    mSummaryText->setTextInteractionFlags(Qt::NoTextInteraction);
    mSummaryText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void LocalBackupViewController::viewWillAppear()
{
    checkFoLocalBackupsetLock();
    addRemoveDefaultMessage();
    setBackupSetButton();
    // The application always runs in the light appearance.
    changeFontColor();
    mTable->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    UpdateLocalBackupSetSize(false);
}

// ---- Actions

void LocalBackupViewController::restoreNow()
{
    if (QVTabViewController *tab = mHost.tabView())
        tab->selectItem(QVTabViewController::kRestore);
    if (mOptions.restore)
        if (RemoteViewControllerInterface *restore = mOptions.restore())
            restore->showRestoreView();
}

// The tab's Schedule button: the scheduler opens on the local job, the one this tab schedules,
// rather than on the online job it would show first.
void LocalBackupViewController::scheduleNow()
{
    scheduleLocalBackupNow();
}

void LocalBackupViewController::scheduleLocalBackupNow()
{
    // The tab first: showing the scheduler puts it on the online job, which would undo the choice.
    mHost.displaySchedulerView();
    if (mOptions.scheduler)
        if (SchedulerControllerInterface *scheduler = mOptions.scheduler()) {
            scheduler->setLocalTag();
            scheduler->showBackupButton();
        }
}

void LocalBackupViewController::localBackupSetting()
{
    if (QVTabViewController *tab = mHost.tabView())
        tab->selectItem(QVTabViewController::kSettings);
}

void LocalBackupViewController::ViewExclude()
{
    QWidget *view = mOptions.exclusionsWidget ? mOptions.exclusionsWidget() : nullptr;
    if (!view) {
        trace(QStringLiteral("The exclusion view is not available"));
        return;
    }
    if (!mExcludeWindow) {
        mExcludeWindow = new QDialog(this);
        mExcludeWindow->setObjectName(QStringLiteral("localExcludeWindow"));
        mExcludeWindow->setWindowTitle(localized("Exclusions"));
        new QVBoxLayout(mExcludeWindow);
        mExcludeWindow->resize(560, 420);
    }
    // One exclusion view serves the online tab, the settings and this window: it moves here.
    if (view->parentWidget() != mExcludeWindow) {
        view->setParent(mExcludeWindow);
        mExcludeWindow->layout()->addWidget(view);
    }
    view->show();
    if (ExcludeViewControllerInterface *exclusions = mOptions.exclusions ? mOptions.exclusions() : nullptr) {
        exclusions->loadExcludeSet();
        exclusions->changePathView();
    }
    mExcludeWindow->show();
    mExcludeWindow->raise();
    mExcludeWindow->activateWindow();
}

void LocalBackupViewController::openLocalBkpDirectory(const QString &menuTitle)
{
    const QString marker = QStringLiteral("Path: ");
    const qsizetype at = menuTitle.lastIndexOf(marker);
    const QString path = at < 0 ? menuTitle : menuTitle.mid(at + marker.size());
    mHost.openURL(QUrl::fromLocalFile(path).toString());
}

void LocalBackupViewController::OnlineHelp()
{
    mHost.openURL(ServiceWebPage::localBackupHelp().toString());
}

void LocalBackupViewController::sendErrorReport()
{
    ErrorReportRequest::Options request;
    request.monitorRunning = mOptions.monitorRunning ? mOptions.monitorRunning() : false;
    request.launchMonitor = mOptions.launchMonitor;
    request.postSignal = [this](const QString &name, const QVariantMap &info) { mHost.postSessionSignal(name, info); };
    ErrorReportRequest::send(request);
}

void LocalBackupViewController::windowWillClose(QWidget *window)
{
    if (window != mLocationWindow)
        return;
    if (mLocationWindow->isVisible())
        mLocationWindow->reject();
}

bool LocalBackupViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == mLocationWindow)
        windowWillClose(mLocationWindow);
    // The link is cut to the room it has now, not to what it had when the path was set: a path
    // set before the window was laid out would stay cut in a wide window.
    if (event->type() == QEvent::Resize && watched == mBackupPath)
        setBackupPathTitle(mBackupPath->property("fullTitle").toString());
    return QWidget::eventFilter(watched, event);
}
