#include "app/settings/SettingsViewController.h"

#include "common/ui/ZPUtilityWindows.h"

#include "app/settings/AdvanceViewController.h"
#include "app/settings/ArchiveCleanupSection.h"
#include "app/settings/CollapsibleSection.h"
#include "app/settings/ComputerNameRename.h"
#include "app/settings/DataTransferRateController.h"
#include "common/account/MultipleComputerState.h"
#include "common/ui/NetworkViewController.h"
#include "common/ui/ProxySettingsWindow.h"

#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/QVTabViewController.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/foundation/DBPathsFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

// The device-information file: "device_id" and "server_root" of this computer's device.
constexpr int kDeviceInfoFile = ApplicationFile::DeviceInfoPath;

// The interval pop-up's titles and their stored minutes.
const QList<QPair<const char *, int>> kIntervals = {
    {"Real time", 1}, {"10 Minutes", 10}, {"30 Minutes", 30}, {"60 Minutes", 60}};

QSpinBox *percentBox(QWidget *parent, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setRange(0, maximum);
    box->setSuffix(QStringLiteral("%"));
    return box;
}

} // namespace

SettingsViewController::SettingsViewController(OnlineBackupHost &host, Options options, QWidget *parent)
    : QWidget(parent), mHost(host), mOptions(std::move(options))
{
    setObjectName(QStringLiteral("SettingsViewController"));
    if (!mOptions.dedupAccount)
        mOptions.dedupAccount = [] { return ZPUtilityBase::isDedupUser(); };
    if (!mOptions.dedupServer)
        mOptions.dedupServer = [] { return ZPUtilityBase::isDedupServer(); };
    if (!mOptions.optimizeCpuOffered)
        mOptions.optimizeCpuOffered = [] {
            return PlistValue::boolValue(
                PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                                 ApplicationFile::LastUserLoginDetailsFilePath))
                    .value(QStringLiteral("dedup_enabled")));
        };
    if (!mOptions.deviceId)
        mOptions.deviceId = [] {
            for (int number : {122, 123}) {
                const QString path = QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
                if (QFileInfo::exists(path))
                    return PropertyList::readDictionary(path).value(QStringLiteral("device_id")).toString();
            }
            return QString();
        };

    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    mSections = new QStackedWidget(this);
    const QStringList titles = {localized("General"), localized("Exclusions"), localized("Archive cleanup"),
                                localized("Bandwidth")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QPushButton(titles.at(i), this);
        button->setCheckable(true);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, i] { showSection(i); });
        // Four equal buttons side by side across the tab.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
        mSectionButtons << button;
    }
    buttons->setSpacing(0);
    layout->addLayout(buttons);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(buildGeneral());
    mHeaders << new CollapsibleSection(titles.at(0), scroll, this);
    mSections->addWidget(mHeaders.last());
    // The exclusion view is the online backup view's; the section borrows it when shown.
    mExclusionsPage = new QWidget(this);
    mExclusionsPage->setObjectName(QStringLiteral("mExcludeExpandBox"));
    auto *exclusionsLayout = new QVBoxLayout(mExclusionsPage);
    mExclusionsMissing = new QLabel(localized("Exclusions are not available now."), mExclusionsPage);
    mExclusionsMissing->setAlignment(Qt::AlignCenter);
    exclusionsLayout->addWidget(mExclusionsMissing);
    mHeaders << new CollapsibleSection(titles.at(1), mExclusionsPage, this);
    mSections->addWidget(mHeaders.last());
    ArchiveCleanupSection::Hooks cleanup;
    cleanup.account = [this] { return account(); };
    cleanup.startCleanupNow = mOptions.startCleanupNow;
    cleanup.markChanged = [this] { mIsDirtyWindow = true; };
    cleanup.alert = [this](const QString &message) {
        AlertPaneWindowController(mHost.alertPresenter(), localized("OK"))
            .displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    };
    cleanup.openUrl = [this](const QUrl &url) { mHost.openURL(url.toString()); };
    auto *cleanupPage = new QWidget(this);
    auto *cleanupLayout = new QVBoxLayout(cleanupPage);
    mCleanup = new ArchiveCleanupSection(cleanup, cleanupPage);
    cleanupLayout->addWidget(mCleanup, 1);
    AdvanceViewController::Hooks drives;
    drives.account = [this] { return account(); };
    drives.planType = [this] { return mHost.planType(); };
    drives.folders = mOptions.timeMachineFolders;
    drives.markChanged = [this] { mIsDirtyWindow = true; };
    mTimeMachine = new AdvanceViewController(drives, cleanupPage);
    cleanupLayout->addWidget(mTimeMachine);
    mHeaders << new CollapsibleSection(titles.at(2), cleanupPage, this);
    mSections->addWidget(mHeaders.last());
    NetworkViewController::Hooks bandwidth;
    bandwidth.path = mOptions.bandwidthPath;
    bandwidth.account = [this] { return account(); };
    bandwidth.vornUser = [this] { return mHost.isVornUser(); };
    bandwidth.send = [this](const QVariantMap &frame) {
        UnsentRequestAlert::send(
            UnsentRequestAlert::savedChange([this, &frame] { return mHost.sendData(frame, 0); }),
            mHost.alertPresenter());
    };
    bandwidth.markChanged = [this] { mIsDirtyWindow = true; };
    bandwidth.openUrl = [this](const QUrl &url) { mHost.openURL(url.toString()); };
    bandwidth.showProxySettings = [this] { proxyWindow()->showWindow(); };
    auto *bandwidthPage = new QWidget(this);
    auto *bandwidthLayout = new QVBoxLayout(bandwidthPage);
    mBandwidth =
        new NetworkViewController(NetworkViewController::Form::Application, bandwidth, bandwidthPage);
    bandwidthLayout->addWidget(mBandwidth, 1);
    auto *speedRow = new QHBoxLayout;
    auto *uploadTest = new QPushButton(localized("Test Upload Speed"), bandwidthPage);
    uploadTest->setObjectName(QStringLiteral("UploadSpeed"));
    auto *downloadTest = new QPushButton(localized("Test Download Speed"), bandwidthPage);
    downloadTest->setObjectName(QStringLiteral("DownloadSpeed"));
    speedRow->addWidget(uploadTest);
    speedRow->addWidget(downloadTest);
    speedRow->addStretch(1);
    bandwidthLayout->addLayout(speedRow);
    connect(uploadTest, &QPushButton::clicked, this, [this] { speedTestWindow()->getUploadTransferRate(); });
    connect(downloadTest, &QPushButton::clicked, this,
            [this] { speedTestWindow()->getDownloadTransferRate(); });
    mHeaders << new CollapsibleSection(titles.at(3), bandwidthPage, this);
    mSections->addWidget(mHeaders.last());
    updateExpandedHeaders();
    layout->addWidget(mSections, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    mSave = new QPushButton(localized("Save Settings"), this);
    mSave->setObjectName(QStringLiteral("saveSettings"));
    bottom->addWidget(mSave);
    layout->addLayout(bottom);
    connect(mSave, &QPushButton::clicked, this, [this] { saveSettingsFromButton(); });
    showSection(0);
    if (mOptions.notifications)
        mOptions.notifications->addObserver(
            ZPLocalizedString(QStringLiteral("LoadPreferences")),
            [this](const QString &, const QVariantMap &) { loadPrefrences(); });
}

QWidget *SettingsViewController::buildGeneral()
{
    auto *page = new QWidget;
    auto *form = new QVBoxLayout(page);
    const auto check = [page, form](const char *text) {
        auto *box = new QCheckBox(localized(text), page);
        form->addWidget(box);
        return box;
    };
    // The computer name is the folder of this computer's backups in the account.
    form->addWidget(new QLabel(localized("Backup location on your Quarvel account"), page));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(localized("Computer name:"), page));
    mMpcName = new ComputerNameField(page);
    nameRow->addWidget(mMpcName, 1);
    form->addLayout(nameRow);
    connect(mMpcName, &QLineEdit::textEdited, this, [this] { mIsDirtyWindow = true; });
    auto *languageRow = new QHBoxLayout;
    mLanguageLabel = new QLabel(localized("Language:"), page);
    mLanguage = new QComboBox(page);
    for (const char *name : {"English", "French", "German", "Spanish"})
        mLanguage->addItem(localized(name), QString::fromLatin1(name));
    {
        const QString first = LanguageSwitch::firstPreferredLanguage();
        mLanguage->setCurrentIndex(LanguageSwitch::indexFor(first));
        mPreferenceLanguage = LanguageSwitch::nameFor(first, QStringLiteral("en"));
        mLanguageLabel->setText(localized("Language:") + QLatin1Char(' ') + mLanguage->currentText());
    }
    // The label stays; the pop-up is not offered (the switch comes from the shell).
    mLanguage->hide();
    languageRow->addWidget(mLanguageLabel);
    languageRow->addWidget(mLanguage);
    languageRow->addStretch(1);
    form->addLayout(languageRow);
    connect(mLanguage, &QComboBox::activated, this, [this](int index) { selectLanguage(index); });
    mSleepWakeup = check("Wake up the computer for scheduled backups and prevent sleep during backups");
    mPowerOff = check("Shut down the computer after a scheduled job completes");
    auto *failRow = new QHBoxLayout;
    mFailAlert = new QCheckBox(localized("Alert me when backups are unsuccessful for"), page);
    mFailDays = new QSpinBox(page);
    mFailDays->setRange(1, 999);
    failRow->addWidget(mFailAlert);
    failRow->addWidget(mFailDays);
    failRow->addWidget(new QLabel(localized("days"), page));
    failRow->addStretch(1);
    form->addLayout(failRow);
    mAutoUpdate = check("Install updates automatically");
    mLaunchOnStartup = new QCheckBox(
        localized("Start %@ Monitor on system startup")
            .replace(QStringLiteral("%@"), ZPLocalizedString(QStringLiteral("ApplicationFullName"))),
        page);
    form->addWidget(mLaunchOnStartup);
    mMonochrome = check("Use black and white tray icons");
    mShowHidden = check("Show hidden files");
    mMultiChunk = check("Upload multiple file chunks at a time");
    auto *failure = new QHBoxLayout;
    failure->addWidget(new QLabel(localized("Report a backup as failed when failed files exceed"), page));
    mNotifyFailure = percentBox(page, 10);
    failure->addWidget(mNotifyFailure);
    failure->addStretch(1);
    form->addLayout(failure);
    auto *special = new QHBoxLayout;
    mSpecialFailure = new QCheckBox(localized("Report a backup as failed when missing files exceed"), page);
    mSpecialFailureValue = percentBox(page, 10);
    special->addWidget(mSpecialFailure);
    special->addWidget(mSpecialFailureValue);
    special->addStretch(1);
    form->addLayout(special);
    auto *battery = new QHBoxLayout;
    mBattery = new QCheckBox(localized("Stop scheduled backups when the battery is below"), page);
    mBatteryPercent = percentBox(page, 100);
    battery->addWidget(mBattery);
    battery->addWidget(mBatteryPercent);
    battery->addStretch(1);
    form->addLayout(battery);

    mCdpBox = new QGroupBox(localized("Continuous data protection"), page);
    auto *cdp = new QHBoxLayout(mCdpBox);
    mCdp = new QCheckBox(localized("Back up changes"), mCdpBox);
    mCdpInterval = new QComboBox(mCdpBox);
    for (const auto &interval : kIntervals)
        mCdpInterval->addItem(localized(interval.first), interval.second);
    const QString cdpExplained = localized("\nThe Continuous Data Protection feature backs up files and "
                                           "folders in frequent intervals, on detecting changes "
                                           "in the files. It is not a replacement for the schedule backup "
                                           "operation - which backs up all the files in your "
                                           "Backup set and takes place even if you have enabled Continuous "
                                           "Data Protection.\n\nContinuous Data Protection "
                                           "will be skipped if immediate or scheduled backup is running and "
                                           "resume once the ongoing backup job is complete.");
    auto *cdpHelpButton = new QPushButton(QStringLiteral("?"), mCdpBox);
    cdpHelpButton->setObjectName(QStringLiteral("cdpHelpButton"));
    cdpHelpButton->setToolTip(cdpExplained);
    cdp->addWidget(cdpHelpButton);
    cdp->addWidget(mCdp);
    cdp->addWidget(mCdpInterval);
    cdp->addStretch(1);
    form->addWidget(mCdpBox);
    // Delayed start (dedup server): shown only; the field always reads 15 and nothing is stored.
    mDelayedStart = new QWidget(page);
    mDelayedStart->setObjectName(QStringLiteral("delayedStartControls"));
    auto *delayed = new QHBoxLayout(mDelayedStart);
    delayed->setContentsMargins(0, 0, 0, 0);
    delayed->addWidget(new QCheckBox(localized("Start backup after"), mDelayedStart));
    auto *minutes = new QSpinBox(mDelayedStart);
    minutes->setRange(15, 60);
    minutes->setSingleStep(5);
    minutes->setValue(15);
    delayed->addWidget(minutes);
    delayed->addWidget(new QLabel(localized("minutes"), mDelayedStart));
    auto *delayedTip = new QPushButton(QStringLiteral("?"), mDelayedStart);
    delayedTip->setToolTip(localized("The backup waits this long after the computer starts."));
    delayed->addWidget(delayedTip);
    delayed->addStretch(1);
    form->addWidget(mDelayedStart);
    mCdpPanel = new QDialog(this, Qt::Tool);
    mCdpPanel->setObjectName(QStringLiteral("cdpPanel"));
    mCdpPanel->setWindowTitle(localized("Continuous data protection"));
    auto *cdpHelp = new QVBoxLayout(mCdpPanel);
    auto *cdpText = new QLabel(cdpExplained.trimmed(), mCdpPanel);
    cdpText->setWordWrap(true);
    cdpHelp->addWidget(cdpText);
    auto *cdpClose = new QPushButton(localized("Close"), mCdpPanel);
    connect(cdpClose, &QPushButton::clicked, this, [this] { removeCdpHelpPanel(); });
    cdpHelp->addWidget(cdpClose, 0, Qt::AlignRight);
    // A wrapped text gives a window no height of its own: the panel takes what its text needs at
    // its width.
    mCdpPanel->resize(300, std::max(140, cdpHelp->totalHeightForWidth(300)));
    connect(mCdp, &QCheckBox::toggled, mCdpInterval, &QWidget::setEnabled);
    connect(cdpHelpButton, &QPushButton::clicked, this, [this] { showCdpHelpPanel(); });
    connect(mCdp, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) {
            removeCdpHelpPanel();
            return;
        }
        if (mHost.planType() != QLatin1String("MobileOnly")) {
            showCdpHelpPanel();
            return;
        }
        const int answer =
            AlertPaneWindowController(mHost.alertPresenter(), localized("Upgrade"), localized("Close"))
                .harmless(QVAlertButton::Alternate)
                .displayMessage(
                    localized("Your current plan allows data backup only from mobiles. Upgrade your account "
                              "to backup unlimited computers and devices."),
                    ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
        if (answer == 1)
            mHost.upgrade();
        mCdp->setChecked(false);
    });

    mOptimizeCpu = check("Optimize CPU usage (turns deduplication off)");
    connect(mOptimizeCpu, &QCheckBox::clicked, this, [this] {
        mIsDirtyWindow = true;
        if (!mOptions.backupRunning || !mOptions.backupRunning())
            return;
        const int answer =
            AlertPaneWindowController(mHost.alertPresenter(), localized("Yes"), localized("No"))
                .harmless(QVAlertButton::Alternate)
                .displayMessage(
                    localized("Deduplication settings is changed during ongoing backup operation. Do you "
                              "like to restart backup with existing change?"),
                    ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
        if (answer == 1)
            saveSettings();
        else
            loadPrefrences();
    });
    mVerifyBox = new QGroupBox(localized("Verify backup set"), page);
    auto *verify = new QHBoxLayout(mVerifyBox);
    verify->addWidget(new QLabel(localized("Every"), mVerifyBox));
    mVerifyDays = new QLineEdit(mVerifyBox);
    mVerifyDays->setMaximumWidth(48);
    verify->addWidget(mVerifyDays);
    verify->addWidget(new QLabel(localized("Days"), mVerifyBox));
    verify->addWidget(new QLabel(localized("at"), mVerifyBox));
    mVerifyTime = new QDateTimeEdit(mVerifyBox);
    mVerifyTime->setDisplayFormat(QStringLiteral("HH:mm"));
    verify->addWidget(mVerifyTime);
    // With the one unit "Days" the time picker always shows, the "Or" after it.
    verify->addWidget(new QLabel(localized("Or"), mVerifyBox));
    verify->addStretch(1);
    mVerifyNow = new QPushButton(localized("Verify Now"), mVerifyBox);
    verify->addWidget(mVerifyNow);
    connect(mVerifyNow, &QPushButton::clicked, this, [this] { verifyNow(); });
    form->addWidget(mVerifyBox);
    form->addStretch(1);

    // The percentages explain themselves in their tool tips.
    const QString application = ZPUtilityBase::applicationName();
    const auto failureTips = [this, application] {
        mNotifyFailure->setToolTip(
            localized("%@ will notify your backup as ‘Failure’ if the number of files failed for "
                      "backup is "
                      "more than  %ld%% of the total files backed up.")
                .replace(QStringLiteral("%@"), application)
                .replace(QStringLiteral("%ld"), QString::number(mNotifyFailure->value()))
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
        mSpecialFailureValue->setToolTip(
            localized("On selecting this option, %@ will notify your backup as ‘Failure’ if the "
                      "number of "
                      "files missing for backup is more than  %d%% of the total files backed up.")
                .replace(QStringLiteral("%@"), application)
                .replace(QStringLiteral("%d"), QString::number(mSpecialFailureValue->value()))
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
    };
    connect(mNotifyFailure, &QSpinBox::valueChanged, this, failureTips);
    connect(mSpecialFailureValue, &QSpinBox::valueChanged, this, failureTips);
    failureTips();

    // Every control action marks unsaved changes.
    for (QCheckBox *box : page->findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, [this] { mIsDirtyWindow = !mLoading || mIsDirtyWindow; });
    for (QSpinBox *box : page->findChildren<QSpinBox *>())
        connect(box, &QSpinBox::valueChanged, this, [this] { mIsDirtyWindow = !mLoading || mIsDirtyWindow; });
    connect(mCdpInterval, &QComboBox::currentIndexChanged, this,
            [this] { mIsDirtyWindow = !mLoading || mIsDirtyWindow; });
    connect(mVerifyDays, &QLineEdit::textEdited, this, [this](const QString &text) {
        mIsDirtyWindow = true;
        if (mOptions.dedupServer())
            mVerifyDays->setText(verifyDaysRule(text, true));
    });
    return page;
}

void SettingsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!mIsDirtyWindow)
        loadPrefrences();
}

namespace {
const QString kLockedTip =
    QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
const QStringList kLockKeys = {"chk_cdp",
                               "chk_7dayalert",
                               "chk_wake",
                               "chk_pwroff",
                               "chk_update",
                               "fail_val",
                               "verify_bkset",
                               "notify_missing",
                               "chk_multiupld",
                               "start_monitor",
                               "use_menuicons",
                               "show_hidden",
                               "stop_schedule_backup"};
} // namespace

QList<QWidget *> SettingsViewController::controlsOfLock(const QString &key) const
{
    static const QMap<QString, int> index = [] {
        QMap<QString, int> map;
        for (int i = 0; i < kLockKeys.size(); ++i)
            map.insert(kLockKeys.at(i), i);
        return map;
    }();
    switch (index.value(key, -1)) {
    // On the dedup server the delayed-start controls go with the switch.
    case 0:
        return mOptions.dedupServer() ? QList<QWidget *>{mCdp, mCdpInterval, mDelayedStart}
                                      : QList<QWidget *>{mCdp, mCdpInterval};
    case 1:
        return {mFailAlert, mFailDays};
    case 2:
        return {mSleepWakeup};
    case 3:
        return {mPowerOff};
    case 4:
        return {mAutoUpdate};
    case 5:
        return {mNotifyFailure};
    // The days field stays editable.
    case 6:
        return {mVerifyTime, mVerifyNow};
    case 7:
        return {mSpecialFailure, mSpecialFailureValue};
    case 8:
        return {mMultiChunk};
    case 9:
        return {mLaunchOnStartup};
    case 10:
        return {mMonochrome};
    case 11:
        return {mShowHidden};
    case 12:
        return {mBattery, mBatteryPercent};
    default:
        return {};
    }
}

void SettingsViewController::showLock(QWidget *control, bool locked)
{
    // The lock's word stands in for the control's own tool tip only while the lock lasts.
    const QString lockedTip = localized(kLockedTip.toUtf8().constData());
    if (control->toolTip() != lockedTip)
        control->setProperty("ownToolTip", control->toolTip());
    control->setEnabled(!locked);
    control->setToolTip(locked ? lockedTip : control->property("ownToolTip").toString());
}

void SettingsViewController::resetUI()
{
    for (const QString &key : kLockKeys)
        for (QWidget *control : controlsOfLock(key))
            showLock(control, false);
    mCdpInterval->setEnabled(mCdp->isChecked());
}

void SettingsViewController::lockDetails()
{
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    if (account().isEmpty() || !QFileInfo::exists(path)) {
        // The bandwidth section reads its own lock, with or without this file.
        mBandwidth->lockbandWidth();
        return;
    }
    const QVariantMap locks = PropertyList::readDictionary(path);
    for (const QString &key : kLockKeys) {
        const bool locked = PlistValue::boolValue(locks.value(key));
        for (QWidget *control : controlsOfLock(key))
            showLock(control, locked);
    }
    if (!PlistValue::boolValue(locks.value(QStringLiteral("chk_cdp"))))
        mCdpInterval->setEnabled(mCdp->isChecked());
    mBandwidth->lockbandWidth();
}

QString SettingsViewController::verifyDaysRule(const QString &text, bool daysUnit)
{
    QString digits;
    if (!text.startsWith(QLatin1Char('0')))
        for (const QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
    if (digits.isEmpty())
        return QStringLiteral("2");
    if (daysUnit && digits.toLongLong() >= 30)
        return QStringLiteral("30");
    return digits;
}

bool SettingsViewController::verifyNow()
{
    const QString title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    const bool cdp = mOptions.isCDPOfDedup && mOptions.isCDPOfDedup();
    if (mOptions.backupRunning && mOptions.backupRunning() && !cdp &&
        AlertPaneWindowController(mHost.alertPresenter(), localized("Yes"), localized("No"))
                .harmless(QVAlertButton::Alternate)
                .displayMessage(
                    localized("Backup is in progress. Click on 'Yes' if you wish to restart the ongoing "
                              "backup, click 'No' otherwise."),
                    title, true) != 1)
        return false;
    // Sent before the notice, so that a request the engine cannot receive is never announced.
    if (!UnsentRequestAlert::send(
            {localized("The backup set could not be scanned"),
             localized("Press Verify Now to try again once it runs."),
             [this] {
                 return mHost.sendData(
                     {{QStringLiteral("type"), QStringLiteral("Enumeration")},
                      {QStringLiteral("data"),
                       QVariantMap{{QStringLiteral("type"), QStringLiteral("EnumerationNow")},
                                   {QStringLiteral("UserName"), account()},
                                   {QStringLiteral("Profile"), ConsoleUser::sessionUserName()}}}},
                     0);
             },
             {}},
            mHost.alertPresenter()))
        return false;
    AlertPaneWindowController(mHost.alertPresenter(), localized("OK"))
        .displayMessage(
            localized("Your online backup set will be scanned and the files in the backup set will be "
                      "updated for backup."),
            title, true);
    return true;
}

ProxySettingsWindow *SettingsViewController::proxyWindow()
{
    if (!mProxyWindow) {
        ProxySettingsWindow::Hooks hooks;
        hooks.alert = [this](const QString &message, const QString &title) {
            AlertPaneWindowController(mHost.alertPresenter(), localized("OK"))
                .displayMessage(message, title, true);
        };
        hooks.openUrl = [this](const QUrl &url) { mHost.openURL(url.toString()); };
        mProxyWindow = new ProxySettingsWindow(hooks, this);
        mProxyWindow->setWindowFlag(Qt::Window);
    }
    return mProxyWindow;
}

DataTransferRateController *SettingsViewController::speedTestWindow()
{
    if (!mSpeedTest) {
        mSpeedTest = new DataTransferRateController(mHost.alertPresenter(), this);
        mSpeedTest->setWindowFlag(Qt::Window);
    }
    return mSpeedTest;
}

void SettingsViewController::updateExpandedHeaders()
{
    if (mShouldExpandTab)
        return;
    for (int i = 0; i < mHeaders.size(); ++i)
        mHeaders.at(i)->setExpanded(i == 0);
    mShouldExpandTab = true;
}

void SettingsViewController::updatePeriodicCleanupLock()
{
    mCleanup->updatePeriodicCleanupLock();
}

void SettingsViewController::showSection(int index)
{
    if (index == 2 && mShouldUpdateACValue)
        mCleanup->revertArchiveCleanupValueToDefault();
    mShouldUpdateACValue = index != 2;
    if (index == 1)
        setExcludeViewController();
    if (index == 3)
        mBandwidth->loadPrefrences();
    // A section chosen by its button opens.
    if (CollapsibleSection *header = mHeaders.value(index))
        header->setExpanded(true);
    mSections->setCurrentIndex(index);
    tabedButtonColor(index);
}

void SettingsViewController::tabedButtonColor(int index)
{
    // Unselected: a light grey border of 0.8 points, system font of 13 points; selected: the
    // primary button colours with a white title.
    static const QString unselected = QStringLiteral(
        "QPushButton { border: 0.8px solid rgb(204, 204, 204); background: white; color: rgb(51, 51, 51);"
        " font-size: 13px; padding: 6px; }");
    static const QString selected = QStringLiteral(
        "QPushButton { border: 0.8px solid rgb(0, 113, 188); background: rgb(0, 113, 188); color: white;"
        " font-size: 13px; padding: 6px; } QPushButton:pressed { background: rgb(0, 90, 160); }");
    for (int i = 0; i < mSectionButtons.size(); ++i) {
        mSectionButtons.at(i)->setChecked(i == index);
        mSectionButtons.at(i)->setStyleSheet(i == index ? selected : unselected);
    }
}

void SettingsViewController::setExcludeViewController()
{
    QWidget *view = mOptions.exclusionsWidget ? mOptions.exclusionsWidget() : nullptr;
    ExcludeViewControllerInterface *exclusions = mOptions.exclusions ? mOptions.exclusions() : nullptr;
    const bool windowOpen = mOptions.exclusionWindowOpen && mOptions.exclusionWindowOpen();
    if (view && exclusions && !windowOpen) {
        exclusions->changePathView();
        if (view->parentWidget() != mExclusionsPage) {
            view->setParent(mExclusionsPage);
            mExclusionsPage->layout()->addWidget(view);
        }
        view->show();
    }
    mExclusionsMissing->setVisible(!view || view->parentWidget() != mExclusionsPage);
    if (exclusions && mOptions.dedupServer())
        exclusions->setSaveButtonEnabled(!(mOptions.backupRunning && mOptions.backupRunning()));
}

QString SettingsViewController::account() const
{
    return mHost.accountName();
}

void SettingsViewController::loadPrefrences()
{
    const QString name = account();
    if (name.isEmpty())
        return;
    mLoading = true;
    const GeneralSettingsStore store(GeneralSettingsStore::pathsForAccount(name), name);
    const bool vorn = mHost.isVornUser();
    const bool dedup = mOptions.dedupAccount();

    mVerifyBox->setVisible(dedup);
    mDelayedStart->setVisible(vorn && dedup && mOptions.dedupServer());
    if (dedup) {
        std::optional<GeneralSettingsStore::VerifySchedule> schedule = store.verifySchedule();
        if (schedule && store.repairVerifySchedule(QDateTime::currentDateTime())) {
            ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
                QStringLiteral("------ Corrupted enumeration settings changed to default values --------"),
                true);
            schedule = store.verifySchedule();
        }
        if (!schedule) {
            store.writeDefaultVerifySchedule(QDateTime::currentDateTime());
            schedule = store.verifySchedule();
        }
        if (schedule) {
            mVerifyDays->setText(schedule->days);
            mVerifyTime->setDateTime(schedule->time);
        }
    }
    mCdpBox->setVisible(vorn);
    const GeneralSettingsStore::ContinuousProtection cdp = store.continuousProtection();
    mCdp->setChecked(vorn && cdp.enabled);
    int interval = 0;
    for (int i = 0; i < kIntervals.size(); ++i)
        if (cdp.enabled && kIntervals.at(i).second == cdp.frequency)
            interval = i;
    mCdpInterval->setCurrentIndex(interval);
    mCdpInterval->setEnabled(mCdp->isChecked());

    const GeneralSettingsStore::Loaded loaded = store.load();
    for (const QString &line : loaded.traces)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
    const GeneralSettingsStore::Values &v = loaded.values;
    mSleepWakeup->setChecked(v.sleepWakeup);
    mPowerOff->setChecked(v.powerAfterScheduledJob);
    mFailAlert->setChecked(v.scheduleBackupFailAlert);
    mFailDays->setValue(int(v.backupFailDays > 0 ? v.backupFailDays : 2));
    mAutoUpdate->setChecked(v.autoUpdate);
    mLaunchOnStartup->setChecked(v.launchOnStartup);
    mMonochrome->setChecked(v.monochromeMenuIcon);
    mShowHidden->setChecked(v.showHiddenFiles);
    mMultiChunk->setChecked(v.uploadMultipleFileChunks);
    // An rsync account whose older preferences were never taken over still shows those two.
    if (!vorn)
        if (const std::optional<QVariantMap> older = ZPUtility::GetUserDefaultsForRsyncUser(name)) {
            mShowHidden->setChecked(
                PlistValue::boolValue(older->value(GeneralSettingsStore::kShowHiddenFiles)));
            mPowerOff->setChecked(
                PlistValue::boolValue(older->value(GeneralSettingsStore::kPowerAfterScheduledJob)));
        }
    // Values from the web console are shown as they are; only the steppers cap them.
    mNotifyFailure->setMaximum(qMax(10, int(v.notifyFailure)));
    mNotifyFailure->setValue(int(v.notifyFailure));
    mSpecialFailure->setChecked(v.notifySpecialFailureState);
    mSpecialFailureValue->setMaximum(qMax(10, int(v.notifySpecialFailureValue)));
    mSpecialFailureValue->setValue(v.notifySpecialFailureValue);
    mBattery->setChecked(v.batteryButtonStatus);
    mBatteryPercent->setValue(int(v.batteryPercent));
    mBatteryPercent->setToolTip(
        localized("The scheduled backup will automatically stop when battery is %ld%% percent")
            .replace(QStringLiteral("%ld"), QString::number(v.batteryPercent))
            .replace(QStringLiteral("%%"), QStringLiteral("%")));

    const bool battery = mOptions.hasBattery ? mOptions.hasBattery() : machineHasBattery();
    mBattery->setVisible(battery);
    mBatteryPercent->setVisible(battery);
    mLanguageLabel->setVisible(vorn);
    mOptimizeCpu->setVisible(mOptions.optimizeCpuOffered());
    mOptimizeCpu->setChecked(store.deduplication().optimizeCpu);
    if (loaded.startBackupTimer && !mCdp->isChecked() && dedup) {
        // The web console asked for continuous protection: shown on, stored by the next save.
        mCdp->setChecked(true);
        mCdpInterval->setEnabled(true);
    }
    mCleanup->loadArchiveCleanupPrefrences();
    mTimeMachine->loadTimeMachineBackupSet();
    mBandwidth->loadPrefrences();
    mpcNamefromFile();
    lockDetails();
    mLoading = false;
    mIsDirtyWindow = false;
}

void SettingsViewController::mpcNamefromFile()
{
    // A running rename keeps the field as typed.
    if (mIsMPCNameUpdateInProgress)
        return;
    const QVariantMap entry = MultipleComputerState::readOwn().entry(account());
    const QString name = entry.contains(MultipleComputerState::kFolderName)
                             ? entry.value(MultipleComputerState::kFolderName).toString()
                             : ZPUtility::machineName();
    mMpcName->setName(name);
    mMpcName->clearFocus();
    mOldMPCName = mMpcName->text();
    // The local destination's device list names this computer: it follows every load, so a
    // rename reaches it and the restore view's device pop-up.
    const QString deviceInfo =
        mOptions.deviceInfoPath.isEmpty()
            ? QVSupportFileManager::idFileManager()->pathForApplicationFile(kDeviceInfoFile)
            : mOptions.deviceInfoPath;
    if (!QFileInfo::exists(deviceInfo))
        return;
    const QVariantMap device = PropertyList::readDictionary(deviceInfo);
    const QString drive = mOptions.localDestinationFolder ? mOptions.localDestinationFolder() : QString();
    if (!drive.isEmpty()) {
        const Result<QString> written = DBPathsFile::createDBPathsXML(
            drive,
            {device.value(QStringLiteral("server_root")).toString(),
             device.value(QStringLiteral("device_id")).toString(), account(), QLatin1Char('/') + name},
            [](const QString &line) {
                ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(line, true);
            });
        if (!written)
            ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
                QStringLiteral("dbpaths.xml not written: ") + written.error(), true);
    }
    if (mOptions.getNickName)
        mOptions.getNickName();
}

bool SettingsViewController::machineHasBattery()
{
    const QDir folder(StandardPath::standardize(ZPLocalizedString(QStringLiteral("PowerSupplyFolderPath"))));
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        QFile type(folder.filePath(name + QStringLiteral("/type")));
        if (type.open(QIODevice::ReadOnly) && type.read(64).trimmed() == "Battery")
            return true;
    }
    return false;
}

void SettingsViewController::selectLanguage(int index)
{
    const QString chosen = mLanguage->itemData(index).toString();
    if (chosen != mPreferenceLanguage && !mPreferenceLanguage.isEmpty()) {
        const QString application = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
        QString question =
            localized("You are changing the application language to %@. The %@ application will "
                      "restart automatically to apply the changes. Do you want to proceed?");
        question.replace(question.indexOf(QStringLiteral("%@")), 2, chosen);
        question.replace(QStringLiteral("%@"), application);
        if (AlertPaneWindowController(mHost.alertPresenter(), localized("Yes"), localized("No"))
                .harmless(QVAlertButton::Alternate)
                .displayMessage(question, application, true) == 1) {
            ChangeLocalizedLanguageTo(chosen);
            return;
        }
    }
    mLanguage->setCurrentIndex(LanguageSwitch::indexFor(LanguageSwitch::firstPreferredLanguage()));
}

void SettingsViewController::ChangeLocalizedLanguageTo(const QString &name)
{
    LanguageSwitch::Hooks hooks = mLanguageHooks;
    if (!hooks.post) {
        OnlineBackupHost *host = &mHost;
        hooks.post = [host](const QString &signal, const QVariantMap &info) {
            host->postSessionSignal(signal, info);
        };
    }
    mPreferenceLanguage = LanguageSwitch::change(name, mLanguage->currentIndex(), account(),
                                                 ConsoleUser::sessionUserName(), hooks);
}

ComputerNameRename *SettingsViewController::renameRun()
{
    if (!mRename)
        mRename = new ComputerNameRename(this);
    return mRename;
}

void SettingsViewController::updateMPCName()
{
    if (mOptions.dedupServer())
        updateMPCNameCLUCommand(false);
}

bool SettingsViewController::updateMPCNameCLUCommand(bool onlyWhenChanged)
{
    if (mIsMPCNameUpdateInProgress)
        return false;
    QString nickname = ZPUtilityBase::getRemoteFolderName(mMpcName->text());
    if (nickname.isEmpty())
        nickname = ZPUtility::machineName();
    ComputerNameRename *run = renameRun();
    run->setFinished([this, onlyWhenChanged](ComputerNameRename::Result result, const QString &errorText) {
        mIsMPCNameUpdateInProgress = false;
        if (!errorText.isEmpty()) {
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("update mpc name error :===%1").arg(errorText), true);
            if (result == ComputerNameRename::Result::NetworkFailure)
                mpcNamefromFile();
            return;
        }
        if (result != ComputerNameRename::Result::Renamed)
            return;
        const bool changed =
            !mOldMPCName.isEmpty() && mOldMPCName != ZPUtilityBase::getRemoteFolderName(mMpcName->text());
        saveMPCName();
        mHost.refreshRestoreOnlineView();
        if (!onlyWhenChanged || changed)
            mHost.updateDetailsServer(QStringLiteral("Settings"));
    });
    mIsMPCNameUpdateInProgress = true;
    QString error;
    if (!run->start(nickname, mOptions.deviceId(), &error)) {
        mIsMPCNameUpdateInProgress = false;
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("update mpc name error :===%1").arg(error), true);
        return false;
    }
    return true;
}

void SettingsViewController::saveMPCName()
{
    QString name = ZPUtilityBase::getRemoteFolderName(mMpcName->text());
    const bool off = name.isEmpty() && !mHost.isVornUser();
    if (name.isEmpty() && !off)
        name = ZPUtility::machineName();
    MultipleComputerState::updateOwnEntry(account(), [&](QVariantMap &entry) {
        entry.insert(MultipleComputerState::kEnabled, off ? QStringLiteral("0") : QStringLiteral("1"));
        entry.insert(MultipleComputerState::kFolderName, name);
        return true;
    });
    mpcNamefromFile();
}

SettingsSaveFlow::Form SettingsViewController::form() const
{
    SettingsSaveFlow::Form form;
    GeneralSettingsStore::Values &v = form.values;
    v.sleepWakeup = mSleepWakeup->isChecked();
    v.powerAfterScheduledJob = mPowerOff->isChecked();
    v.scheduleBackupFailAlert = mFailAlert->isChecked();
    v.backupFailDays = mFailDays->value();
    v.autoUpdate = mAutoUpdate->isChecked();
    v.launchOnStartup = mLaunchOnStartup->isChecked();
    v.monochromeMenuIcon = mMonochrome->isChecked();
    v.showHiddenFiles = mShowHidden->isChecked();
    v.uploadMultipleFileChunks = mMultiChunk->isChecked();
    v.notifyFailure = mNotifyFailure->value();
    v.notifySpecialFailureState = mSpecialFailure->isChecked();
    v.notifySpecialFailureValue = mSpecialFailureValue->value();
    v.batteryButtonStatus = mBattery->isChecked();
    v.batteryPercent = mBatteryPercent->value();
    form.optimizeCpu = mOptimizeCpu->isChecked();
    form.continuousProtection.enabled = mCdp->isChecked();
    form.continuousProtection.frequency = mCdpInterval->currentData().toInt();
    if (mVerifyBox->isVisibleTo(const_cast<SettingsViewController *>(this)) || mOptions.dedupAccount())
        form.verifySchedule = GeneralSettingsStore::VerifySchedule{
            mVerifyDays->text(), QStringLiteral("Days"), mVerifyTime->dateTime()};
    form.saveButtonOn = true;
    if (mHost.isVornUser())
        form.cleanup = mCleanup->values();
    return form;
}

SettingsSaveFlow SettingsViewController::flow() const
{
    const QString name = account();
    SettingsSaveFlow::Context context;
    context.profile = ConsoleUser::sessionUserName();
    context.account = name;
    context.vornUser = mHost.isVornUser();
    context.dedupAccount = mOptions.dedupAccount();
    context.dedupServer = mOptions.dedupServer();
    context.optimizeCpuVisible = !mOptimizeCpu->isHidden();
    context.backupRunning = mOptions.backupRunning && mOptions.backupRunning();
    context.continuousProtectionOfDedupRunning =
        mOptions.continuousProtectionRunning && mOptions.continuousProtectionRunning();
    SettingsSaveFlow::Hooks hooks;
    OnlineBackupHost *host = &mHost;
    hooks.send = [host](const QVariantMap &frame) {
        // The console's channel notice is the application's own (the link traces a failed one);
        // the rest tell the engine of settings the user saved.
        if (frame.value(QStringLiteral("type")).toString() == QLatin1String("RemoteManage")) {
            if (!host->sendData(frame, 0))
                ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
                    QStringLiteral("Settings channel notice not sent"), true);
            return;
        }
        UnsentRequestAlert::send(
            UnsentRequestAlert::savedChange([host, &frame] { return host->sendData(frame, 0); }),
            host->alertPresenter());
    };
    hooks.post = [host](const QString &name) { host->postSessionSignal(name, {}); };
    hooks.trace = [](const QString &line) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
    };
    hooks.deviceId = mOptions.deviceId;
    hooks.alerts = &mHost.alertPresenter();
    NetworkViewController *bandwidth = mBandwidth;
    hooks.saveBandwidth = [bandwidth] { bandwidth->savePreferences(); };
    AdvanceViewController *drives = mTimeMachine;
    hooks.saveTimeMachine = [drives] { drives->saveTimeMachineBackupSet(); };
    hooks.setTotalPercentage = mOptions.setTotalPercentageOfFiles;
    auto *self = const_cast<SettingsViewController *>(this);
    hooks.storeComputerName = [self] { self->saveMPCName(); };
    hooks.saveExclusions = [self] {
        if (ExcludeViewControllerInterface *exclusions =
                self->mOptions.exclusions ? self->mOptions.exclusions() : nullptr)
            exclusions->saveExcludeSettings();
    };
    return SettingsSaveFlow(GeneralSettingsStore(GeneralSettingsStore::pathsForAccount(name), name), context,
                            hooks);
}

void SettingsViewController::showCdpHelpPanel()
{
    // Beside the main window, so the switch stays in view; over it when the screen has no room
    // beside it, never off the screen.
    mCdpPanel->move(
        ZPUtilityWindows::placeBeside(this, mCdpPanel->size().expandedTo(mCdpPanel->minimumSizeHint())));
    mCdpPanel->show();
}

void SettingsViewController::removeCdpHelpPanel()
{
    mCdpPanel->hide();
}

void SettingsViewController::hideEvent(QHideEvent *event)
{
    // Leaving the tab closes the help panel.
    removeCdpHelpPanel();
    QWidget::hideEvent(event);
}

void SettingsViewController::saveSettings()
{
    saveSettingsWithSender(false);
}

void SettingsViewController::saveSettingsFromButton()
{
    saveSettingsWithSender(true);
}

SettingsSaveFlow::Outcome SettingsViewController::runSavePreferences()
{
    return afterSave(flow().savePreferences(form()));
}

SettingsSaveFlow::Outcome SettingsViewController::afterSave(SettingsSaveFlow::Outcome outcome)
{
    if (outcome == SettingsSaveFlow::Outcome::Abandoned)
        mShouldReloadSettingsUI = true;
    else
        mCleanup->revertArchiveCleanupValueToDefault();
    return outcome;
}

void SettingsViewController::savePreferences()
{
    if (!account().isEmpty())
        runSavePreferences();
}

void SettingsViewController::saveSettingsWithSender(bool fromButton)
{
    removeCdpHelpPanel();
    if (account().isEmpty())
        return;
    if (mMpcName->text().trimmed().isEmpty())
        mMpcName->setName(ZPUtility::machineName());
    mIsDirtyWindow = false;
    mShouldUpdateACValue = true;
    // The save and its "RemoteManage", also when the save was abandoned.
    afterSave(flow().saveSettings(form()));
    // The device is renamed only for the user's own save; the shell's saves after sign-in
    // leave the service's name alone.
    if (fromButton && mOptions.dedupServer())
        updateMPCNameCLUCommand(true);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    if (fromButton) {
        mSave->setEnabled(false);
        if (QVTabViewController *tabs = mHost.tabView())
            tabs->setSaveChangesBoxHidden(false);
        QTimer::singleShot(1000, this, [this] { dismissSaveChanges(); });
    }
    if (mShouldReloadSettingsUI) {
        loadPrefrences();
        if (ExcludeViewControllerInterface *exclusions =
                mOptions.exclusions ? mOptions.exclusions() : nullptr)
            exclusions->loadExcludeSet();
        mShouldReloadSettingsUI = false;
    }
}

void SettingsViewController::dismissSaveChanges()
{
    mSave->setEnabled(true);
    if (QVTabViewController *tabs = mHost.tabView())
        tabs->setSaveChangesBoxHidden(true);
}

void SettingsViewController::updateMPCNameInTextField(const QString &name)
{
    mMpcName->setName(ZPUtilityBase::getRemoteFolderName(name));
    saveMPCName();
}
