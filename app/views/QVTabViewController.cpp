#include "app/views/QVTabViewController.h"

#include "app/views/KButtonCell.h"
#include "app/views/MyTextFieldCell.h"
#include "app/views/ProgressIndicatorCell.h"
#include "app/views/QVCustomPainting.h"
#include "app/views/QVTabView.h"
#include "common/utility/ZPUtilityBase.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kLongAccountName = 28;
}

QVTabViewController::QVTabViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabView"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("sidebar"));
    // Everything of the sidebar lies on its band and reads on it: the texts take the band's text
    // colour (labels, the heading cell and the flat buttons; the framed buttons keep their own).
    side->setFixedWidth(int(QVCustomPainting::kSidebarBand));
    QPalette onBand = side->palette();
    const QColor bandText = QVCustomPainting::namedColor(QStringLiteral("SideBarTextColor"));
    onBand.setColor(QPalette::WindowText, bandText);
    onBand.setColor(QPalette::Disabled, QPalette::WindowText, QColor(190, 215, 235));
    side->setPalette(onBand);
    auto *sideLayout = new QVBoxLayout(side);
    mLoginButton = new QPushButton(tr("Sign In"), side);
    mLoginButton->setObjectName(QStringLiteral("loginButton"));
    mQuotaTriggerView = new QWidget(side);
    auto *quotaLayout = new QVBoxLayout(mQuotaTriggerView);
    quotaLayout->setContentsMargins(0, 0, 0, 0);
    mQuotaLable = new QLabel(mQuotaTriggerView);
    mQuotaLable->setObjectName(QStringLiteral("quotaLabel"));
    mQuotaLable->setWordWrap(true);
    mQuotaProgressIndicator = new QProgressBar(mQuotaTriggerView);
    mQuotaProgressIndicator->setRange(0, 100);
    mQuotaProgressIndicator->setValue(0);
    mQuotaProgressIndicator->setTextVisible(false);
    // A thin track with its own grey: the style's sunken white box, empty, reads as a field to type in.
    // The busy bar while the quota is counted is the same track, so the place never shows a
    // white box either.
    const QString track =
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: rgb(196, 200, 206); }"
                       "QProgressBar::chunk { border-radius: 3px; background: rgb(39, 108, 186); }");
    mQuotaProgressIndicator->setObjectName(QStringLiteral("quotaBar"));
    mQuotaProgressIndicator->setFixedHeight(6);
    mQuotaProgressIndicator->setStyleSheet(track);
    QuotaCalculationIndicator = new QProgressBar(mQuotaTriggerView);
    QuotaCalculationIndicator->setObjectName(QStringLiteral("quotaBusyBar"));
    QuotaCalculationIndicator->setRange(0, 0);
    QuotaCalculationIndicator->setTextVisible(false);
    QuotaCalculationIndicator->setFixedHeight(6);
    QuotaCalculationIndicator->setStyleSheet(track);
    QuotaCalculationIndicator->hide();
    // What comes and goes on its own keeps its place, so no control moves under the pointer:
    // the quota's busy bar, and the guide's "?" at the foot, where "Show sign-in" (which signs
    // out) would otherwise slide in when the guide goes.
    QSizePolicy keepsPlace = QuotaCalculationIndicator->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    QuotaCalculationIndicator->setSizePolicy(keepsPlace);
    mTotalQuota = new QLabel(mQuotaTriggerView);
    mTotalQuota->hide();
    quotaLayout->addWidget(mQuotaLable);
    quotaLayout->addWidget(mQuotaProgressIndicator);
    quotaLayout->addWidget(QuotaCalculationIndicator);
    mUpgradeButton = new QPushButton(tr("Upgrade"), side);
    mUpgradeButton->setToolTip(tr("Upgrade to a higher storage plan"));
    mSearchField = new QLineEdit(side);
    mSearchField->setObjectName(QStringLiteral("mSearchField"));
    mSearchField->setPlaceholderText(tr("Search"));
    mTableView = new QVMainTableView(side);
    mTableView->setObjectName(QStringLiteral("tabTable"));
    mBackupMiniProgressBox = new QWidget(side);
    mBackupMiniProgressBox->hide();
    mBackupMiniPercentage = new QLabel(mBackupMiniProgressBox);
    // "Backup in progress" shares the percentage's row: it comes and goes with it, in the place the
    // box keeps, so nothing of the sidebar moves when a backup starts or ends.
    mBackupUnderwayButton = new QPushButton(tr("Backup in progress"), mBackupMiniProgressBox);
    mBackupUnderwayButton->setEnabled(false);
    auto *miniRow = new QHBoxLayout(mBackupMiniProgressBox);
    miniRow->setContentsMargins(0, 0, 0, 0);
    miniRow->addWidget(mBackupMiniPercentage);
    miniRow->addWidget(mBackupUnderwayButton, 1);
    mSchedulerMiniHeading = new MyTextFieldCell(side);
    mSchedulerMiniHeading->setObjectName(QStringLiteral("schedulerMiniHeading"));
    mNextScheduleLabel = new QLabel(side);
    mNextScheduleLabel->setObjectName(QStringLiteral("nextScheduleLabel"));
    // The scheduler's lines arrive with its first refresh after the sign-in: their line is there
    // from the start, so nothing moves (and the window does not grow) when they come.
    for (QLabel *line : {static_cast<QLabel *>(mSchedulerMiniHeading), mNextScheduleLabel})
        line->setMinimumHeight(line->fontMetrics().height());
    mSchedulerHeaderButton = new QPushButton(tr("Scheduler"), side);
    mSchedulerHeaderButton->setObjectName(QStringLiteral("schedulerHeaderButton"));
    mSchedulerHeaderButton->hide();
    connect(mSchedulerHeaderButton, &QPushButton::clicked, this, [this] { showSchedulerScreen(); });
    mBackupTimerDisplay = new QLabel(side);
    mBackupTimerDisplay->setObjectName(QStringLiteral("mBackupTimerDisplay"));
    mBackupTimerDisplay->hide();
    // The backup's lines and the Scheduler button keep their places when they go, so the list of
    // tabs and the buttons under it stand where they stood whether a backup runs or not.
    for (QWidget *comesAndGoes : {static_cast<QWidget *>(mBackupTimerDisplay), mBackupMiniProgressBox,
                                  static_cast<QWidget *>(mSchedulerHeaderButton)}) {
        QSizePolicy kept = comesAndGoes->sizePolicy();
        kept.setRetainSizeWhenHidden(true);
        comesAndGoes->setSizePolicy(kept);
    }

    mViewLogsButton = new KButtonCell(tr("View Logs"), side);
    mOnlineHelpButton = new KButtonCell(tr("Help"), side);
    mShowLoginPanelButton = new KButtonCell(tr("Show sign-in"), side);
    visualHelpButton = new QPushButton(tr("?"), side);
    keepsPlace = visualHelpButton->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    visualHelpButton->setSizePolicy(keepsPlace);
    visualHelpButton->hide();
    for (QPushButton *flat :
         {static_cast<QPushButton *>(mViewLogsButton), static_cast<QPushButton *>(mOnlineHelpButton),
          static_cast<QPushButton *>(mShowLoginPanelButton)}) {
        QPalette title = flat->palette();
        title.setColor(QPalette::ButtonText, bandText);
        flat->setPalette(title);
    }
    sideLayout->addWidget(mLoginButton);
    sideLayout->addWidget(mQuotaTriggerView);
    sideLayout->addWidget(mUpgradeButton);
    sideLayout->addWidget(mSearchField);
    sideLayout->addWidget(mTableView, 1);
    sideLayout->addWidget(mBackupMiniProgressBox);
    sideLayout->addWidget(mSchedulerMiniHeading);
    sideLayout->addWidget(mNextScheduleLabel);
    sideLayout->addWidget(mSchedulerHeaderButton);
    sideLayout->addWidget(mBackupTimerDisplay);
    sideLayout->addWidget(mViewLogsButton);
    sideLayout->addWidget(mOnlineHelpButton);
    sideLayout->addWidget(mShowLoginPanelButton);
    sideLayout->addWidget(visualHelpButton);
    layout->addWidget(side);

    // The pages and the sign-in container share the right side; one of them shows.
    mPagesBox = new QWidget(this);
    auto *pagesLayout = new QVBoxLayout(mPagesBox);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    mainBGView = new QWidget(mPagesBox);
    mainBGView->setObjectName(QStringLiteral("mainBGView"));
    auto *bgLayout = new QVBoxLayout(mainBGView);
    bgLayout->setContentsMargins(0, 0, 0, 0);
    mTabView = new QVTabView(mainBGView);
    bgLayout->addWidget(mTabView);
    // Drawn as a glyph: the application carries no image resources.
    mSaveChangesBox = new QLabel(QStringLiteral("\u2714"), mainBGView);
    mSaveChangesBox->setObjectName(QStringLiteral("saveChangesBox"));
    mSaveChangesBox->setProperty("imageName", QStringLiteral("tab_successful"));
    mSaveChangesBox->setStyleSheet(QStringLiteral("color: rgb(46, 160, 67); font-size: 20px;"));
    mSaveChangesBox->setAlignment(Qt::AlignCenter);
    mSaveChangesBox->hide();
    bgLayout->addWidget(mSaveChangesBox);
    mLoginContainerView = new QWidget(mPagesBox);
    mLoginContainerView->setObjectName(QStringLiteral("loginContainer"));
    mLoginContainerView->setAutoFillBackground(true);
    QPalette white = mLoginContainerView->palette();
    white.setColor(QPalette::Window, Qt::white);
    mLoginContainerView->setPalette(white);
    auto *loginLayout = new QVBoxLayout(mLoginContainerView);
    loginLayout->setAlignment(Qt::AlignCenter);
    mLoginContainerView->hide();
    pagesLayout->addWidget(mainBGView);
    pagesLayout->addWidget(mLoginContainerView);
    layout->addWidget(mPagesBox, 1);
    // What shows only while signed in keeps its place while signed out: the sidebar, and with it
    // the window, stay the height they are across a sign-out and the next sign-in.
    for (QWidget *item : signedInItems()) {
        if (item == mainBGView)
            continue;
        QSizePolicy kept = item->sizePolicy();
        kept.setRetainSizeWhenHidden(true);
        item->setSizePolicy(kept);
    }

    // The account button opens its menu; signing out is one deliberate step further.
    auto *accountMenu = new QMenu(mLoginButton);
    mSignOutAction = accountMenu->addAction(tr("Sign Out"));
    mLoginButton->setMenu(accountMenu);
    connect(mSignOutAction, &QAction::triggered, this, &QVTabViewController::signOutRequested);
    mSearchField->setClearButtonEnabled(true);
    connect(mSearchField, &QLineEdit::returnPressed, this, [this] {
        const QString text = mSearchField->text().trimmed();
        if (!text.isEmpty())
            emit searchRequested(text);
    });
    connect(mUpgradeButton, &QPushButton::clicked, this, &QVTabViewController::upgradeRequested);
    connect(mViewLogsButton, &QPushButton::clicked, this, &QVTabViewController::viewLogsRequested);
    connect(mOnlineHelpButton, &QPushButton::clicked, this, &QVTabViewController::helpRequested);
    connect(mBackupUnderwayButton, &QPushButton::clicked, this,
            &QVTabViewController::backupUnderwayRequested);
    mShowLoginPanelButton->setToolTip(tr("Sign out and show the sign-in panel"));
    connect(mShowLoginPanelButton, &QPushButton::clicked, this, &QVTabViewController::showSignInRequested);

    connect(mTableView, &QListWidget::currentRowChanged, this, [this](int row) {
        // The page being left may ask to save its changes before the next one shows.
        const int previous = mTabView->currentIndex();
        if (previous >= 0 && previous != row && previous < mTableView->count())
            emit tabLeaving(mTableView->item(previous)->text());
        mTabView->setCurrentIndex(row);
        updateSelectedItemFont();
        if (row >= 0 && row < mTableView->count())
            emit tabShown(mTableView->item(row)->text());
    });
    connect(mTableView, &QVMainTableView::rowChosen, this, [this](int row) {
        if (mTableView->item(row)->text() == kScheduler)
            emit schedulerChosen();
    });
}

void QVTabViewController::setControllers(const QList<QPair<QString, QWidget *>> &controllers,
                                         QMainWindow *window)
{
    const QSignalBlocker quiet(mTableView);
    mTableView->clear();
    while (mTabView->count() > 0)
        mTabView->removeWidget(mTabView->widget(0));
    for (const auto &[title, page] : controllers) {
        mTableView->addItem(title);
        mTabView->addWidget(page);
    }
    keepPagesRoom();
    // Every tab shows: the list is never squeezed into a scrolled box that hides the last ones.
    const int rows = mTableView->count();
    mTableView->setMinimumHeight(
        rows > 0 ? rows * mTableView->sizeHintForRow(0) + 2 * mTableView->frameWidth() : 0);
    if (window)
        window->setCentralWidget(this);
}

void QVTabViewController::clearSearchField()
{
    mSearchField->clear();
}

QStringList QVTabViewController::itemTitles() const
{
    QStringList titles;
    for (int i = 0; i < mTableView->count(); ++i)
        titles << mTableView->item(i)->text();
    return titles;
}

QString QVTabViewController::selectedTitle() const
{
    const QListWidgetItem *item = mTableView->currentItem();
    return item ? item->text() : QString();
}

bool QVTabViewController::selectItem(const QString &title)
{
    const int row = itemTitles().indexOf(title);
    if (row < 0)
        return false;
    mTableView->setCurrentRow(row);
    mTabView->setCurrentIndex(row);
    return true;
}

void QVTabViewController::showSchedulerScreen()
{
    if (selectItem(kScheduler))
        emit schedulerChosen();
}

void QVTabViewController::loadViewLog(QWidget *logsView)
{
    showLoginPanel(logsView);
}

QList<QWidget *> QVTabViewController::signedInItems() const
{
    return {mainBGView,
            mViewLogsButton,
            mLoginButton,
            QuotaCalculationIndicator,
            mSearchField,
            mUpgradeButton,
            mQuotaLable,
            mOnlineHelpButton,
            mShowLoginPanelButton,
            mQuotaTriggerView,
            mBackupUnderwayButton};
}

void QVTabViewController::setSignedInItemsHidden(bool hidden, bool isSubAccount)
{
    for (QWidget *item : signedInItems())
        item->setHidden(hidden);
    if (!hidden)
        mBackupUnderwayButton->setHidden(mBackupMiniProgressBox->isHidden());
    if (!hidden && isSubAccount)
        mUpgradeButton->hide();
    // The busy indicator shows only while a quota call runs.
    if (!hidden)
        QuotaCalculationIndicator->hide();
}

void QVTabViewController::showLoginPanel(QWidget *panel)
{
    QLayout *layout = mLoginContainerView->layout();
    if (mLoginPanel && mLoginPanel != panel) {
        layout->removeWidget(mLoginPanel);
        mLoginPanel->hide();
        mLoginPanel->setParent(nullptr);
    }
    mLoginPanel = panel;
    if (!panel) {
        mLoginContainerView->hide();
        mainBGView->show();
        return;
    }
    if (panel->parentWidget() != mLoginContainerView) {
        panel->setParent(mLoginContainerView);
        layout->addWidget(panel);
    }
    panel->show();
    keepPagesRoom();
    mainBGView->hide();
    mLoginContainerView->show();
}

void QVTabViewController::keepPagesRoom()
{
    // The sign-in panel needs less room than the pages it covers: the pages' least size stays the
    // window's least size, so the window does not grow by itself at the next sign-in.
    mLoginContainerView->setMinimumSize(mainBGView->minimumSizeHint());
}

void QVTabViewController::setLoginButtonTitle(const QString &accountName)
{
    const QFontMetrics metrics(mLoginButton->font());
    mLoginButton->setText(metrics.elidedText(accountName, Qt::ElideMiddle, 180));
    QPalette palette = mLoginButton->palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    mLoginButton->setPalette(palette);
    mLoginButton->setToolTip(accountName.size() >= kLongAccountName ? accountName : QString());
}

void QVTabViewController::setQuotaLineAtSignIn(const QVariantMap &details, const QString &planType,
                                               bool isSubAccount)
{
    const double total = details.value(QStringLiteral("QuarvelQuota")).toDouble();
    const double used = details.value(QStringLiteral("QuarvelQuotaUsed")).toDouble();
    mTotalQuota->setText(details.value(QStringLiteral("QuarvelQuota")).toString());
    const bool mobileOnly = planType == QLatin1String("MobileOnly");
    const auto size = [](double bytes) {
        return ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(std::max(0.0, bytes)));
    };
    const auto percent = [&] { return total > 0 ? int(std::lround(100.0 * used / total)) : 0; };
    QString text;
    // A total of nothing is a total not known yet: never "of 0 bytes".
    if (!(total > 0) && !mobileOnly && !isSubAccount) {
        text = used > 0 ? tr("Used space: %1").arg(size(used)) : tr("Calculating Quota...");
    } else if (used == 0) {
        if (!mobileOnly && !isSubAccount) {
            text = tr("Quota : %1").arg(size(total));
            setPercentage(percent());
        } else {
            text = tr("Calculating Quota...");
        }
    } else if (mobileOnly || isSubAccount) {
        text = tr("Used space: %1").arg(size(used));
    } else {
        text = tr("%1 of %2 used").arg(size(used), size(total));
        setPercentage(percent());
    }
    mQuotaLable->setText(text);
    mQuotaLable->setToolTip(text);
}

void QVTabViewController::setPercentage(int percent)
{
    if (percent < 0)
        return;
    mQuotaProgressIndicator->setValue(std::min(percent, 100));
}

void QVTabViewController::VornQuotaCalculationDidFinishSuccessfully(const QVariantMap &output)
{
    const double total = output.value(QStringLiteral("totalquota")).toDouble();
    const double used = std::max(0.0, output.value(QStringLiteral("usedquota")).toDouble());
    mVornTotalQuota = total;
    mVornUsedQuota = used;
    const auto size = [](double bytes) {
        return ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(bytes));
    };
    const QString text =
        total > 0 ? tr("%1 of %2 used").arg(size(used), size(total)) : tr("Used space: %1").arg(size(used));
    mQuotaLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mQuotaLable->setText(text);
    mQuotaLable->setToolTip(text);
    QuotaCalculationIndicator->hide();
    const int percent = total > 0 ? int(std::lround(100.0 * used / total)) : 0;
    setPercentage(percent);
    if (percent >= 100)
        emit quotaBarFull();
}

void QVTabViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QVCustomPainting::paintWindowBackground(painter, rect());
}

void QVTabViewController::setControlsStatus(bool enabled)
{
    mTableView->setEnabled(enabled);
    mSearchField->setEnabled(enabled);
}

void QVTabViewController::updateSelectedItemFont()
{
    for (int i = 0; i < mTableView->count(); ++i) {
        QFont font = mTableView->item(i)->font();
        font.setBold(i == mTableView->currentRow());
        mTableView->item(i)->setFont(font);
    }
}

void QVTabViewController::setBackupMiniProgressHidden(bool hidden)
{
    mBackupMiniProgressBox->setHidden(hidden);
    // "Backup in progress" is said only while one is.
    mBackupUnderwayButton->setHidden(hidden);
}

void QVTabViewController::setBackupMiniPercentage(const QString &text)
{
    mBackupMiniPercentage->setText(text);
}

void QVTabViewController::setSchedulerMiniHeadingString(const QString &text, const QString &itemUser)
{
    mSchedulerMiniHeading->setText(text);
    QString tip;
    if (!itemUser.isEmpty()) {
        const QString backup = QStringLiteral("Scheduled backup");
        const QString restore = QStringLiteral("Scheduled restore");
        if (text == backup + QStringLiteral("..."))
            tip = tr("Scheduled backup is paused for the account '%1'.");
        else if (text.startsWith(backup))
            tip = tr("Scheduled backup is in progress for the account '%1'.");
        else if (text == restore + QStringLiteral("..."))
            tip = tr("Scheduled restore is paused for the account '%1'.");
        else if (text.startsWith(restore))
            tip = tr("Scheduled restore is in progress for the account '%1'.");
    }
    mSchedulerMiniHeading->setToolTip(tip.isEmpty() ? QString() : tip.arg(itemUser));
}

void QVTabViewController::setNextScheduleString(const QString &text)
{
    mNextScheduleLabel->setText(text);
}

void QVTabViewController::clearSchedulerLines()
{
    mSchedulerMiniHeading->setText(QString());
    mSchedulerMiniHeading->setToolTip(QString());
    mNextScheduleLabel->clear();
    displayTabHeaderButtons(false);
}

void QVTabViewController::displayTabHeaderButtons(bool shown)
{
    mSchedulerHeaderButton->setEnabled(shown);
    mSchedulerHeaderButton->setVisible(shown);
}
