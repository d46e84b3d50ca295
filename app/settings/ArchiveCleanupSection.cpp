#include "app/settings/ArchiveCleanupSection.h"

#include "common/account/QVSupportFileManager.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const char *kWarning =
    "WARNING: The Archive Cleanup feature permanently deletes data from your account, by matching them one to one "
    "to the data in your current backup set. It is useful to free up space in your account as it deletes data from "
    "your account that no longer exists on your computer. Know More";
const char *kExplanation =
    "Cleanup Percentage\n\nThe cleanup percentage is calculated on the total number of files in you backup set, it "
    "can be set between 5 to 25%. It acts as a cut-off limit and prevents the cleanup process when the number of "
    "files considered for cleanup is more that percentage.\nIf cleanup percentage is set to 5%, the cleanup process "
    "will not occur if files for cleanup are more than 5% of your backup set.";
const QString kKnowMore = QStringLiteral("Know More");

// The text with only "Know More" a link, so a click elsewhere opens nothing.
QString withKnowMoreLink(const QString &text)
{
    QString html = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    const qsizetype at = html.lastIndexOf(kKnowMore);
    if (at >= 0)
        html.replace(at, kKnowMore.size(), QStringLiteral("<a href=\"knowmore\">%1</a>").arg(kKnowMore));
    return html;
}

} // namespace

ArchiveCleanupSection::ArchiveCleanupSection(Hooks hooks, QWidget *parent) : QWidget(parent), mHooks(std::move(hooks))
{
    setObjectName(QStringLiteral("archiveCleanupView"));
    if (mHooks.lockPath.isEmpty())
        mHooks.lockPath =
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    if (!mHooks.openUrl)
        mHooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(localized("Automatic Sync"), this);
    mSwitch = new QCheckBox(this);
    mSwitch->setObjectName(QStringLiteral("automaticSyncButtonForVorn"));
    mOnOff = new QLabel(this);
    mOnOff->setObjectName(QStringLiteral("periodicCleanupOnOffLabel"));
    mLock = new QLabel(this);
    mLock->setObjectName(QStringLiteral("periodicCleanupLock"));
    mLock->setToolTip(localized("This option has been locked by Administrator. Contact your Administrator to unlock it."));
    mLock->setText(QStringLiteral("\xF0\x9F\x94\x92"));
    mLock->hide();
    head->addWidget(title);
    head->addWidget(mSwitch);
    head->addWidget(mOnOff);
    head->addWidget(mLock);
    head->addStretch(1);
    layout->addLayout(head);

    auto *grid = new QGridLayout;
    mDays = new QSpinBox(this);
    mDays->setObjectName(QStringLiteral("numberOfDayStepper"));
    mDays->setRange(1, 365);
    mPercentage = new QSpinBox(this);
    mPercentage->setObjectName(QStringLiteral("percentageOfFilesStepper"));
    mPercentage->setRange(5, 25);
    mPercentage->setSuffix(QStringLiteral("%"));
    mInfo = new QPushButton(QStringLiteral("i"), this);
    mInfo->setObjectName(QStringLiteral("mCleanupBtn"));
    mInfo->setToolTip(localized(kExplanation));
    mInfo->setFixedWidth(28);
    mDays->setMaximumWidth(90);
    mPercentage->setMaximumWidth(90);
    grid->addWidget(new QLabel(localized("Clean up data deleted from the computer, every"), this), 0, 0);
    grid->addWidget(mDays, 0, 1);
    grid->addWidget(new QLabel(localized("days"), this), 0, 2);
    grid->addWidget(new QLabel(localized("Cleanup percentage"), this), 1, 0);
    grid->addWidget(mPercentage, 1, 1);
    grid->addWidget(mInfo, 1, 2);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto *now = new QHBoxLayout;
    mTotal = new QSpinBox(this);
    mTotal->setObjectName(QStringLiteral("totalPercentageStepper"));
    mTotal->setRange(1, 100);
    mTotal->setSuffix(QStringLiteral("%"));
    mCleanupNow = new QPushButton(localized("Cleanup Now"), this);
    mCleanupNow->setObjectName(QStringLiteral("mCleanupNowButton"));
    mProgress = new QProgressBar(this);
    mProgress->setObjectName(QStringLiteral("preparingFileListIndicator"));
    mProgress->setRange(0, 0);
    mProgress->setMaximumWidth(80);
    mProgress->hide();
    mPreparing = new QLabel(localized("Preparing list of files for cleanup..."), this);
    mPreparing->setObjectName(QStringLiteral("otlPrepareSyncList"));
    mPreparing->hide();
    now->addWidget(new QLabel(localized("Cleanup Now cut-off"), this));
    now->addWidget(mTotal);
    now->addWidget(mCleanupNow);
    now->addWidget(mProgress);
    now->addWidget(mPreparing);
    now->addStretch(1);
    layout->addLayout(now);

    mWarning = new QLabel(withKnowMoreLink(localized(kWarning)), this);
    mWarning->setObjectName(QStringLiteral("cleanupWarningTextLabel"));
    mWarning->setWordWrap(true);
    mWarning->setTextFormat(Qt::RichText);
    mWarning->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    layout->addWidget(mWarning);
    layout->addStretch(1);

    connect(mWarning, &QLabel::linkActivated, this, [this] { mHooks.openUrl(knowMoreUrl()); });
    connect(mSwitch, &QCheckBox::clicked, this, [this](bool on) { automaticSyncChanged(on); });
    connect(mPercentage, &QSpinBox::valueChanged, this, [this] {
        if (!mFilling && mHooks.markChanged)
            mHooks.markChanged();
    });
    connect(mDays, &QSpinBox::valueChanged, this, [this] {
        if (!mFilling && mHooks.markChanged)
            mHooks.markChanged();
    });
    connect(mTotal, &QSpinBox::valueChanged, this, [this] {
        if (!mFilling)
            mCleanupNowDone = true;
    });
    connect(mCleanupNow, &QPushButton::clicked, this, [this] { cleanupNowAction(); });
    connect(mInfo, &QPushButton::clicked, this, [this] { showCleanupPopover(); });
}

QUrl ArchiveCleanupSection::knowMoreUrl()
{
    QUrl url(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    url.setPath(QStringLiteral("/online-backup-mac-faq"));
    url.setFragment(QStringLiteral("syncnew"));
    return url;
}

QString ArchiveCleanupSection::cleanupPercentageExplanation()
{
    return localized(kExplanation);
}

GeneralSettingsStore ArchiveCleanupSection::store() const
{
    const QString account = mHooks.account ? mHooks.account() : QString();
    return GeneralSettingsStore(GeneralSettingsStore::pathsForAccount(account), account);
}

void ArchiveCleanupSection::automaticSyncChanged(bool on)
{
    ZPUtilityWindows::setSwitchButtonState(on ? 1 : 0, mSwitch);
    mOnOff->setText(on ? localized("ON") : localized("OFF"));
    mPercentage->setEnabled(on && !mLocked);
    mDays->setEnabled(on && !mLocked);
    if (mHooks.markChanged)
        mHooks.markChanged();
}

void ArchiveCleanupSection::loadArchiveCleanupPrefrences()
{
    const GeneralSettingsStore::Cleanup stored = store().cleanup();
    mFilling = true;
    mSwitch->setChecked(stored.automatic);
    ZPUtilityWindows::setSwitchButtonState(stored.automatic ? 1 : 0, mSwitch);
    mOnOff->setText(stored.automatic ? localized("ON") : localized("OFF"));
    mDays->setValue(int(stored.days));
    // The stepper's range keeps 5 to 25; a console value outside it is shown as stored.
    mPercentage->setRange(qMin<qint64>(5, stored.percentage), qMax<qint64>(25, stored.percentage));
    mPercentage->setValue(int(stored.percentage));
    mTotal->setValue(int(stored.totalPercentage));
    mFilling = false;
    updatePeriodicCleanupLock();
}

void ArchiveCleanupSection::updatePeriodicCleanupLock()
{
    const QVariant locks = QFileInfo::exists(mHooks.lockPath) ? PropertyList::read(mHooks.lockPath) : QVariant();
    mLocked = locks.metaType().id() == QMetaType::QVariantMap &&
              PlistValue::boolValue(locks.toMap().value(QStringLiteral("arch_cleanup")));
    mSwitch->setEnabled(!mLocked);
    mPercentage->setEnabled(!mLocked && mSwitch->isChecked());
    mDays->setEnabled(!mLocked && mSwitch->isChecked());
    mLock->setVisible(mLocked);
}

GeneralSettingsStore::Cleanup ArchiveCleanupSection::values() const
{
    GeneralSettingsStore::Cleanup values;
    values.automatic = mSwitch->isChecked();
    values.days = mDays->value();
    values.percentage = mPercentage->value();
    values.totalPercentage = 100;
    return values;
}

void ArchiveCleanupSection::revertArchiveCleanupValueToDefault()
{
    mFilling = true;
    mTotal->setValue(int(store().cleanup().totalPercentage));
    mFilling = false;
}

void ArchiveCleanupSection::cleanupNowAction()
{
    const qint64 cutOff = mTotal->value();
    mCleanupNowDone = true;
    mProgress->show();
    mPreparing->show();
    if (!mHooks.startCleanupNow) {
        stopCleanupProgressInd();
        if (mHooks.alert)
            mHooks.alert(localized("Cleanup Now could not be started. Try later."));
        return;
    }
    // A view that refuses has told the user why.
    if (!mHooks.startCleanupNow(cutOff))
        stopCleanupProgressInd();
}

void ArchiveCleanupSection::stopCleanupProgressInd()
{
    mProgress->hide();
    mPreparing->hide();
}

QWidget *ArchiveCleanupSection::showCleanupPopover()
{
    closePopoverMessage();
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("cleanupPercentagePopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedSize(380, 168);
    popover->setStyleSheet(QStringLiteral("background: white;"));
    auto *layout = new QVBoxLayout(popover);
    QString text = cleanupPercentageExplanation().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    text.replace(QStringLiteral("Cleanup Percentage"), QStringLiteral("<b>Cleanup Percentage</b>"));
    text += QStringLiteral(" <a href=\"knowmore\">%1</a>").arg(kKnowMore);
    auto *label = new QLabel(text, popover);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignJustify | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(label, &QLabel::linkActivated, this, [this] { mHooks.openUrl(knowMoreUrl()); });
    layout->addWidget(label);
    popover->move(mInfo->mapToGlobal(QPoint(0, mInfo->height())));
    connect(popover, &QObject::destroyed, this, [this, popover] {
        if (mPopover == popover)
            mPopover = nullptr;
    });
    mPopover = popover;
    popover->show();
    return popover;
}

void ArchiveCleanupSection::closePopoverMessage()
{
    if (mPopover)
        mPopover->close();
    mPopover = nullptr;
}
