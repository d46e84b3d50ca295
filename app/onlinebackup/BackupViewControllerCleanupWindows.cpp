// The two archive-cleanup windows: the whole set with the cleanup preferences, and the rows chosen
// in a set pane. Their start buttons build the list of files to delete; the windows close when the
// list is ready, when the engine reports an error, or when the user closes them (which cancels the
// list building under way).
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/OnlineBackupHost.h"

#include "common/platform/ZPLocalizedString.h"
#include "app/settings/ArchiveCleanupSection.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QProgressBar *busyIndicator(QWidget *parent, const char *name)
{
    auto *indicator = new QProgressBar(parent);
    indicator->setObjectName(QLatin1String(name));
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(120);
    indicator->hide();
    return indicator;
}

QLabel *preparingLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(localized("Preparing file list..."), parent);
    label->setObjectName(QLatin1String(name));
    label->hide();
    return label;
}


QLabel *wrappedText(QWidget *parent, const char *text)
{
    auto *label = new QLabel(localized(text), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

void BackupViewController::enableMappedDriveBackupNow(bool enabled)
{
    if (auto *widget = dynamic_cast<QWidget *>(mNetworkPane))
        if (auto *button = widget->findChild<QPushButton *>(QStringLiteral("startMappedDriveBackupNow")))
            button->setEnabled(enabled);
}

void BackupViewController::buildCleanupWindows()
{
    const auto makeWindow = [this](const char *name) {
        auto *window = new QDialog(this);
        window->setObjectName(QLatin1String(name));
        window->setWindowTitle(applicationName());
        window->setWindowModality(Qt::WindowModal);
        window->setMinimumWidth(460);
        // Closing a window cancels the list building it started.
        connect(window, &QDialog::rejected, this, [this] {
            if (mCleanupRun)
                *mCleanupRun = true;
        });
        return window;
    };

    mSyncMsgWindow = makeWindow("otlSyncMsgWindow");
    auto *whole = new QVBoxLayout(mSyncMsgWindow);
    whole->addWidget(wrappedText(mSyncMsgWindow,
                                 "Archive Cleanup permanently deletes from your account the backed up files that "
                                 "no longer exist on this computer."));
    whole->addWidget(mCleanupBox);
    mCleanupBox->show();
    auto *wholeRow = new QHBoxLayout;
    mPrepareSyncList = preparingLabel(mSyncMsgWindow, "otlPrepareSyncList");
    mPreparingIndicator = busyIndicator(mSyncMsgWindow, "preparingFileListIndicator");
    mCleanupNow = new QPushButton(localized("Cleanup Now"), mSyncMsgWindow);
    mCleanupNow->setObjectName(QStringLiteral("mCleanupNowButton"));
    mCleanupNow->setDefault(true);
    wholeRow->addWidget(mPreparingIndicator);
    wholeRow->addWidget(mPrepareSyncList);
    mKnowMoreButton = new QPushButton(mSyncMsgWindow);
    mKnowMoreButton->setObjectName(QStringLiteral("knowMoreButton"));
    mKnowMoreButton->setFlat(true);
    mKnowMoreButton->setAutoDefault(false);
    setKnowMoreButton();
    connect(mKnowMoreButton, &QPushButton::clicked, this, [this] { knowMore(); });
    wholeRow->addWidget(mKnowMoreButton);
    wholeRow->addStretch(1);
    wholeRow->addWidget(mCleanupNow);
    whole->addLayout(wholeRow);
    connect(mCleanupNow, &QPushButton::clicked, this, [this] { continueSync(false); });

    mSelectiveWindow = makeWindow("mselectiveARC");
    auto *selective = new QVBoxLayout(mSelectiveWindow);
    selective->addWidget(wrappedText(mSelectiveWindow,
                                     "The selected items that no longer exist on this computer will be permanently "
                                     "deleted from your account."));
    auto *selectiveRow = new QHBoxLayout;
    mPrepareSelSyncList = preparingLabel(mSelectiveWindow, "otlPrepareSelSyncList");
    mSelectiveIndicator = busyIndicator(mSelectiveWindow, "selectiveArchiveCleanupProgressInd");
    mSelectiveCleanup = new QPushButton(localized("Cleanup Now"), mSelectiveWindow);
    mSelectiveCleanup->setObjectName(QStringLiteral("selectivecleanup"));
    mSelectiveCleanup->setDefault(true);
    selectiveRow->addWidget(mSelectiveIndicator);
    selectiveRow->addWidget(mPrepareSelSyncList);
    selectiveRow->addStretch(1);
    selectiveRow->addWidget(mSelectiveCleanup);
    selective->addLayout(selectiveRow);
    connect(mSelectiveCleanup, &QPushButton::clicked, this, [this] { continueSync(true); });
}

void BackupViewController::presentCleanupWindow(QDialog *window)
{
    // The threshold guards whichever cleanup runs: its row sits in the window that opens.
    auto *box = qobject_cast<QVBoxLayout *>(window->layout());
    box->insertWidget(box->count() - 1, mThresholdBox);
    mThresholdBox->show();
    loadPrefrences();
    window->adjustSize();
    if (QWidget *main = mHost.mainWindow())
        window->move(main->geometry().center() - window->rect().center());
    window->open();
    window->raise();
}

void BackupViewController::onSync()
{
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
    mPreparingIndicator->hide();
    if (mDeleteListWindow && mDeleteListWindow->isVisible()) {
        mDeleteListWindow->raise();
        return;
    }
    if (mSyncMsgWindow->isVisible()) {
        mSyncMsgWindow->raise();
        return;
    }
    setKnowMoreButton();
    if (!checkForAlertCondition())
        return;
    presentCleanupWindow(mSyncMsgWindow);
    // The administrator's lock over the preferences just loaded.
    updatePeriodicCleanupLock();
    // The network-drive set is not backed up again while its backup runs and the cleanup is prepared.
    if (mIsNetworkDriveBackupRunning)
        enableMappedDriveBackupNow(false);
}

void BackupViewController::setKnowMoreButton()
{
    mKnowMoreButton->setText(QStringLiteral("[Know more]"));
    mKnowMoreButton->setStyleSheet(QStringLiteral("QPushButton { color: #0071bc; font-size: 12pt; border: none; }"));
}

void BackupViewController::knowMore()
{
    if (!mKnowMorePanel) {
        mKnowMorePanel = new QDialog(this, Qt::Window);
        mKnowMorePanel->setObjectName(QStringLiteral("knowMorePanel"));
        mKnowMorePanel->setWindowTitle(applicationName());
        auto *layout = new QVBoxLayout(mKnowMorePanel);
        auto *text = new QLabel(ArchiveCleanupSection::cleanupPercentageExplanation(), mKnowMorePanel);
        text->setObjectName(QStringLiteral("knowMoreText"));
        text->setWordWrap(true);
        layout->addWidget(text);
        mKnowMorePanel->resize(420, 200);
    }
    ZPUtilityWindows::placeOverMainWindow(mKnowMorePanel);
    mKnowMorePanel->show();
    mKnowMorePanel->raise();
}

void BackupViewController::SelArchieveCleanup(const QVariantMap &contents)
{
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), contents.keys());
    mSelectedDictionary = contents;
    if (mDeleteListWindow && mDeleteListWindow->isVisible())
        mDeleteListWindow->hide();
    else if (mSyncMsgWindow->isVisible())
        mSyncMsgWindow->reject();
    if (mSelectiveWindow->isVisible())
        mSelectiveWindow->reject();
    setKnowMoreButton();
    // Any backup of this view, online or of the network drives, comes first.
    if (mBackupRunningFlag || mHost.isOnlineScheduleBackupUnderway()) {
        alert(localized("Backup is underway. Try later."), applicationName(), QStringLiteral("OK"));
        return;
    }
    presentCleanupWindow(mSelectiveWindow);
}

void BackupViewController::continueSync(bool selective)
{
    if (isPreparingCleanupList())
        return;
    mCleanupRun = std::make_shared<std::atomic_bool>(false);
    QLabel *label = selective ? mPrepareSelSyncList : mPrepareSyncList;
    QProgressBar *indicator = selective ? mSelectiveIndicator : mPreparingIndicator;
    label->show();
    indicator->show();
    checkForFilesToDelete(selective);
}

void BackupViewController::endCleanupListBuilding()
{
    // Before any alert about the lists: the settings tab stops preparing first.
    stopIndicatorAnimation();
    mCleanupRun.reset();
    QTimer::singleShot(0, this, [this] { orderOutFirstWindow(); });
}

void BackupViewController::orderOutFirstWindow()
{
    if (mCleanupRun)
        *mCleanupRun = true;
    // Also the end of a run the engine failed: nothing is being prepared any more.
    stopIndicatorAnimation();
    for (QPushButton *button : {mCleanupNow, mSelectiveCleanup})
        button->setEnabled(true);
    for (QWidget *shown : std::initializer_list<QWidget *>{mPrepareSyncList, mPrepareSelSyncList, mPreparingIndicator,
                                                           mSelectiveIndicator})
        shown->hide();
    for (QDialog *window : {mSyncMsgWindow, mSelectiveWindow})
        if (window->isVisible())
            window->reject();
    enableMappedDriveBackupNow(true);
}
