#include "app/sync/SyncViewController.h"

#include "app/foundation/ServiceWebPage.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "common/ui/QVLevelIndicator.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVAlertPresenter.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHideEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString kGoToFolder = QStringLiteral("Go to My Cloud Drive folder");
const QString kEnableSync = QStringLiteral("Enable Sync");

QString setting(const char *key, const QString &account = QString())
{
    return QVAccountFiles::setting(QString::fromLatin1(key), account);
}

QString notificationName(const char *key)
{
    const QString name = ZPLocalizedString(QString::fromLatin1(key));
    return name.isEmpty() ? QString::fromLatin1(key) : name;
}

QProgressBar *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 12);
    bar->hide();
    return bar;
}

void spin(QProgressBar *bar, bool on)
{
    bar->setVisible(on);
}

} // namespace

SyncViewController::SyncViewController(SyncTabHost host, QVAlertPresenter &alerts,
                                       DistributedNotificationCenter *center, QWidget *parent)
    : QWidget(parent), mHost(std::move(host)), mAlerts(alerts), mCenter(center)
{
    buildWidgets();
    awakeFromNib();
}

SyncViewController::~SyncViewController() = default;

void SyncViewController::buildWidgets()
{
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, Qt::white);
    setPalette(light);
    auto *page = new QVBoxLayout(this);

    auto *header = new QLabel(QStringLiteral("Cloud Drive"), this);
    header->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(69, 106, 130); "
                                         "background: rgb(234, 240, 244); padding: 6px;"));
    page->addWidget(header);

    mEnableSyncTitle = new QLabel(this);
    mEnableSyncTitle->setWordWrap(true);
    mEnableSyncMessage = new QLabel(this);
    mEnableSyncMessage->setWordWrap(true);
    mSyncImage = new QLabel(QStringLiteral("\u21c4"), this);
    mSyncImage->setAlignment(Qt::AlignCenter);
    mSyncImage->setStyleSheet(QStringLiteral("font-size: 48px; color: rgb(0, 113, 188);"));
    for (QLabel *label : {mEnableSyncTitle, mEnableSyncMessage})
        label->setStyleSheet(QStringLiteral("color: rgb(70, 70, 70);"));
    page->addWidget(mSyncImage);
    page->addWidget(mEnableSyncTitle);
    page->addWidget(mEnableSyncMessage);

    // The switch, its state and the notification option.
    mStatusAndNotificationBox = new QFrame(this);
    auto *status = new QHBoxLayout(mStatusAndNotificationBox);
    mStatusTextLabel = new QLabel(QStringLiteral("Sync status:"), mStatusAndNotificationBox);
    mSyncStatusButton = new QPushButton(mStatusAndNotificationBox);
    mSyncStatusButton->setFixedWidth(60);
    mStatusLabel = new QLabel(mStatusAndNotificationBox);
    for (QLabel *label : {mStatusTextLabel, mStatusLabel})
        label->setStyleSheet(QStringLiteral("color: rgb(0, 113, 188);"));
    mEnableSyncProgress = spinner(mStatusAndNotificationBox);
    mEnableSyncProgress->setFixedSize(12, 12);
    mShowNotificationButton =
        new QCheckBox(QStringLiteral("Show sync notifications on desktop"), mStatusAndNotificationBox);
    status->addWidget(mStatusTextLabel);
    status->addWidget(mSyncStatusButton);
    status->addWidget(mStatusLabel);
    status->addWidget(mEnableSyncProgress);
    status->addStretch();
    status->addWidget(mShowNotificationButton);
    page->addWidget(mStatusAndNotificationBox);

    // The folder and the quota.
    mBottomContainerBox = new QFrame(this);
    mBottomContainerBox->setStyleSheet(QStringLiteral("QFrame { background: rgb(234, 240, 244); }"));
    auto *bottom = new QVBoxLayout(mBottomContainerBox);
    auto *pathRow = new QHBoxLayout;
    mHeadingLabel = new QLabel(QStringLiteral("Cloud Drive folder:"), mBottomContainerBox);
    mSyncHomePathField = new QLineEdit(mBottomContainerBox);
    mSyncHomePathField->setReadOnly(true);
    mModifyButton = new QPushButton(QStringLiteral("Change"), mBottomContainerBox);
    mModifyButton->setToolTip(QStringLiteral("Content of the current Cloud Drive folder will be moved to the new location"));
    mHelpBtn = new QPushButton(QStringLiteral("?"), mBottomContainerBox);
    mHelpBtn->setFixedWidth(24);
    pathRow->addWidget(mHeadingLabel);
    pathRow->addWidget(mSyncHomePathField, 1);
    pathRow->addWidget(mModifyButton);
    pathRow->addWidget(mHelpBtn);
    bottom->addLayout(pathRow);
    auto *quotaRow = new QHBoxLayout;
    mUsedSpaceLabel = new QLabel(mBottomContainerBox);
    mSyncQuotaLevelIndicator = new QVLevelIndicator(mBottomContainerBox);
    mSyncQuotaPercentageField = new QLabel(mBottomContainerBox);
    mSyncQuotaDisplayField = new QLabel(mBottomContainerBox);
    mSyncUsedQuotaDisplayField = new QLabel(mBottomContainerBox);
    mSyncQuotaHelpButton = new QPushButton(QStringLiteral("?"), mBottomContainerBox);
    mSyncQuotaHelpButton->setFixedWidth(24);
    mSyncQuotaCalculateBtn = new QPushButton(QStringLiteral("Recalculate"), mBottomContainerBox);
    mSyncQuotaProgress = spinner(mBottomContainerBox);
    quotaRow->addWidget(mUsedSpaceLabel);
    quotaRow->addWidget(mSyncQuotaLevelIndicator, 1);
    quotaRow->addWidget(mSyncQuotaPercentageField);
    quotaRow->addWidget(mSyncQuotaDisplayField);
    quotaRow->addWidget(mSyncUsedQuotaDisplayField);
    quotaRow->addWidget(mSyncQuotaHelpButton);
    quotaRow->addWidget(mSyncQuotaCalculateBtn);
    quotaRow->addWidget(mSyncQuotaProgress);
    bottom->addLayout(quotaRow);
    page->addWidget(mBottomContainerBox);

    mSyncBottomBorderBox = new QFrame(this);
    mSyncBottomBorderBox->setFrameShape(QFrame::HLine);
    page->addWidget(mSyncBottomBorderBox);

    auto *buttons = new QHBoxLayout;
    mLocateSyncFolder = new QPushButton(kGoToFolder, this);
    mLocateSyncFolder->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(0, 113, 188); color: white; font-weight: bold; border-radius: 2px; "
        "padding: 6px 12px; } QPushButton:pressed { background: rgb(0, 73, 122); } "
        "QPushButton:disabled { background: rgb(150, 180, 205); }"));
    mEnableSyncButton = new QPushButton(this);
    mEnableSyncButton->hide();
    mActivatingProgress = spinner(this);
    mActivatingUserLabel = new QLabel(this);
    mActivatingUserLabel->hide();
    mSelectiveSyncButton = new QPushButton(QStringLiteral("Selective Sync Down"), this);
    mOnlineTourButton = new QPushButton(QStringLiteral("Online Tour"), this);
    for (QPushButton *link : {mSelectiveSyncButton, mOnlineTourButton}) {
        link->setFlat(true);
        link->setStyleSheet(QStringLiteral("color: rgb(0, 113, 188); font-weight: bold;"));
    }
    buttons->addWidget(mLocateSyncFolder);
    buttons->addWidget(mEnableSyncButton);
    buttons->addWidget(mActivatingProgress);
    buttons->addWidget(mActivatingUserLabel);
    buttons->addStretch();
    buttons->addWidget(mSelectiveSyncButton);
    buttons->addWidget(mOnlineTourButton);
    page->addLayout(buttons);
    page->addStretch();

    // The sync password window of an account unlinked from this computer.
    mSyncLoginWindow = new QDialog(this);
    mSyncLoginWindow->setWindowTitle(notificationName("ApplicationFullName"));
    auto *login = new QVBoxLayout(mSyncLoginWindow);
    mSyncUserName = new QLineEdit(mSyncLoginWindow);
    mSyncUserName->setReadOnly(true);
    mSyncPassword = new QLineEdit(mSyncLoginWindow);
    mSyncPassword->setEchoMode(QLineEdit::Password);
    mErrorMessage = new QLabel(mSyncLoginWindow);
    mErrorMessage->setStyleSheet(QStringLiteral("color: red;"));
    auto *confirm = new QPushButton(QStringLiteral("OK"), mSyncLoginWindow);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), mSyncLoginWindow);
    login->addWidget(new QLabel(QStringLiteral("Enter your password to continue sync"), mSyncLoginWindow));
    login->addWidget(mSyncUserName);
    login->addWidget(mSyncPassword);
    login->addWidget(mErrorMessage);
    auto *loginButtons = new QHBoxLayout;
    loginButtons->addStretch();
    loginButtons->addWidget(cancel);
    loginButtons->addWidget(confirm);
    login->addLayout(loginButtons);
    connect(confirm, &QPushButton::clicked, this, [this] { validateSyncUser(0); });
    connect(cancel, &QPushButton::clicked, this, [this] { validateSyncUser(1); });

    connect(mSyncStatusButton, &QPushButton::clicked, this, [this] { setSyncStatus(true); });
    connect(mLocateSyncFolder, &QPushButton::clicked, this, &SyncViewController::locateSyncHomeFolder);
    connect(mModifyButton, &QPushButton::clicked, this, [this] { browseSyncHomeLocation(true); });
    connect(mEnableSyncButton, &QPushButton::clicked, this, &SyncViewController::enableDisableActivateSync);
    connect(mShowNotificationButton, &QCheckBox::clicked, this, &SyncViewController::changeNotificationStatus);
    connect(mSyncQuotaCalculateBtn, &QPushButton::clicked, this, &SyncViewController::calculateSyncQuota);
    connect(mHelpBtn, &QPushButton::clicked, this, &SyncViewController::onlineHelp);
    connect(mOnlineTourButton, &QPushButton::clicked, this, &SyncViewController::onlineTourAction);
    connect(mSelectiveSyncButton, &QPushButton::clicked, this, [this] {
        if (mHost.showSelectiveSync)
            mHost.showSelectiveSync();
    });
}

void SyncViewController::awakeFromNib()
{
    if (mCenter) {
        mCenter->addObserver(notificationName("RecalQuotaForSyncDone"), [this](const QString &, const QVariantMap &) {
            QVAccountFiles::trace(QStringLiteral("RecalQuotaForSyncDone Notification recieved"));
            spin(mSyncQuotaProgress, false);
            updateSyncQuota();
        });
        mCenter->addObserver(notificationName("disablingSyncFromMonitor"),
                             [this](const QString &, const QVariantMap &) { updateSyncViewWithState(kDisable); });
        mCenter->addObserver(notificationName("EnableModifyButtonToChooseThePath"),
                             [this](const QString &, const QVariantMap &) { mModifyButton->setEnabled(true); });
        mCenter->addObserver(notificationName("syncFolderDeleted"),
                             [this](const QString &, const QVariantMap &) { updateSyncViewWithState(kEnable); });
    }
    spin(mSyncQuotaProgress, false);
    mSyncStatusButton->hide();

    // A missing option counts as on, and is written so.
    const QString stateFile = setting("InProcessState", account());
    QVariantMap state = QVAccountFiles::readDictionary(stateFile);
    if (state.value(QStringLiteral("Notify")).toString() == QLatin1String("0")) {
        mShowNotificationButton->setChecked(false);
    } else {
        mShowNotificationButton->setChecked(true);
        state.insert(QStringLiteral("Notify"), QStringLiteral("1"));
        if (!account().isEmpty())
            QVAccountFiles::writeDictionary(stateFile, state);
    }
    mEnableSyncTitle->setText(
        QStringLiteral("Sync your files and folders in real time across all the devices that you link using %1")
            .arg(QStringLiteral("Cloud Drive")));
    spin(mEnableSyncProgress, false);
}

QString SyncViewController::account() const
{
    return mHost.accountName ? mHost.accountName() : QString();
}

QString SyncViewController::syncFolder() const
{
    return mHost.syncFolder ? mHost.syncFolder() : QString();
}

bool SyncViewController::syncDetailsComplete() const
{
    const QVariantMap details = QVAccountFiles::readDictionary(setting("SyncDetailsFilePath", account()));
    return details.contains(QStringLiteral("DedavirOrod username")) &&
           details.contains(QStringLiteral("DedavirOrod password")) &&
           details.contains(QStringLiteral("Sync container path"));
}

bool SyncViewController::syncFolderExists() const
{
    const QString folder = syncFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void SyncViewController::writeEnableState(bool enabled)
{
    const QString file = setting("SyncEnableStateFilePath");
    QVariantMap states = QVAccountFiles::readDictionary(file);
    states.insert(lowerAccount(), enabled);
    QVAccountFiles::writeDictionary(file, states);
}

void SyncViewController::post(const char *key, const QVariantMap &info)
{
    if (mCenter)
        mCenter->post(notificationName(key), info);
}

void SyncViewController::alert(const QString &text)
{
    QVAlertRequest request;
    request.message = text;
    request.title = notificationName("ApplicationFullName");
    request.defaultButton = QStringLiteral("OK");
    mAlerts.present(request);
}

void SyncViewController::syncClicked()
{
    mIsSyncButtonClicked = true;
    const QVariantMap states = QVAccountFiles::readDictionary(setting("SyncEnableStateFilePath"));
    if (!states.contains(lowerAccount())) {
        mSyncHomePathField->setText(syncFolder());
        loadSyncWindowWithButtonOption(kActivate);
        return;
    }
    if (!states.value(lowerAccount()).toBool()) {
        loadSyncWindowWithButtonOption(kDisable);
        return;
    }
    if (!syncDetailsComplete() && !syncFolderExists()) {
        QVAccountFiles::trace(QStringLiteral("Sync Details not found,load Disable UI"));
        loadSyncWindowWithButtonOption(kDisable);
        return;
    }
    loadSyncWindowWithButtonOption(kEnable);
}

void SyncViewController::updateSyncViewWithState(const QString &state)
{
    applyLayout(state, false);
}

void SyncViewController::loadSyncWindowWithButtonOption(const QString &option)
{
    if (mIsSyncUserCreationInProcess) {
        // The screen of an activation under way stays, once.
        mIsSyncUserCreationInProcess = false;
        return;
    }
    if (!mIsSyncButtonClicked)
        return;
    mIsSyncButtonClicked = false;
    applyLayout(option, true);
    mSyncHomePathField->setText(syncFolder());
    updateSyncQuota();
}

void SyncViewController::applyLayout(const QString &state, bool fromButtonOption)
{
    const bool enable = state == kEnable;
    const bool activate = state == kActivate;
    mLayout = enable ? kEnable : activate ? kActivate : kDisable;
    if (enable && !fromButtonOption)
        removeSSChildWindowOnDisconnect();
    mEnableSyncButton->hide();
    if (enable)
        mEnableSyncButton->setToolTip(QStringLiteral("Cloud Drive - All your files at one place"));
    else if (activate)
        mEnableSyncButton->setToolTip(QStringLiteral("Link this computer and keep files in sync"));
    mShowNotificationButton->setEnabled(!enable && !activate);
    setButtonStates(enable);
    if (enable && !fromButtonOption)
        spin(mSyncQuotaProgress, false);
    if (activate) {
        mEnableSyncMessage->setText(QStringLiteral(
            "Start Sync feature by clicking ‘Open My Sync folder’ and select a folder in your computer to "
            "store files that you wish to sync across linked computers automatically."));
        mEnableSyncMessage->hide();
    } else if (!enable) {
        mEnableSyncMessage->setText(QStringLiteral(
            "Content of your Cloud Drive folder is currently in synchronization with all the linked computers. "
            "Any modifications\nwithin that folder will automatically be replicated across all computers and vice "
            "versa."));
        mEnableSyncMessage->show();
    } else {
        mEnableSyncMessage->show();
    }
    mEnableSyncTitle->setVisible(activate);
    mBottomContainerBox->setVisible(!activate);
    mStatusAndNotificationBox->setVisible(!activate);
    mSyncImage->setVisible(activate);
    mSyncBottomBorderBox->setVisible(activate);
    if (!enable && !activate) {
        mSyncStatusButton->show();
        mStatusTextLabel->show();
    }
    if (!activate)
        mModifyButton->setEnabled(true);
    mLocateSyncFolder->setEnabled(enable);
    mLocateSyncFolder->setVisible(!activate);
    mActivatingProgress->hide();
    mActivatingUserLabel->hide();
    mSelectiveSyncButton->setVisible(enable);
    if (enable)
        showEnabledUI();
    else if (activate)
        showActivateUI();
    else
        showDisabledUI();
}

void SyncViewController::setButtonStates(bool enabled)
{
    mModifyButton->setEnabled(enabled);
    mLocateSyncFolder->setEnabled(enabled);
}

void SyncViewController::enableDisableBottomBoxComponent(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{mHeadingLabel, mHelpBtn, mSyncHomePathField, mModifyButton,
                                                            mUsedSpaceLabel, mSyncQuotaDisplayField,
                                                            mSyncQuotaCalculateBtn, mShowNotificationButton})
        widget->setEnabled(enabled);
    if (mLocateSyncFolder->text() == kGoToFolder)
        mLocateSyncFolder->setEnabled(enabled);
}

void SyncViewController::showEnabledUI()
{
    mLocateSyncFolder->setText(kGoToFolder);
    mLocateSyncFolder->setToolTip(QString());
    mLocateSyncFolder->setEnabled(true);
    mLocateSyncFolder->show();
    mModifyButton->setText(QStringLiteral("Change"));
    enableDisableBottomBoxComponent(true);
    mSyncStatusButton->show();
    mSyncStatusButton->setText(QStringLiteral("\u25cf ON"));
    mSyncStatusButton->setToolTip(QStringLiteral("Stop sync"));
    for (QLabel *label : {mHeadingLabel, mUsedSpaceLabel, mSyncQuotaDisplayField})
        label->setStyleSheet(QString());
    mStatusLabel->setText(QStringLiteral("ON"));
    mLocateTag = kShownOn;
    mShowNotificationButton->show();
    mShowNotificationButton->setEnabled(true);
}

void SyncViewController::showDisabledUI()
{
    mLocateSyncFolder->setText(kGoToFolder);
    mLocateSyncFolder->setToolTip(QString());
    mLocateSyncFolder->show();
    mModifyButton->setText(QStringLiteral("Change"));
    enableDisableBottomBoxComponent(false);
    mSyncStatusButton->setText(QStringLiteral("OFF \u25cb"));
    mSyncStatusButton->setToolTip(QString());
    // Half opacity for the dimmed texts.
    for (QLabel *label : {mHeadingLabel, mUsedSpaceLabel, mSyncQuotaDisplayField})
        label->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 128);"));
    mStatusLabel->setText(QStringLiteral("OFF"));
    mLocateTag = kShownOff;
    mShowNotificationButton->show();
    mStatusAndNotificationBox->show();
    mBottomContainerBox->show();
}

void SyncViewController::showActivateUI()
{
    mLocateSyncFolder->setText(kEnableSync);
    mLocateSyncFolder->setToolTip(QStringLiteral("Click to start sync and open your Cloud Drive folder."));
    mLocateSyncFolder->setEnabled(true);
    mLocateSyncFolder->show();
    mModifyButton->setText(QStringLiteral("Change"));
    mSyncStatusButton->hide();
    mShowNotificationButton->hide();
}

void SyncViewController::disableSyncInCaseOfLoginFail(bool fromLogin)
{
    QVAccountFiles::trace(QStringLiteral("disableSyncInCaseOfLoginFail"));
    mEnableSyncButton->hide();
    mShowNotificationButton->setEnabled(false);
    removeSSChildWindowOnDisconnect();
    mSelectiveSyncButton->hide();
    if (!fromLogin) {
        updateSyncViewWithState(kDisable);
        return;
    }
    const QVariantMap states = QVAccountFiles::readDictionary(setting("SyncEnableStateFilePath"));
    if (states.contains(lowerAccount()) && !states.value(lowerAccount()).toBool()) {
        updateSyncViewWithState(kDisable);
    } else if (syncDetailsComplete() || syncFolderExists()) {
        updateSyncViewWithState(kEnable);
    } else {
        QVAccountFiles::trace(QStringLiteral("Sync Details not found,Show Disable UI"));
        updateSyncViewWithState(kDisable);
    }
}

void SyncViewController::removeSSChildWindowOnDisconnect()
{
    if (mHost.closeSelectiveSync)
        mHost.closeSelectiveSync();
}

void SyncViewController::updateSyncQuota()
{
    const QString last = setting("LastSyncUserLoginDetailsFilePath");
    const QVariantMap values = QVAccountFiles::readDictionary(
        QFileInfo::exists(last) ? last : setting("SyncDetailsFilePath", account()));
    const double used = values.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    const double total = values.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    const bool subAccount = mHost.isSubAccount && mHost.isSubAccount();
    const auto formatted = [](double bytes) {
        return ZPUtilityBase::quotaUsedFormatedSizeAsString(static_cast<quint64>(bytes));
    };
    if (used >= 0 && total > 0 && !subAccount) {
        for (QWidget *widget : std::initializer_list<QWidget *>{mSyncQuotaDisplayField, mSyncQuotaLevelIndicator,
                                                                mSyncQuotaPercentageField, mUsedSpaceLabel,
                                                                mSyncQuotaHelpButton})
            widget->show();
        mSyncUsedQuotaDisplayField->hide();
        mSyncQuotaHelpButton->setToolTip(QStringLiteral(
            "Quarvel offers you sync storage space - equivalent to your Quarvel plan, to assist you with the extra "
            "space needed for keeping significant files in sync!"));
        mSyncQuotaDisplayField->setText(QStringLiteral("%1 out of %2").arg(formatted(used), formatted(total)));
        mSyncQuotaLevelIndicator->setPercentage(static_cast<qint64>(used / total * 100));
        mSyncQuotaPercentageField->setText(mSyncQuotaLevelIndicator->percentageText());
        mSyncQuotaLevelIndicator->update();
        mUsedSpaceLabel->setText(QStringLiteral("Cloud Drive space utilized:"));
    } else if (used >= 0 && subAccount) {
        for (QWidget *widget : std::initializer_list<QWidget *>{mSyncQuotaDisplayField, mSyncQuotaLevelIndicator,
                                                                mSyncQuotaPercentageField, mSyncQuotaHelpButton})
            widget->hide();
        mSyncUsedQuotaDisplayField->setText(formatted(used));
        mSyncUsedQuotaDisplayField->show();
        mUsedSpaceLabel->setText(QStringLiteral("Space used:"));
        mUsedSpaceLabel->show();
    } else {
        mUsedSpaceLabel->setText(QStringLiteral("Plimsa space utilized:"));
        for (QWidget *widget : std::initializer_list<QWidget *>{mSyncQuotaDisplayField, mSyncQuotaLevelIndicator,
                                                                mSyncQuotaPercentageField, mUsedSpaceLabel,
                                                                mSyncQuotaHelpButton, mSyncUsedQuotaDisplayField})
            widget->hide();
    }
}

void SyncViewController::calculateSyncQuota()
{
    if (!mSyncQuotaProgress->isHidden() || mSyncQuotaLevelIndicator->isHidden() || !mEnableSyncButton->isHidden())
        return;
    spin(mSyncQuotaProgress, true);
    post("RecalQuotaForSync");
}

void SyncViewController::changeNotificationStatus()
{
    const QString file = setting("InProcessState", account());
    QVAccountFiles::trace(QStringLiteral("Notify path:%1").arg(file));
    if (!QFileInfo::exists(file))
        return;
    QVariantMap state = QVAccountFiles::readDictionary(file);
    state.insert(QStringLiteral("Notify"),
                 mShowNotificationButton->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    QVAccountFiles::writeDictionary(file, state);
}

void SyncViewController::onlineHelp()
{
    if (mHost.openURL)
        mHost.openURL(ServiceWebPage::syncHelp());
}

void SyncViewController::onlineTourAction()
{
    if (mHost.openURL)
        mHost.openURL(ServiceWebPage::url(QStringLiteral("/online-file-sync.htm"), QStringLiteral("frm=syncpop")));
}

void SyncViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        syncClicked();
}

void SyncViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        updateSyncViewWithState(QStringLiteral("hideDisablebutton"));
}
