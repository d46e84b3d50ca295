#include "common/ui/NetworkViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/ZPUtilityWindows.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const char *kLockedTip =
    "This option has been locked by Administrator. Contact your Administrator to unlock it.";

QSlider *percentSlider(QWidget *parent, const QString &name)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(1, 100);
    return slider;
}

} // namespace

NetworkViewController::NetworkViewController(Form form, Hooks hooks, QWidget *parent)
    : QWidget(parent), mForm(form), mHooks(std::move(hooks))
{
    setObjectName(QStringLiteral("NetworkViewController"));
    if (mHooks.path.isEmpty())
        mHooks.path = BandwidthSettingsStore::profilePath();
    if (mHooks.lockPath.isEmpty())
        mHooks.lockPath =
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    if (!mHooks.openUrl)
        mHooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    mTitle = new QLabel(localized("Bandwidth Throttle"), this);
    QFont bold = mTitle->font();
    bold.setBold(true);
    mTitle->setFont(bold);
    mLockIcon = new QLabel(this);
    mLockIcon->setObjectName(QStringLiteral("bandwidthLockIcon"));
    mLockIcon->setPixmap(QPixmap(QStringLiteral(":/lock_new.png")));
    mLockIcon->setToolTip(localized(kLockedTip));
    mLockIcon->hide();
    head->addWidget(mTitle);
    head->addWidget(mLockIcon);
    head->addStretch(1);
    layout->addLayout(head);

    auto *switchRow = new QHBoxLayout;
    mSwitch = new QCheckBox(localized("Automatic pause"), this);
    mSwitch->setObjectName(QStringLiteral("mEnableAutopauseCheckbox"));
    switchRow->addWidget(mSwitch);
    switchRow->addStretch(1);
    layout->addLayout(switchRow);

    mEnableFirst = new QCheckBox(localized("Limit the bandwidth used by backups"), this);
    mEnableFirst->setObjectName(QStringLiteral("enableBandwidthThrottingPreferenceButton"));
    mEnableFirst->setChecked(true);
    layout->addWidget(mEnableFirst);

    auto *grid = new QGridLayout;
    mInUseText = new QLabel(this);
    mSlider = percentSlider(this, QStringLiteral("bandwidthThrottingSlider"));
    mValue = new QLabel(this);
    mValue->setObjectName(QStringLiteral("bandwidthThrottingValue"));
    mPercentage = new QLabel(QStringLiteral("%"), this);
    mNotInUseText = new QLabel(localized("Mac not in use"), this);
    mIdleSlider = percentSlider(this, QStringLiteral("mBandwidthThrottlingIdleSlider"));
    mIdleValue = new QLabel(this);
    mIdleValue->setObjectName(QStringLiteral("mBandwidthThrottlingIdleValueField"));
    grid->addWidget(mInUseText, 0, 0);
    grid->addWidget(mSlider, 0, 1);
    grid->addWidget(mValue, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 0, 3);
    grid->addWidget(mNotInUseText, 1, 0);
    grid->addWidget(mIdleSlider, 1, 1);
    grid->addWidget(mIdleValue, 1, 2);
    grid->addWidget(mPercentage, 1, 3);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *bottom = new QHBoxLayout;
    mProxy = new QPushButton(localized("Proxy Settings..."), this);
    mProxy->setObjectName(QStringLiteral("proxySettingsButton"));
    bottom->addWidget(mProxy);
    // The proxy settings' help: beside the proxy button, so its page is on the topic it sits by
    // (beside the throttle's title it read as the throttle's help).
    mHelp = new QPushButton(QStringLiteral("?"), this);
    mHelp->setObjectName(QStringLiteral("proxySettingHelpButton"));
    mHelp->setFixedWidth(28);
    mHelp->setToolTip(
        localized("This option helps you to set %@ to work if your computer connect through a proxy.")
            .replace(QStringLiteral("%@"), ZPLocalizedString(QStringLiteral("ApplicationFullName"))));
    bottom->addWidget(mHelp);
    bottom->addStretch(1);
    mSaveButton = new QPushButton(localized("Save"), this);
    mSaveButton->setObjectName(QStringLiteral("BandwidthSaveSettings"));
    mSaveButton->hide();
    bottom->addWidget(mSaveButton);
    layout->addLayout(bottom);
    layout->addStretch(1);

    connect(mSwitch, &QCheckBox::clicked, this, [this](bool on) { autoPase(on); });
    connect(mSlider, &QSlider::valueChanged, this, [this](int value) {
        if (!mFilling)
            bandwidthThrottleValueChange(value);
    });
    connect(mIdleSlider, &QSlider::valueChanged, this, [this](int value) {
        if (!mFilling)
            bandwidthThrottleIdleValueChange(value);
    });
    connect(mEnableFirst, &QCheckBox::clicked, this, [this](bool on) { bandwidthThrottleCheckBox(on); });
    connect(mSaveButton, &QPushButton::clicked, this, [this] {
        mSaveButton->setEnabled(false);
        savePreferences();
        emit saveRequested();
    });
    connect(mHelp, &QPushButton::clicked, this, [this] {
        QUrl url(ZPLocalizedString(QStringLiteral("WebSiteURL")));
        url.setPath(QStringLiteral("/help/Mac/proxy_settings"));
        mHooks.openUrl(url);
    });
    connect(mProxy, &QPushButton::clicked, this, [this] {
        if (mHooks.showProxySettings)
            mHooks.showProxySettings();
    });
    loadPrefrences();
}

QString NetworkViewController::account() const
{
    QString name = mHooks.account ? mHooks.account() : QString();
    if (name.isEmpty())
        name = PlistValue::stringValue(
            PropertyList::readDictionary(
                StandardPath::standardize(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath"))))
                .value(QStringLiteral("QuarvelUsername")));
    return name;
}

BandwidthSettingsStore NetworkViewController::store() const
{
    return BandwidthSettingsStore(mHooks.path, account(), mHooks.vornUser ? mHooks.vornUser() : true);
}

void NetworkViewController::resetUIOnAutoPause(bool on)
{
    mInUseText->setText(on ? localized(mForm == Form::Monitor ? "Mac is in use" : "Mac in use")
                           : localized("Throttle value"));
    for (QWidget *w : {static_cast<QWidget *>(mIdleSlider), static_cast<QWidget *>(mIdleValue),
                       static_cast<QWidget *>(mNotInUseText), static_cast<QWidget *>(mPercentage)})
        w->setVisible(on);
    mIdleSlider->setEnabled(on && !mLocked);
}

void NetworkViewController::show(const BandwidthSettingsStore::Values &v, int previousFirst)
{
    mFilling = true;
    mSwitch->setChecked(v.autoPause);
    ZPUtilityWindows::setSwitchButtonState(v.autoPause ? 1 : 0, mSwitch);
    resetUIOnAutoPause(v.autoPause);
    if (v.autoPause) {
        mIdleSlider->setValue(int(v.idle));
        mSlider->setValue(int(v.inUse));
    } else {
        mIdleSlider->setValue(previousFirst);
        mSlider->setValue(int(v.throttle));
    }
    mValue->setText(QString::number(mSlider->value()));
    mIdleValue->setText(QString::number(mIdleSlider->value()));
    mFilling = false;
}

void NetworkViewController::loadPrefrences()
{
    const int previous = mSlider->value();
    show(mForm == Form::Monitor ? store().loadForMonitor() : store().load(), previous);
    if (mForm == Form::Application)
        lockbandWidth();
}

BandwidthSettingsStore::Values NetworkViewController::values() const
{
    BandwidthSettingsStore::Values v;
    v.autoPause = mSwitch->isChecked();
    if (v.autoPause) {
        v.inUse = mValue->text().toLongLong();
        v.idle = mIdleSlider->value();
    } else {
        v.throttle = mValue->text().toLongLong();
    }
    return v;
}

bool NetworkViewController::savePreferences()
{
    if (mForm == Form::Monitor) {
        store().saveForMonitor(values());
        return false;
    }
    const QString name = account();
    const BandwidthSettingsStore::Saved saved = store().save(values());
    if (!saved.changed || name.isEmpty() || !mHooks.send)
        return false;
    QVariantMap data{{QStringLiteral("profileName"), ConsoleUser::sessionUserName()},
                     {QStringLiteral("userName"), name}};
    if (saved.switchChanged)
        data.insert(QStringLiteral("IsBandwidthThrottleChanged"), QStringLiteral("Changed"));
    mHooks.send({{QStringLiteral("type"), QStringLiteral("bandwidthThrottleChanged")},
                 {QStringLiteral("data"), data}});
    return true;
}

void NetworkViewController::changed()
{
    if (mForm == Form::Monitor)
        savePreferences();
    else if (mHooks.markChanged)
        mHooks.markChanged();
}

void NetworkViewController::autoPase(bool on)
{
    mSwitch->setChecked(on);
    mIdleSlider->setEnabled(on && !mLocked);
    ZPUtilityWindows::setSwitchButtonState(on ? 1 : 0, mSwitch);
    // The stored values of the chosen mode; slider moves of the other mode are dropped.
    const BandwidthSettingsStore::Values stored = store().stored();
    mFilling = true;
    if (on) {
        mIdleSlider->setValue(int(stored.idle));
        mIdleValue->setText(QString::number(stored.idle));
        mSlider->setValue(int(stored.inUse));
        mValue->setText(QString::number(stored.inUse));
    } else {
        mSlider->setValue(int(stored.throttle));
        mValue->setText(QString::number(stored.throttle));
    }
    mFilling = false;
    resetUIOnAutoPause(on);
    changed();
}

void NetworkViewController::bandwidthThrottleValueChange(int value)
{
    mFilling = true;
    mSlider->setValue(value);
    mValue->setText(QString::number(value));
    if (!mSwitch->isChecked()) {
        mIdleSlider->setValue(value);
        mIdleValue->setText(QString::number(value));
    }
    mFilling = false;
    changed();
}

void NetworkViewController::bandwidthThrottleIdleValueChange(int value)
{
    mFilling = true;
    mIdleSlider->setValue(value);
    mIdleValue->setText(QString::number(value));
    mFilling = false;
    changed();
}

void NetworkViewController::bandwidthThrottleCheckBox(bool on)
{
    mEnableFirst->setChecked(on);
    mSlider->setEnabled(on && !mLocked);
    if (mForm == Form::Monitor)
        savePreferences();
}

void NetworkViewController::lockbandWidth()
{
    const QVariant locks =
        QFileInfo::exists(mHooks.lockPath) ? PropertyList::read(mHooks.lockPath) : QVariant();
    mLocked = locks.metaType().id() == QMetaType::QVariantMap &&
              PlistValue::boolValue(locks.toMap().value(QStringLiteral("chk_autopause")));
    mSwitch->setEnabled(!mLocked);
    mSlider->setEnabled(!mLocked && mEnableFirst->isChecked());
    mIdleSlider->setEnabled(!mLocked && mSwitch->isChecked());
    mSaveButton->setEnabled(!mLocked);
    mSaveButton->setProperty("imageName",
                             mLocked ? QStringLiteral("lock_button.png") : QStringLiteral("button.png"));
    mSaveButton->setToolTip(mLocked ? localized(kLockedTip) : QString());
    mLockIcon->setVisible(mLocked);
    if (mOuterLockIcon)
        mOuterLockIcon->setVisible(mLocked);
    auto *opacity = mTitle;
    QPalette palette = opacity->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(mLocked ? 0.3f : 1.0f);
    palette.setColor(QPalette::WindowText, color);
    opacity->setPalette(palette);
}
