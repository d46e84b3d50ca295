// The online pane's enumeration requests to the engine, the scanning text in the timer area and
// the set panes' circular progress.
#include "app/onlinebackup/BackupViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/CircularProgress.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/QVTabViewController.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QThread>
#include <QTimer>

namespace {

const QString kFirstTimeLogin = QStringLiteral("FirstTimeLogin");
const QString kExcludeSettings = QStringLiteral("ExcludeSettings");
const QString kAdoption = QStringLiteral("NewBucketOrAdoption");

QVariantMap zeroFileCount()
{
    return {{QStringLiteral("fileCount"), qint64(0)}, {QStringLiteral("fileSize"), QStringLiteral("0.0 bytes")}};
}

// "Scanning :" (or "Initializing...") in bold, the rest as it is.
QString boldPrefix(const QString &prefix, const QString &rest = {})
{
    QString html = QStringLiteral("<b>%1</b>").arg(prefix.toHtmlEscaped());
    if (!rest.isEmpty())
        html += QLatin1Char(' ') + rest.toHtmlEscaped();
    return html;
}

} // namespace

// ---- Circular progress

void BackupViewController::showCircularProgress()
{
    clearToolTipAndHide(mScanLine);
    clearToolTipAndHide(mTimerInfoButton);
}

void BackupViewController::showCircularProgressForMapperDrive()
{
    clearToolTipAndHide(mTimerInfoButtonMapped);
}

void BackupViewController::hideCircularProgress()
{
    // A set scan still running gets its text back once the backup's ring goes.
    if (mIsBackupsetEnumerationInProgress && (!mBackupRunningFlag || mIsNetworkDriveBackup) && shouldShowScanningUI()) {
        if (QVTabViewController *tab = mHost.tabView())
            tab->mBackupTimerDisplay->show();
        clearToolTipAndHide(mTimerInfoButton);
    }
    mCircular->hide();
    mInProgressButton->hide();
    mCircular->setProgress(0);
}

void BackupViewController::hideCircularProgressForMappedDrive()
{
    if (mIsBackupsetEnumerationInProgress && (!mBackupRunningFlag || mIsNetworkDriveBackup) && shouldShowScanningUI()) {
        if (QVTabViewController *tab = mHost.tabView())
            tab->mBackupTimerDisplay->show();
    }
    clearToolTipAndHide(mTimerInfoButtonMapped);
    mCircularMapped->hide();
    mInProgressButtonMapped->hide();
    mCircularMapped->setProgress(0);
}

// ---- Enumeration requests

void BackupViewController::deletePlistData()
{
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::DedupBackupsetSize);
    const QVariantMap old = PropertyList::readDictionary(path);
    QVariantMap reset;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        const QFileInfo info(SelectionPaths::diskPath(SelectionPaths::treePath(it.key())));
        QVariantMap entry;
        if (info.exists() || info.isSymLink())
            entry.insert(QStringLiteral("IsFile"), info.isDir() && !info.isSymLink() ? QStringLiteral("0")
                                                                                     : QStringLiteral("1"));
        else if (it.value().toMap().contains(QStringLiteral("IsFile")))
            entry.insert(QStringLiteral("IsFile"), it.value().toMap().value(QStringLiteral("IsFile")));
        reset.insert(it.key(), entry);
    }
    if (!old.isEmpty() && !PropertyList::write(path, reset))
        trace(QStringLiteral("Could not reset the size file %1").arg(path));
}

void BackupViewController::startEnumerationForFiles(const QStringList &files)
{
    if (!ZPUtility::isDedupServer() || !ZPUtility::checkDedupStatusFromPlist())
        return;
    // Sign-in and adoption ask from their workers; the link belongs to this thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, files] { startEnumerationForFiles(files); }, Qt::QueuedConnection);
        return;
    }
    deletePlistData();
    const QString reason = files.size() == 1 && (files.first() == kFirstTimeLogin || files.first() == kExcludeSettings ||
                                                 files.first() == kAdoption)
                               ? files.first()
                               : QString();
    const bool exclusion = reason == kExcludeSettings;
    if (!exclusion)
        mIsBackupsetEnumerationInProgress = true;
    BackupsetViewControllerInterface *pane = mHost.backupsetPane();
    QVariantMap data{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                     {QStringLiteral("UserName"), mHost.accountName()},
                     {QStringLiteral("BackupsetType"), QStringLiteral("Online")}};
    if (reason == kFirstTimeLogin)
        data.insert(kFirstTimeLogin, QStringLiteral("yes"));
    else if (exclusion)
        data.insert(kExcludeSettings, QStringLiteral("1"));
    else if (reason == kAdoption) {
        data.insert(kAdoption, QStringLiteral("1"));
        trace(QStringLiteral("Enumeration started due to adopt /new bucket case"));
    }
    QString kind;
    if (mEnumNow) {
        if (!exclusion) {
            if (pane)
                pane->updateFileCount(zeroFileCount());
            invalidateSecondsTimer();
        }
        if (mIsCallFromSetting)
            mIsCallFromSetting = false;
        else
            data.insert(QStringLiteral("changeBackupSet"), QStringLiteral("yes"));
        kind = QStringLiteral("EnumerationNow");
        mEnumNow = false;
    } else if (reason == kFirstTimeLogin || reason == kAdoption || files.isEmpty()) {
        if (pane)
            pane->updateFileCount(zeroFileCount());
        kind = QStringLiteral("NormalEnumeration");
    } else {
        kind = QStringLiteral("fileEnumeration");
        data.insert(QStringLiteral("fileEnumeration"), files);
    }
    data.insert(QStringLiteral("type"), kind);
    const auto send = [this, &data] {
        return mHost.sendData(
            {{QStringLiteral("type"), QStringLiteral("Enumeration")}, {QStringLiteral("data"), data}}, 0);
    };
    const auto idle = [this, exclusion] {
        if (!exclusion)
            mIsBackupsetEnumerationInProgress = false;
    };
    // The sign-in's and the adoption's own scans are asked again at the next sign-in; the rest
    // follow a change the user made.
    if (reason == kFirstTimeLogin || reason == kAdoption) {
        if (!send())
            idle();
    } else {
        UnsentRequestAlert::send(
            {ZPLocalizedString(QStringLiteral("The backup set could not be scanned")),
             ZPLocalizedString(QStringLiteral("Press Verify Now in the settings to try again once it runs.")),
             send, idle},
            mHost.alertPresenter());
    }
    clearToolTipAndHide(mTimerInfoButton);
}

// ---- Scanning display

QLabel *BackupViewController::timerArea() const
{
    if (mMappedDriveAdded)
        return mContainer ? mContainer->mBackupTimerDisplayButton() : nullptr;
    QVTabViewController *tab = mHost.tabView();
    return tab ? tab->mBackupTimerDisplay : nullptr;
}

void BackupViewController::clearTimerAreas()
{
    if (QVTabViewController *tab = mHost.tabView()) {
        tab->mBackupTimerDisplay->setText(QStringLiteral(" "));
        tab->mBackupTimerDisplay->setToolTip(QString());
    }
    if (mContainer) {
        mContainer->mBackupTimerDisplayButton()->clear();
        mContainer->mBackupTimerDisplayButton()->setToolTip(QString());
    }
    clearToolTipAndHide(mTimerInfoButton);
}

bool BackupViewController::shouldShowScanningUI() const
{
    if (!mContainer || !mContainer->isOnlineSelected())
        return false;
    QVTabViewController *tab = mHost.tabView();
    return tab && tab->mTableView->currentRow() == (ZPUtilityBase::getTabViewPlanType() == 1 ? 1 : 0);
}

void BackupViewController::showEnumerationProgressWithDetails(const QVariantMap &details, bool state)
{
    clearTimerAreas();
    QVTabViewController *tab = mHost.tabView();
    if (!details.isEmpty() && mIsBackupsetEnumerationInProgress) {
        const QString name = details.value(QStringLiteral("fileName")).toString();
        QLabel *area = timerArea();
        if (!tab || !area || tab->mTableView->currentRow() != (ZPUtilityBase::getTabViewPlanType() == 1 ? 1 : 0))
            return;
        if (shouldShowScanningUI())
            area->show();
        else
            clearToolTipAndHide(area);
        QString format = ZPLocalizedString(QStringLiteral("Scanning : %@"));
        const qsizetype at = format.indexOf(QStringLiteral("%@"));
        const QString prefix = (at < 0 ? format : format.left(at)).trimmed();
        // Long paths keep their beginning and end.
        const QString shown = area->fontMetrics().elidedText(name, Qt::ElideMiddle, qMax(area->width(), 320));
        area->setToolTip(name);
        area->setText(boldPrefix(prefix, shown));
        return;
    }
    if (details.isEmpty() && state) {
        if ((!mBackupRunningFlag || mIsNetworkDriveBackup) && shouldShowScanningUI() && tab)
            tab->mBackupTimerDisplay->show();
        return;
    }
    if (tab)
        clearToolTipAndHide(tab->mBackupTimerDisplay);
    if (mContainer)
        clearToolTipAndHide(mContainer->mBackupTimerDisplayButton());
}

void BackupViewController::setInitializingDBStatus()
{
    clearTimerAreas();
    QVTabViewController *tab = mHost.tabView();
    if (mBackupRunningFlag && !mIsNetworkDriveBackup) {
        if (tab)
            tab->mBackupTimerDisplay->hide();
        return;
    }
    if (tab)
        tab->mBackupTimerDisplay->setVisible(shouldShowScanningUI());
    if (QLabel *area = timerArea())
        area->setText(boldPrefix(ZPLocalizedString(QStringLiteral("Initializing..."))));
    resetFDAControls();
}

void BackupViewController::mappedDriveAdded()
{
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse);
    if (!QFileInfo::exists(path)) {
        mMappedDriveAdded = false;
        return;
    }
    QVTabViewController *tab = mHost.tabView();
    const bool mapped =
        PropertyList::readDictionary(path).value(QStringLiteral("IsMappedDriveSelectedForBackup")).toString() ==
        QStringLiteral("YES");
    mMappedDriveAdded = mapped;
    if (!tab)
        return;
    if (!mapped && tab->mBackupTimerDisplay->text().size() > 1)
        tab->mBackupTimerDisplay->show();
    else
        clearToolTipAndHide(tab->mBackupTimerDisplay);
}

bool BackupViewController::seprateNetworkDriveData()
{
    mNetworkTree->setMUserName(mHost.accountName());
    mTree->setMUserName(mHost.accountName());
    const bool moved = mTree->files().seprateNetworkDriveBackupSet();
    if (moved)
        mHost.setNetworkDriveScheduleDuringOverInstallation();
    if (mContainer)
        mContainer->setMainUI();
    return moved;
}
