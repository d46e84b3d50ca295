// The archive cleanup's preferences as the cleanup windows show them, and the throttle of the
// running backup: which stored value applies now and the message a moved throttle sends.
#include "app/onlinebackup/BackupViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/foundation/BandwidthSettingsStore.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/NetworkViewController.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QCheckBox>
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QSpinBox *stepper(QWidget *parent, int minimum, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    return box;
}

} // namespace

void BackupViewController::buildCleanupPreferences()
{
    mCleanupBox = new QWidget(this);
    mCleanupBox->setObjectName(QStringLiteral("cleanupPreferences"));
    mCleanupBox->hide();
    auto *form = new QFormLayout(mCleanupBox);
    auto *automatic = new QHBoxLayout;
    mAutomaticSync = new QCheckBox(localized("Periodically cleanup archived data"), mCleanupBox);
    mCleanupLock = new QLabel(QStringLiteral("\U0001F512"), mCleanupBox);
    mCleanupLock->hide();
    automatic->addWidget(mAutomaticSync);
    automatic->addWidget(mCleanupLock);
    form->addRow(automatic);
    mDaysStepper = stepper(mCleanupBox, 1, 365);
    mPercentageStepper = stepper(mCleanupBox, 1, 100);
    form->addRow(localized("Days"), mDaysStepper);
    form->addRow(localized("Percentage of files"), mPercentageStepper);
    // The threshold guards both cleanups: its row moves to the cleanup window that opens.
    mThresholdBox = new QWidget(this);
    mThresholdBox->setObjectName(QStringLiteral("cleanupThreshold"));
    mThresholdBox->hide();
    mThresholdStepper = stepper(mThresholdBox, 1, 100);
    mThresholdStepper->setObjectName(QStringLiteral("selectiveArchiveCleanupStepper"));
    mThresholdText = new QLabel(mThresholdBox);
    mThresholdText->setObjectName(QStringLiteral("selectiveArchiveCleanupTextField"));
    auto *threshold = new QHBoxLayout(mThresholdBox);
    threshold->setContentsMargins(0, 0, 0, 0);
    threshold->addWidget(new QLabel(localized("Stop if deleted files exceed"), mThresholdBox));
    threshold->addWidget(mThresholdStepper);
    threshold->addWidget(mThresholdText);
    threshold->addStretch(1);
    connect(mAutomaticSync, &QCheckBox::clicked, this, [this] { automaticSync(); });
    connect(mDaysStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (mDays != value) {
            mDays = value;
            NumberOfDaysDidChange();
        }
    });
    connect(mPercentageStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (mPercentage != value) {
            mPercentage = value;
            PercentageOfFilesDidChange();
        }
    });
    connect(mThresholdStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (mTotalPercentage != value) {
            mTotalPercentage = value;
            percentageDidChange();
        }
    });
}

void BackupViewController::enableCleanupSteppers(bool enabled)
{
    mDaysStepper->setEnabled(enabled);
    mPercentageStepper->setEnabled(enabled);
}

void BackupViewController::loadPrefrences()
{
    const QString account = mHost.accountName();
    const GeneralSettingsStore::Cleanup stored =
        GeneralSettingsStore(GeneralSettingsStore::pathsForAccount(account), account).cleanup();
    mAutomaticSync->setChecked(stored.automatic);
    enableCleanupSteppers(stored.automatic);
    mDays = stored.days;
    mPercentage = stored.percentage;
    mTotalPercentage = stored.totalPercentage;
    const QSignalBlocker days(mDaysStepper), percentage(mPercentageStepper), threshold(mThresholdStepper);
    mDaysStepper->setValue(int(mDays));
    mPercentageStepper->setValue(int(mPercentage));
    mThresholdStepper->setValue(int(mTotalPercentage));
    mThresholdText->setText(QStringLiteral("%1%").arg(mTotalPercentage));
    savePreferences();
    mDisableUI = true;
    checkFoOnlineBackupsetLock();
}

void BackupViewController::savePreferences()
{
    const QString account = mHost.accountName();
    GeneralSettingsStore(GeneralSettingsStore::pathsForAccount(account), account)
        .saveCleanup({mAutomaticSync->isChecked(), mDays, mPercentage, mTotalPercentage});
}

void BackupViewController::automaticSync()
{
    enableCleanupSteppers(mAutomaticSync->isChecked());
    savePreferences();
    mHost.updateDetailsServer(QStringLiteral("archivecleanup"));
}

void BackupViewController::PercentageOfFilesDidChange()
{
    savePreferences();
    mHost.updateDetailsServer(QStringLiteral("archivecleanup"));
}

void BackupViewController::NumberOfDaysDidChange()
{
    savePreferences();
    mHost.updateDetailsServer(QStringLiteral("archivecleanup"));
}

void BackupViewController::percentageDidChange()
{
    mThresholdText->setText(QStringLiteral("%1%").arg(mTotalPercentage));
    savePreferences();
}

void BackupViewController::updatePeriodicCleanupLock()
{
    const QVariant lock = PropertyList::read(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath));
    const bool locked = lock.metaType().id() == QMetaType::QVariantMap &&
                        lock.toMap().value(QStringLiteral("arch_cleanup")).toBool();
    mAutomaticSync->setEnabled(!locked);
    enableCleanupSteppers(!locked && mAutomaticSync->isChecked());
    mCleanupLock->setVisible(locked);
}

QVariantMap BackupViewController::bandwidthEntry() const
{
    // The account's entry of the profile's own file, where the bandwidth settings save it; the
    // machine-wide file's otherwise, as the engine reads them.
    const QString account = mHost.accountName();
    const QVariant own = PropertyList::readDictionary(BandwidthSettingsStore::profilePath()).value(account);
    if (own.metaType().id() == QMetaType::QVariantMap)
        return own.toMap();
    return PropertyList::readDictionary(
               StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DeamonPreferencePath"))))
        .value(account)
        .toMap();
}

QString BackupViewController::currentThrottleKey(const QVariantMap &entry)
{
    if (!entry.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool())
        return QStringLiteral("BandwidthThrottleKey");
    const QString idle = StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("SystemIdleStateFilePath")));
    return QFileInfo::exists(idle) ? QStringLiteral("BandwidthThrottleForIdleKey")
                                   : QStringLiteral("BandwidthThrottleAutoPauseKey");
}

QString BackupViewController::getCurrentBandwidthThrottleValKey() const
{
    return currentThrottleKey(bandwidthEntry());
}

QString BackupViewController::getBandwidthThrottleVal() const
{
    const QVariantMap entry = bandwidthEntry();
    const QVariant value = entry.value(currentThrottleKey(entry));
    return value.isValid() ? value.toString() : QStringLiteral("100");
}

void BackupViewController::setProgressValueWithJobType(const QString &jobType)
{
    mJobType = jobType;
    mBandwidthInForce = getBandwidthThrottleVal().toInt();
    if (mProgress)
        mProgress->setBandwidthTrottle(mBandwidthInForce);
}

void BackupViewController::bandwidthThrottleValueDidChanged(int value)
{
    mBandwidthInForce = value;
    if (mProgress)
        mProgress->setBandwidthTrottle(value);
}

void BackupViewController::sendBandwidthchaged(int value)
{
    // A change the engine did not hear of puts the slider back where the run's throttle is.
    if (UnsentRequestAlert::send({localized("The bandwidth could not be changed"),
                                  localized("Move the slider to try again once it runs."),
                                  [this, value] { return sendBandwidthMessage(value); },
                                  [this] { bandwidthThrottleValueDidChanged(mBandwidthInForce); }},
                                 mHost.alertPresenter()))
        mBandwidthInForce = value;
}

bool BackupViewController::sendBandwidthMessage(int value)
{
    return mHost.sendData({{QStringLiteral("type"), QStringLiteral("BackupRestore")},
                           {QStringLiteral("data"),
                            QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                        {QStringLiteral("mpcName"), mHost.mpcName()},
                                        {QStringLiteral("UserName"), mHost.accountName()},
                                        {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                        {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                                        {QStringLiteral("Bandwidthvalue"), value}}}},
                          0);
}

void BackupViewController::openBandwidthTrottle()
{
    if (ZPUtilityBase::isDedupServer())
        return;
    NetworkViewController *bandwidth = mHost.bandwidthView();
    if (!bandwidth)
        return;
    if (!mBandwidthWindow) {
        mBandwidthWindow = new QDialog(this);
        mBandwidthWindow->setObjectName(QStringLiteral("bandwidthWindow"));
        mBandwidthWindow->setWindowTitle(ZPLocalizedString(QStringLiteral("Bandwidth")));
        mBandwidthWindow->setWindowModality(Qt::ApplicationModal);
        new QVBoxLayout(mBandwidthWindow);
        connect(mBandwidthWindow, &QDialog::finished, this, [this] { bandwidthWindowClosed(); });
    }
    if (mBandwidthWindow->isVisible()) {
        mBandwidthWindow->raise();
        return;
    }
    mBandwidthView = bandwidth;
    // The view lives in the settings tab: it comes back there when the window closes.
    mBandwidthHome = bandwidth->parentWidget();
    mBandwidthHomeIndex = -1;
    mBandwidthHomeStretch = 0;
    if (mBandwidthHome) {
        if (auto *home = qobject_cast<QBoxLayout *>(mBandwidthHome->layout())) {
            mBandwidthHomeIndex = home->indexOf(bandwidth);
            if (mBandwidthHomeIndex >= 0)
                mBandwidthHomeStretch = home->stretch(mBandwidthHomeIndex);
        }
    }
    bandwidth->loadPrefrences();
    bandwidth->setParent(mBandwidthWindow);
    mBandwidthWindow->layout()->addWidget(bandwidth);
    bandwidth->lockbandWidth();
    // The window's save stores the values, tells the engine and closes the window.
    bandwidth->saveButton()->show();
    connect(bandwidth, &NetworkViewController::saveRequested, mBandwidthWindow, &QDialog::accept,
            Qt::UniqueConnection);
    bandwidth->setVisible(true);
    mBandwidthWindow->adjustSize();
    if (QWidget *main = mHost.mainWindow())
        mBandwidthWindow->move(main->geometry().center() - mBandwidthWindow->rect().center());
    // Shown, not open(): open() would make it modal to its parent window only.
    mBandwidthWindow->show();
    mBandwidthWindow->raise();
}

void BackupViewController::bandwidthWindowClosed()
{
    if (NetworkViewController *bandwidth = mBandwidthView.data()) {
        disconnect(bandwidth, &NetworkViewController::saveRequested, mBandwidthWindow, &QDialog::accept);
        bandwidth->saveButton()->hide();
        bandwidth->setParent(mBandwidthHome);
        if (auto *home = mBandwidthHome ? qobject_cast<QBoxLayout *>(mBandwidthHome->layout()) : nullptr)
            home->insertWidget(mBandwidthHomeIndex, bandwidth, mBandwidthHomeStretch);
        if (mBandwidthHome)
            bandwidth->setVisible(true);
    }
    mBandwidthView.clear();
    // Closing the window makes the set pane read its set again.
    if (BackupsetViewControllerInterface *pane = mBackupsetPane ? mBackupsetPane : mHost.backupsetPane())
        pane->readBackupSetFromFile({});
}
