// The online backup view's look: the administrator's lock, the buttons' titles, fonts and faces,
// and the backgrounds of the view and its windows. The application keeps the light appearance, so
// a change of the desktop's appearance puts the same look back on every control.
#include "app/onlinebackup/BackupViewController.h"

#include "common/platform/ZPLocalizedString.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVCustomPainting.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

QString appearanceText(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QColor appearanceColor(const char *name)
{
    return QVCustomPainting::namedColor(QString::fromLatin1(name));
}

void fillAppearanceBackground(QWidget *widget, const QColor &color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void titleAppearanceButton(QPushButton *button, const char *title, const QFont &font)
{
    if (!button)
        return;
    button->setText(appearanceText(title));
    button->setFont(font);
}

} // namespace

void BackupViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

void BackupViewController::viewWillAppear()
{
    checkFoOnlineBackupsetLock();
    mScanningString->raise();
    setBackupSetButton();
    setCustomColor(appearanceColor("WindowBackgroundColor"));
    fillAppearanceBackground(mNetworkSetWindow, appearanceColor("WindowBackgroundColor"));
    update();
}

void BackupViewController::themeChanged()
{
    viewWillAppear();
    setBackupSetButton();
    if (mProgress)
        mProgress->themeChanged();
}

void BackupViewController::setBackupSetButton()
{
    const QFont regular13(QStringLiteral("HelveticaNeue"), 13);
    const QFont bold13(QStringLiteral("HelveticaNeue-Bold"), 13);
    const QFont regular14(QStringLiteral("HelveticaNeue"), 14);
    // A locked Change... button carries the lock's text instead of its title.
    if (!mIsChangeButtonLocked)
        titleAppearanceButton(mChangeButton, "Change...", regular13);
    for (QPushButton *start : {mCleanupNow, mSelectiveCleanup})
        titleAppearanceButton(start, "Cleanup Now", bold13);
    titleAppearanceButton(mScheduleButton, "Schedule", regular14);
    titleAppearanceButton(mViewLogButton, "View Log", regular14);
    titleAppearanceButton(mCloseButton, "Close", regular14);
    titleAppearanceButton(mBackupNow, "Backup Now", regular14);

    fillAppearanceBackground(mSyncMsgWindow, appearanceColor("BGColor"));
    const QColor primary = appearanceColor("PrimaryButtonsColor");
    for (QPushButton *filled : {mBackupNow, mCloseButton, mCleanupNow, mSelectiveCleanup})
        setButtonColor(filled, primary, appearanceColor("PrimaryAlternateButtonsColor"));
    setChangeButtonColor(appearanceColor("ChangeButtonColor"), appearanceColor("ChangeButtonsAlternateBGC"));
    setWhiteColourBtn(mViewLogButton, Qt::white, QColor::fromRgbF(0.663f, 0.839f, 0.957f), primary);
    if (mThresholdText)
        mThresholdText->setStyleSheet(QStringLiteral("color: %1;").arg(primary.name()));
}

void BackupViewController::setCustomColor(const QColor &background)
{
    for (QWidget *surface : std::initializer_list<QWidget *>{this, mDeleteListWindow, mSelectiveWindow, mKnowMorePanel,
                                                             mSummaryPanel, mBackupsetWindow})
        fillAppearanceBackground(surface, background);
}

void BackupViewController::setButtonColor(QPushButton *button, const QColor &color, const QColor &alternate)
{
    if (!button)
        return;
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 4px; "
                                         "padding: 4px 12px; } QPushButton:pressed { background: %2; }")
                              .arg(color.name(), alternate.name()));
}

void BackupViewController::setChangeButtonColor(const QColor &color, const QColor &alternate)
{
    if (mIsChangeButtonLocked)
        return;
    setButtonColor(mChangeButton, color, alternate);
}

void BackupViewController::setWhiteColourBtn(QPushButton *button, const QColor &background, const QColor &alternate,
                                             const QColor &border)
{
    if (!button)
        return;
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: 1px solid %3; "
                                         "border-radius: 4px; padding: 4px 12px; } "
                                         "QPushButton:pressed { background: %2; }")
                              .arg(background.name(), alternate.name(), border.name()));
}
