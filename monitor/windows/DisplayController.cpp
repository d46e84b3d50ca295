#include "monitor/windows/DisplayController.h"

#include "common/foundation/AccountQuotaFile.h"

#include "common/categories/Hyperlink.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/theme/MonitorWidgets.h"
#include "common/ui/QVLevelIndicator.h"
#include "common/utility/ZPUtilityBase.h"
#include "monitor/windows/DisplayWindow.h"
#include "monitor/windows/StatusWindowRules.h"

#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace Rules = StatusWindowRules;

namespace {

constexpr int kWidth = 340;
constexpr int kBannerHeight = 70;
constexpr int kBackupStatusHeight = 170;
constexpr int kNextJobLabelHeight = 36;
constexpr int kAccountCancelHeight = 13;
constexpr int kFailureLabelHeight = 17;
constexpr int kSyncHeight = 40;
constexpr int kCheckBoxHeight = 18;
constexpr int kCountTitleWidth = 250;
// How long a status window the user did not ask for stands.
constexpr int kUnaskedStatusSeconds = 20;
// The count lines from the top: their titles and their numbers.
constexpr const char *kCountTitles[] = {"TotalFileCountLabel", "SuccessFileCountLabel", "SyncFileCountLabel",
                                        "FailureFileCountLabel"};
constexpr const char *kCountNumbers[] = {"totalFileCountNumberLabel", "SuccessFileCountNumberLabel",
                                         "SyncFileCountNumberLabel", "FailureFileCountNumberLabel"};

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

QString accountFile(const char *name, const QString &account)
{
    return StandardPath::standardize(StringFormat::format(key(name), {account}));
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QLabel *namedLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

QWidget *namedSection(const char *name, QWidget *parent, const QColor &background)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QLatin1String(name));
    section->setAutoFillBackground(true);
    QPalette palette = section->palette();
    palette.setColor(QPalette::Window, background);
    section->setPalette(palette);
    return section;
}

// The pop-ups are frameless tool windows; none keeps itself above the user's windows.
constexpr Qt::WindowFlags kPopUpFlags = Qt::Tool | Qt::FramelessWindowHint;

} // namespace

DisplayController::DisplayController(DisplayHost host, QObject *parent) : QObject(parent), mHost(std::move(host))
{
    buildStatusWindow();
    buildPromotionWindow();
}

DisplayController::~DisplayController()
{
    close();
    delete mStatusWindow;
    delete mPromotionWindow;
    delete mSessionLogWindow;
    delete mLogViewerWindow;
}

QString DisplayController::consoleUser() const
{
    return mHost.consoleUser.isEmpty() ? ConsoleUser::sessionUserName() : mHost.consoleUser;
}

bool DisplayController::openUrl(const QUrl &url) const
{
    return mHost.openUrl ? mHost.openUrl(url) : QDesktopServices::openUrl(url);
}

QLabel *DisplayController::label(const QString &name) const
{
    for (QWidget *window : {mStatusWindow, mPromotionWindow}) {
        if (auto *found = window->findChild<QLabel *>(name))
            return found;
    }
    return nullptr;
}

QWidget *DisplayController::section(const QString &name) const
{
    return mStatusWindow->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
}

// ---------------------------------------------------------------------------------------------
// The status window

void DisplayController::buildStatusWindow()
{
    mStatusWindow = new QWidget(nullptr, kPopUpFlags);
    mStatusWindow->setObjectName(QStringLiteral("desktopNotificationWin"));
    mStatusWindow->setWindowOpacity(0.98);
    QPalette palette = mStatusWindow->palette();
    palette.setColor(QPalette::Window, Qt::white);
    mStatusWindow->setPalette(palette);
    mStatusWindow->setAutoFillBackground(true);

    QWidget *header = namedSection("header", mStatusWindow, Qt::white);
    auto *logo = namedLabel("imageView", header);
    logo->setText(key("ApplicationFullName"));
    logo->setGeometry(20, 10, 150, 30);
    namedLabel("usernameLabel", header)->setGeometry(20, 45, 200, 18);
    // A click on the quota line calculates it again.
    QLabel *quotaLabel = namedLabel("mQuotaLabel", header);
    quotaLabel->setGeometry(20, 64, 200, 18);
    quotaLabel->setCursor(Qt::PointingHandCursor);
    quotaLabel->installEventFilter(this);
    mQuotaInd = new QVLevelIndicator(header);
    mQuotaInd->setObjectName(QStringLiteral("quotaInd"));
    mQuotaInd->setGeometry(kWidth - 110, 64, 90, 16);
    mFetchQuota = new QPushButton(header);
    mFetchQuota->setObjectName(QStringLiteral("fetchQuotaButton"));
    mFetchQuota->setFlat(true);
    QFont underlined = mFetchQuota->font();
    underlined.setUnderline(true);
    mFetchQuota->setFont(underlined);
    mFetchQuota->setText(tr("Click here to calculate quota"));
    mFetchQuota->setGeometry(20, 62, 220, 20);
    connect(mFetchQuota, &QPushButton::clicked, this, &DisplayController::fetchQuota);
    mQuotaSpinner = new QProgressBar(header);
    mQuotaSpinner->setObjectName(QStringLiteral("quotaCalculationIndicator"));
    mQuotaSpinner->setRange(0, 0);
    mQuotaSpinner->setTextVisible(false);
    mQuotaSpinner->setGeometry(kWidth - 110, 66, 60, 12);
    mQuotaSpinner->hide();
    // The session logs of the profile, listed newest first.
    auto *viewLogs = new QPushButton(tr("View Logs"), header);
    viewLogs->setObjectName(QStringLiteral("viewLogsButton"));
    viewLogs->setFlat(true);
    viewLogs->setFont(underlined);
    viewLogs->setGeometry(kWidth - 110, 40, 90, 20);
    connect(viewLogs, &QPushButton::clicked, this, &DisplayController::didClickViewLogs);
    auto *close = new QPushButton(QStringLiteral("x"), header);
    close->setObjectName(QStringLiteral("closeWindow"));
    close->setFlat(true);
    close->setGeometry(kWidth - 26, 6, 20, 20);
    connect(close, &QPushButton::clicked, mStatusWindow, &QWidget::hide);

    const QColor sectionColour(234, 240, 244);
    QWidget *banner = namedSection("upgradeView", mStatusWindow, Qt::white);
    namedLabel("mQuotaPercentLabel", banner)->setGeometry(10, 8, 200, 30);
    namedLabel("mMoreSpaceLabel", banner)->setGeometry(10, 40, 200, 20);
    mUpgradeButton = new QPushButton(banner);
    mUpgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    mUpgradeButton->setGeometry(kWidth - 120, 18, 110, 32);
    ResetUpgradeButtonChangesForNonBusinessUser();

    QWidget *status = namedSection("backupStatusView", mStatusWindow, sectionColour);
    namedLabel("statusTitleTextField", status)->setGeometry(20, 6, 260, 18);
    for (int i = 0; i < 4; ++i) {
        namedLabel(kCountTitles[i], status)
            ->setGeometry(20, 28 + 20 * i, kCountTitleWidth, kFailureLabelHeight);
        namedLabel(kCountNumbers[i], status)
            ->setGeometry(20 + kCountTitleWidth, 28 + 20 * i, 60, kFailureLabelHeight);
    }
    // The last job's session log.
    auto *openLog = new QPushButton(tr("Show log"), status);
    openLog->setObjectName(QStringLiteral("openLogsButton"));
    openLog->setFlat(true);
    openLog->setFont(underlined);
    openLog->setGeometry(kWidth - 110, 4, 90, 20);
    connect(openLog, &QPushButton::clicked, this, &DisplayController::openLogs);
    QWidget *nextJob = namedSection("mNextJobDetailsAndAccountCancelView", mStatusWindow, sectionColour);
    namedLabel("mNextJobLabel", nextJob);
    auto *cancel = namedLabel("accountCancelLabel", nextJob);
    cancel->setTextFormat(Qt::RichText);
    cancel->setOpenExternalLinks(false);
    connect(cancel, &QLabel::linkActivated, this, [this](const QString &link) { openUrl(QUrl(link)); });
    QWidget *sync = namedSection("mSyncStatusView", mStatusWindow, sectionColour);
    namedLabel("mSyncHeadingLabel", sync)->setGeometry(20, 4, 120, 16);
    label(QStringLiteral("mSyncHeadingLabel"))->setText(tr("Sync status:"));
    namedLabel("mSyncStatusLabel", sync)->setGeometry(20, 20, kWidth - 40, 16);
    sync->hide();
    mDontShow = new QCheckBox(tr("Do not show this notification again"), mStatusWindow);
    mDontShow->setObjectName(QStringLiteral("dontshowNotificationBtn"));
    mDontShow->hide();
    mStatusWindow->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { mStatusWindow->hide(); });
    mStatusCloseTimer = new QTimer(this);
    mStatusCloseTimer->setObjectName(QStringLiteral("statusCloseTimer"));
    mStatusCloseTimer->setSingleShot(true);
    connect(mStatusCloseTimer, &QTimer::timeout, this, &DisplayController::statusTimeIsUp);
}

void DisplayController::ResetUpgradeButtonChangesForNonBusinessUser()
{
    mUpgradeButton->disconnect(this);
    mUpgradeButton->setText(Rules::buttonTitle(tr("Upgrade Now")));
    mUpgradeButton->setToolTip(tr("Upgrade Now"));
    connect(mUpgradeButton, &QPushButton::clicked, this, [this] {
        if (mHost.upgradeAccount)
            mHost.upgradeAccount(label(QStringLiteral("usernameLabel"))->text());
    });
}

void DisplayController::displayDesktopNotfn(bool showNow, bool businessUser, const QVariantMap &data)
{
    // The work runs later on the main thread, in the order asked.
    QMetaObject::invokeMethod(
        this, [this, showNow, businessUser, data] { applyStatus(showNow, businessUser, data); }, Qt::QueuedConnection);
}

void DisplayController::applyStatus(bool showNow, bool businessUser, const QVariantMap &data)
{
    const auto value = [&](const char *name) { return data.value(QLatin1String(name)).toString(); };
    QLabel *nextJobLabel = label(QStringLiteral("mNextJobLabel"));
    QLabel *cancel = label(QStringLiteral("accountCancelLabel"));
    QWidget *sync = section(QStringLiteral("mSyncStatusView"));
    const QString account = value("Username");

    // 1. The quota line starts shown.
    mFetchQuota->hide();
    mQuotaSpinner->hide();
    label(QStringLiteral("mQuotaLabel"))->show();

    // 2. A cancelled account keeps its marker; the window then offers to re-activate it.
    const QString marker = account.isEmpty() ? QString() : accountFile("CancelledAccountInfoPath", account);
    const bool cancelled = (!marker.isEmpty() && QFile::exists(marker)) || data.contains(QStringLiteral("shouldDisplayUpgrade"));
    mHasAccountCancelText = false;
    if (cancelled) {
        if (!marker.isEmpty()) {
            QDir().mkpath(QFileInfo(marker).absolutePath());
            SafeFile::replace(marker, QByteArray(), 0600);
        }
        businessUser = true;
        if (data.contains(QStringLiteral("IsExpiredAccount"))) {
            cancel->clear();
            cancel->hide();
        } else {
            QUrl link(key("WebSiteURL"));
            if (!account.isEmpty()) {
                link.setPath(QStringLiteral("/quarvel/static/reactivationRequest"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("user"), account);
                link.setQuery(query);
            }
            cancel->setText(hyperlinkFromStringWithURL(tr("Contact support to re-activate your account."), link));
            cancel->show();
            mHasAccountCancelText = true;
        }
    } else {
        cancel->clear();
        cancel->hide();
    }

    // 3. A silent sync update changes the sync line of a window already placed.
    const QString syncStatus = value("SyncStatus");
    if (!syncStatus.isEmpty() && syncStatus != QLatin1String("DisableSync") && !showNow && !mFirstTimeDisplay) {
        if (sync->isVisible())
            label(QStringLiteral("mSyncStatusLabel"))->setText(syncStatus.section(QLatin1Char('\n'), 0, 0));
        else
            sync->show();
    } else if (syncStatus == QLatin1String("DisableSync") && !sync->isHidden()) {
        sync->hide();
    }

    // 4. Nothing pops up without an account, or for an update asked to stay hidden.
    if (account.isEmpty() || (!showNow && value("ShouldForceHide") == QLatin1String("YES"))) {
        layOut();
        emit statusUpdated();
        return;
    }

    // 5.-6. The next-job section replaces the counts when asked now or after an error.
    mFirstTimeDisplay = false;
    const QString error = value("ErrorMessage");
    const bool nextJobOnly = showNow || !error.isEmpty();
    mErrorLines = error.isEmpty() ? 0 : Rules::calculateTotalLinesFromText(error);
    section(QStringLiteral("backupStatusView"))->setVisible(!nextJobOnly);
    section(QStringLiteral("mNextJobDetailsAndAccountCancelView"))->setVisible(nextJobOnly);

    // 7. The banner is for storage-service accounts that are neither business nor personal plans,
    // and only when it has something true to say (no limit claimed for a total that is unknown).
    const auto [bannerFirst, bannerSecond] = Rules::bannerTexts(data, businessUser);
    const bool bannerHidden = businessUser || value("AccountType") == QLatin1String("Personal") ||
                              !(mHost.isVornUser && mHost.isVornUser(account)) || bannerFirst.isEmpty();
    section(QStringLiteral("upgradeView"))->setVisible(!bannerHidden);

    // 8. Quota.
    const bool unlimitedFlag = readText(accountFile("AccountTypeFilePath", account)) == QLatin1String("true");
    const QString quota = Rules::quotaText(data, unlimitedFlag);
    if (!data.contains(QStringLiteral("UsedQuota"))) {
        // No figures in this update: the line stays as it was.
    } else if (quota.isEmpty()) {
        setQuotaLableForQuotaCalculation();
    } else {
        label(QStringLiteral("mQuotaLabel"))->setText(quota);
        const bool bar = !unlimitedFlag && Rules::quotaTotalKnown(data);
        mQuotaInd->setVisible(bar);
        if (bar) {
            mQuotaInd->setPercentage(data.value(QStringLiteral("PercentageQuota")).toInt());
            mQuotaInd->update();
        }
    }
    if (unlimitedFlag)
        mQuotaInd->hide();

    // 9. Banner texts.
    label(QStringLiteral("mQuotaPercentLabel"))->setText(bannerFirst);
    label(QStringLiteral("mMoreSpaceLabel"))->setText(bannerSecond);

    // 10. Next job.
    const bool disabled = readText(StandardPath::standardize(key("SchedulerStatusInfoPath"))) == QLatin1String("0");
    QString nextJob = Rules::nextJobText(data, disabled, cancelled);
    if (data.contains(QStringLiteral("StatusMessage")))
        nextJob = tr(qPrintable(value("StatusMessage")));
    nextJobLabel->setText(nextJob);

    // 11. Counts.
    const Rules::CountTitles titles = Rules::countTitles(Rules::jobKind(data));
    label(QStringLiteral("statusTitleTextField"))->setText(titles.title);
    label(QStringLiteral("SuccessFileCountLabel"))->setText(titles.success);
    label(QStringLiteral("SyncFileCountLabel"))->setText(titles.sync);
    label(QStringLiteral("FailureFileCountLabel"))->setText(titles.failure);
    label(QStringLiteral("TotalFileCountLabel"))->setText(titles.total);
    label(QStringLiteral("SuccessFileCountNumberLabel"))->setText(value("SuccessCount"));
    label(QStringLiteral("SyncFileCountNumberLabel"))->setText(value("SyncFileCount"));
    label(QStringLiteral("FailureFileCountNumberLabel"))->setText(value("FailureCount"));
    label(QStringLiteral("totalFileCountNumberLabel"))->setText(value("TotalCount"));
    const bool failures = data.value(QStringLiteral("FailureCount")).toInt() != 0;
    label(QStringLiteral("FailureFileCountLabel"))->setVisible(failures);
    label(QStringLiteral("FailureFileCountNumberLabel"))->setVisible(failures);

    // 12. Account name and sync line.
    label(QStringLiteral("usernameLabel"))->setText(account);
    sync->setVisible(!syncStatus.isEmpty() && syncStatus != QLatin1String("DisableSync"));
    if (sync->isVisibleTo(mStatusWindow))
        label(QStringLiteral("mSyncStatusLabel"))->setText(syncStatus.section(QLatin1Char('\n'), 0, 0));

    // 13.
    ZPLogger::logMonitorTrace(QStringLiteral("Notification Message == %1").arg(nextJob));

    // 15. The "don't show" box, offered on request.
    mDontShow->setChecked(false);
    mDontShow->setVisible(data.contains(QStringLiteral("ShowDisableOption")));

    // 14., 16. Size, corner and front. The desktop draws its notes in the same corner, above every
    // window: a pop-up the user did not ask for waits until the monitor's notes have gone.
    layOut();
    // A job's end shown over the panel the user asked for keeps it hers.
    mStatusShownOnRequest = showNow || (mStatusShownOnRequest && mStatusWindow->isVisible());
    if (!showNow && mHost.notesOnScreen && mHost.notesOnScreen())
        mStatusWaitsForNotes = true;
    else
        showStatusWindow();
    emit statusUpdated();
}

void DisplayController::showStatusWindow()
{
    mStatusWaitsForNotes = false;
    // One pop-up in the corner near the tray: the service's notification and the message window
    // that stand there give way.
    mPromotionWindow->hide();
    close();
    mStatusWindow->show();
    mStatusWindow->raise();
    // What the monitor shows by itself after a job goes again by itself, as a desktop note does,
    // so that it does not stand over the user's windows until closed by hand; what the user asked
    // for stays until she closes it.
    if (mStatusShownOnRequest)
        mStatusCloseTimer->stop();
    else
        mStatusCloseTimer->start(kUnaskedStatusSeconds * 1000);
}

void DisplayController::statusTimeIsUp()
{
    // Not from under the pointer: the user is reading it or about to click in it.
    if (mStatusWindow->isVisible() && mStatusWindow->frameGeometry().contains(QCursor::pos())) {
        mStatusCloseTimer->start(kUnaskedStatusSeconds * 1000);
        return;
    }
    mStatusWindow->hide();
}

void DisplayController::notesGone()
{
    if (mStatusWaitsForNotes)
        showStatusWindow();
}

void DisplayController::layOut()
{
    QWidget *header = section(QStringLiteral("header"));
    QWidget *banner = section(QStringLiteral("upgradeView"));
    QWidget *status = section(QStringLiteral("backupStatusView"));
    QWidget *nextJob = section(QStringLiteral("mNextJobDetailsAndAccountCancelView"));
    QWidget *sync = section(QStringLiteral("mSyncStatusView"));
    const bool bannerShown = !banner->isHidden();
    const int fixed = bannerShown ? 85 + kBannerHeight : 100;
    header->setGeometry(0, 0, kWidth, bannerShown ? 85 : 100);
    int y = header->height();
    if (bannerShown) {
        banner->setGeometry(0, y, kWidth, kBannerHeight);
        y += kBannerHeight;
    }
    QLabel *nextJobLabel = label(QStringLiteral("mNextJobLabel"));
    QLabel *cancel = label(QStringLiteral("accountCancelLabel"));
    // The next-job line is as tall as its wrapped text needs (a long date or message takes two or
    // three lines), never less than the layout's own line; what follows it moves down with it.
    nextJobLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const auto wrappedHeight = [&](int least) {
        return std::max(least, nextJobLabel->heightForWidth(kWidth - 40));
    };
    int main = 0;
    if (!status->isHidden()) {
        // The counts section gives up the failure line and the hidden re-activation line.
        int height = kBackupStatusHeight;
        const bool failures = !label(QStringLiteral("FailureFileCountLabel"))->isHidden();
        if (!failures)
            height -= kFailureLabelHeight + 20;
        if (!mHasAccountCancelText)
            height -= kAccountCancelHeight;
        nextJobLabel->setParent(status);
        cancel->setParent(status);
        // Each count line is as tall as its wrapped title ("Files already present in the restore
        // location:" takes two lines), the next one below it.
        int rowY = 28;
        for (int i = 0; i < 4; ++i) {
            QLabel *title = label(QLatin1String(kCountTitles[i]));
            if (title->isHidden())
                continue;
            const int height = std::max(kFailureLabelHeight, title->heightForWidth(kCountTitleWidth));
            title->setGeometry(20, rowY, kCountTitleWidth, height);
            label(QLatin1String(kCountNumbers[i]))
                ->setGeometry(20 + kCountTitleWidth, rowY, 60, kFailureLabelHeight);
            rowY += height + 3;
        }
        // Below the last count line shown, never across it.
        const int labelY = rowY + 2;
        const int labelHeight = wrappedHeight(nextJobLabel->fontMetrics().lineSpacing());
        nextJobLabel->setGeometry(20, labelY, kWidth - 40, labelHeight);
        cancel->setGeometry(20, labelY + labelHeight, kWidth - 40, kAccountCancelHeight);
        nextJobLabel->show();
        cancel->setVisible(mHasAccountCancelText);
        const int bottom = labelY + labelHeight + (mHasAccountCancelText ? kAccountCancelHeight : 0) + 6;
        height = std::max(height, bottom);
        status->setGeometry(0, y, kWidth, height);
        main = height;
    } else {
        nextJobLabel->setParent(nextJob);
        cancel->setParent(nextJob);
        int height;
        if (mErrorLines > 0) {
            const Rules::NextJobHeights heights = Rules::nextJobHeightsForError(mErrorLines);
            const int labelHeight = wrappedHeight(heights.label);
            height = heights.section + labelHeight - heights.label;
            nextJobLabel->setGeometry(20, 10, kWidth - 40, labelHeight);
        } else {
            const int labelHeight = wrappedHeight(kNextJobLabelHeight);
            height = labelHeight + 15;
            nextJobLabel->setGeometry(20, 10, kWidth - 40, labelHeight);
        }
        if (mHasAccountCancelText) {
            cancel->setGeometry(20, nextJobLabel->geometry().bottom() + 1, kWidth - 40, kAccountCancelHeight);
            height = nextJobLabel->height() + 20 + kAccountCancelHeight;
        }
        nextJobLabel->show();
        cancel->setVisible(mHasAccountCancelText);
        nextJob->setGeometry(0, y, kWidth, height);
        main = height;
    }
    y += main;
    int total = fixed + main;
    if (!sync->isHidden()) {
        sync->setGeometry(0, y, kWidth, kSyncHeight);
        y += kSyncHeight;
        total += kSyncHeight;
    }
    if (!mDontShow->isHidden()) {
        mDontShow->setGeometry(20, y + 10, kWidth - 40, kCheckBoxHeight);
        total += kCheckBoxHeight + 20;
    }
    // The quota label sits left of the bar, or at the right when the bar is hidden.
    QLabel *quotaLabel = label(QStringLiteral("mQuotaLabel"));
    const int textWidth = quotaLabel->fontMetrics().horizontalAdvance(quotaLabel->text()) + 5;
    const int right = mQuotaInd->isHidden() ? kWidth - 10 : mQuotaInd->x() - 5;
    quotaLabel->setGeometry(std::max(0, right - textWidth), quotaLabel->y(), textWidth, quotaLabel->height());
    // The spinner runs just left of what the quota line shows: the label, or the calculate link.
    const int spinnerRight = mFetchQuota->isHidden() ? quotaLabel->x() - 5 : mFetchQuota->x() - 5;
    mQuotaSpinner->move(std::max(0, spinnerRight - mQuotaSpinner->width()), quotaLabel->y() + 3);
    mStatusWindow->setFixedSize(kWidth, total);
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen)
        mStatusWindow->move(Rules::popUpOrigin(screen->availableGeometry(), mStatusWindow->size(), trayGeometry()));
}

void DisplayController::setQuotaLableForQuotaCalculation()
{
    label(QStringLiteral("mQuotaLabel"))->hide();
    mQuotaInd->hide();
    mFetchQuota->show();
}

QRect DisplayController::trayGeometry() const
{
    return mHost.trayGeometry ? mHost.trayGeometry() : QRect();
}

bool DisplayController::isUserPrivateCloudUser(const QString &account) const
{
    const QString path = accountFile("LoginDetailsFilePath", account);
    return PropertyList::readDictionary(path).contains(QStringLiteral("vornsrvrport"));
}

void DisplayController::fetchQuota()
{
    const QString account = label(QStringLiteral("usernameLabel"))->text();
    mQuotaSpinner->show();
    if (mHost.fetchQuota)
        mHost.fetchQuota(account, isUserPrivateCloudUser(account));
}

void DisplayController::VornQuotaCalculationDidFinishSuccessfully(const QVariantMap &output)
{
    const QString account = label(QStringLiteral("usernameLabel"))->text();
    mQuotaSpinner->hide();
    const Rules::QuotaFigures figures = Rules::quotaFigures(output.value(QStringLiteral("usedquota")).toString(),
                                                            output.value(QStringLiteral("totalquota")).toString());
    if (figures.usedMiB == 0) {
        setQuotaLableForQuotaCalculation();
    } else {
        mFetchQuota->hide();
        QLabel *quota = label(QStringLiteral("mQuotaLabel"));
        quota->show();
        const bool unlimitedFlag = readText(accountFile("AccountTypeFilePath", account)) == QLatin1String("true");
        const QString lastSignIn = StandardPath::standardize(key("LastUserLoginDetailsFilePath"));
        if (QFile::exists(lastSignIn)) {
            const bool unlimited =
                PropertyList::readDictionary(lastSignIn).value(QStringLiteral("AccountPlanType")).toString() ==
                QLatin1String("Unlimited");
            const QString used = ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(figures.usedMiB * 1048576.0));
            const QString total = ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(figures.totalMiB * 1048576.0));
            // A total of 0 is no limit known: the used space alone, without the fill bar.
            quota->setText(unlimited || unlimitedFlag || !(figures.totalMiB > 0) ? tr("Used space: %1").arg(used)
                                                                                 : tr("%1 of %2 used").arg(used, total));
        }
        if (!unlimitedFlag && figures.totalMiB > 0) {
            mQuotaInd->show();
            mQuotaInd->setPercentage(figures.percent);
            mQuotaInd->update();
        } else if (!unlimitedFlag) {
            mQuotaInd->hide();
        }
    }
    updateQuotaDetails({{QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", figures.usedMiB)},
                        {QStringLiteral("TOTALQUOTASIZE"), QString::asprintf("%lf", figures.totalMiB)}},
                       account);
    layOut();
}

void DisplayController::VornQuotaCalculationDidFailWithError()
{
    mQuotaSpinner->hide();
    setQuotaLableForQuotaCalculation();
}

bool DisplayController::updateQuotaDetails(const QVariantMap &figures, const QString &account)
{
    const QString path = accountFile("UserDetailsPath", account);
    QVariantMap details = PropertyList::readDictionary(path);
    if (details.isEmpty())
        details = figures;
    const QVariant total = figures.value(QStringLiteral("TOTALQUOTASIZE"));
    const QString totalText =
        total.typeId() == QMetaType::QString ? total.toString() : QString::asprintf("%lf", total.toDouble());
    const double used = std::max(0.0, figures.value(QStringLiteral("USEDQUOTASIZE")).toDouble());
    details.insert(QStringLiteral("TOTALQUOTASIZE"), encryptedString(totalText));
    details.insert(QStringLiteral("USEDQUOTASIZE"), encryptedString(QString::asprintf("%lf", used)));
    if (totalText.toDouble() <= 0)
        return AccountQuotaFile::writeUsedWithoutTotal(path, used);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, details);
}

// ---------------------------------------------------------------------------------------------
// "Don't show again"

bool DisplayController::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes a pop-up as its close control does (the keys its controls leave come here).
    if ((watched == mStatusWindow || watched == mPromotionWindow) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        static_cast<QWidget *>(watched)->hide();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && watched == label(QStringLiteral("mQuotaLabel")) &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        fetchQuota();
        return true;
    }
    if (watched == mStatusWindow && event->type() == QEvent::Hide) {
        mStatusCloseTimer->stop();
        mStatusShownOnRequest = false;
        if (mDontShow->isVisibleTo(mStatusWindow) && mDontShow->isChecked())
            saveDisableNotificationSettings();
    }
    return QObject::eventFilter(watched, event);
}

void DisplayController::saveDisableNotificationSettings()
{
    if (!mDontShow->isChecked())
        return;
    QString account = label(QStringLiteral("usernameLabel"))->text();
    if (account.isEmpty() && mHost.userDetails)
        account = mHost.userDetails().value(QStringLiteral("QuarvelUsername")).toString();
    if (account.isEmpty())
        return;
    // The file the engine reads before it shows a job's desktop note; made when missing.
    const QString path = ScheduleNotificationSettings::notificationDetailsPath(account);
    QVariantMap details = PropertyList::readDictionary(path);
    details.insert(QStringLiteral("desktopNotfnState"), 0);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!PropertyList::write(path, details))
        ZPLogger::logMonitorTrace(QStringLiteral("The notification setting is not written to %1").arg(path));
    mDontShow->setChecked(false);
    updateScheduler();
}

void DisplayController::updateScheduler()
{
    if (mHost.notifications)
        mHost.notifications->post(key("updateSchedularUI"));
    if (!mHost.sendData)
        return;
    const QString profile = consoleUser();
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                    {QStringLiteral("data"),
                     QVariantMap{{QStringLiteral("Profile"), profile},
                                 {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")},
                                 {QStringLiteral("BackupType"), QStringLiteral("online")}}}},
                   0);
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                    {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), profile},
                                                         {QStringLiteral("BackupType"), QStringLiteral("local")}}}},
                   0);
}

// ---------------------------------------------------------------------------------------------
// The service's notification

void DisplayController::buildPromotionWindow()
{
    mPromotionWindow = new QWidget(nullptr, kPopUpFlags);
    mPromotionWindow->setObjectName(QStringLiteral("promotionWindow"));
    mPromotionWindow->setWindowOpacity(0.98);
    auto *layout = new QVBoxLayout(mPromotionWindow);
    auto *close = new QPushButton(QStringLiteral("x"), mPromotionWindow);
    close->setObjectName(QStringLiteral("closePromotionWindow"));
    close->setFlat(true);
    close->setToolTip(tr("Close"));
    connect(close, &QPushButton::clicked, mPromotionWindow, &QWidget::hide);
    layout->addWidget(close, 0, Qt::AlignRight);
    for (const char *name : {"usernameTextField", "quotaText", "titleMessage", "descMessage", "leftImageView"})
        layout->addWidget(namedLabel(name, mPromotionWindow));
    auto *indicator = new QVLevelIndicator(mPromotionWindow);
    indicator->setObjectName(QStringLiteral("quotaLevelIndicator"));
    layout->addWidget(indicator);
    auto *button = new QPushButton(mPromotionWindow);
    button->setObjectName(QStringLiteral("upgradeButtonPromoWindow"));
    connect(button, &QPushButton::clicked, this, &DisplayController::openNotificationURL);
    layout->addWidget(button);
    // As wide as the status window it stands for: fitting its wrapped lines to their text would
    // make it a narrow strip that cuts them.
    mPromotionWindow->setFixedWidth(kWidth);
    mPromotionWindow->resize(kWidth, 260);
    mPromotionWindow->installEventFilter(this);
}

void DisplayController::displayDesktopNotificationWithData(const QVariantMap &data)
{
    const auto value = [&](const char *name) { return data.value(QLatin1String(name)).toString(); };
    const bool totalKnown = Rules::quotaTotalKnown(data);
    label(QStringLiteral("quotaText"))
        ->setText(totalKnown ? tr("%1 of %2 used").arg(value("UsedQuota"), value("TotalQuota"))
                             : tr("Used space: %1").arg(value("UsedQuota")));
    auto *level = mPromotionWindow->findChild<QVLevelIndicator *>(QStringLiteral("quotaLevelIndicator"));
    level->setVisible(totalKnown);
    level->setPercentage(data.value(QStringLiteral("PercentageQuota")).toInt());
    label(QStringLiteral("usernameTextField"))->setText(value("Username"));
    if (data.contains(QStringLiteral("TITLE")))
        label(QStringLiteral("titleMessage"))->setText(value("TITLE"));
    if (data.contains(QStringLiteral("desc")))
        label(QStringLiteral("descMessage"))->setText(value("desc"));
    if (data.value(QStringLiteral("LHS_IMG")).canConvert<QImage>())
        label(QStringLiteral("leftImageView"))
            ->setPixmap(QPixmap::fromImage(data.value(QStringLiteral("LHS_IMG")).value<QImage>()));
    auto *button = mPromotionWindow->findChild<QPushButton *>(QStringLiteral("upgradeButtonPromoWindow"));
    if (data.value(QStringLiteral("Button_IMG")).canConvert<QImage>()) {
        const QPixmap image = QPixmap::fromImage(data.value(QStringLiteral("Button_IMG")).value<QImage>());
        button->setIcon(image);
        button->setIconSize(image.size());
        if (mUpgradeButton->text() != Rules::buttonTitle(tr("Upgrade Now"))) {
            mUpgradeButton->disconnect(this);
            connect(mUpgradeButton, &QPushButton::clicked, this, &DisplayController::openNotificationURL);
        }
    }
    mNotificationUrl = value("Button_LINK");
    // It takes the corner alone.
    mStatusWindow->hide();
    mStatusWaitsForNotes = false; // replaced, also while it waited
    close();
    // Near the tray, where the status window opens, and above the others only until the user
    // turns to another window.
    mPromotionWindow->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        mPromotionWindow->move(
            Rules::popUpOrigin(screen->availableGeometry(), mPromotionWindow->size(), trayGeometry()));
    mPromotionWindow->show();
    mPromotionWindow->raise();
}

void DisplayController::openNotificationURL()
{
    // Only a web page: the link comes from the service's notification text.
    const QUrl url(mNotificationUrl);
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
        ZPLogger::logMonitorTrace(QStringLiteral("The notification link is not a web page: %1").arg(mNotificationUrl));
        return;
    }
    openUrl(url);
}

// ---------------------------------------------------------------------------------------------
// Session logs

void DisplayController::openLogs()
{
    if (mHost.openLogfile)
        mHost.openLogfile();
}

void DisplayController::didClickViewLogs()
{
    if (!mSessionLogWindow) {
        mSessionLogWindow = new QWidget;
        mSessionLogWindow->setObjectName(QStringLiteral("sessionLogWindow"));
        mSessionLogWindow->setWindowTitle(tr("Session Logs"));
        auto *layout = new QVBoxLayout(mSessionLogWindow);
        mSessionLogTable = new QTableWidget(0, 2, mSessionLogWindow);
        mSessionLogTable->setObjectName(QStringLiteral("sessionLogTableView"));
        mSessionLogTable->setHorizontalHeaderLabels({tr("Description"), tr("Start Time")});
        mSessionLogTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        mSessionLogTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        mSessionLogTable->horizontalHeader()->setStretchLastSection(true);
        connect(mSessionLogTable, &QTableWidget::cellDoubleClicked, this, &DisplayController::openSelectedSessionLogs);
        layout->addWidget(mSessionLogTable);
        auto *buttons = new QHBoxLayout;
        auto *open = new QPushButton(tr("Open"), mSessionLogWindow);
        auto *remove = new QPushButton(tr("Delete"), mSessionLogWindow);
        connect(open, &QPushButton::clicked, this, &DisplayController::openSelectedSessionLogs);
        connect(remove, &QPushButton::clicked, this, &DisplayController::deleteSelectedSessionLogs);
        // Open and Delete act on a selection only.
        const auto follow = [this, open, remove] {
            const bool any = !mSessionLogTable->selectedRanges().isEmpty();
            open->setEnabled(any);
            remove->setEnabled(any);
        };
        connect(mSessionLogTable, &QTableWidget::itemSelectionChanged, this, follow);
        buttons->addWidget(open);
        buttons->addWidget(remove);
        layout->addLayout(buttons);
        mSessionLogWindow->resize(520, 360);
        closeOnEscape(mSessionLogWindow);
        follow();
    }
    reloadSessionLogs();
    if (!mSessionLogs.isEmpty())
        mSessionLogTable->selectRow(0);
    mSessionLogWindow->show();
    mSessionLogWindow->raise();
    mSessionLogWindow->activateWindow();
}

void DisplayController::reloadSessionLogs()
{
    mSessionLogs.clear();
    const QString folder = StandardPath::standardize(key("SessionLogsNewFolderPath"));
    // The programs keep each kind of run in a folder of its own ("Backup", "Restore", "Archive
    // Cleanup", ...), the viewer's day records in "LOGXML": the list takes the folder's own files
    // and those one level down. A run's "_info", "_error" or ".summary" companion is part of its log.
    static const QRegularExpression stamp(QStringLiteral("^(\\d{2}-\\d{2}-\\d{4}-\\d{2}-\\d{2})(-\\d{2})?"));
    static const QRegularExpression day(QStringLiteral("^\\d{2}-\\d{2}-\\d{4}$"));
    const auto add = [&](const QDir &dir, const QString &kind) {
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        const auto companion = [&names](const QString &name) {
            for (const QLatin1String suffix :
                 {QLatin1String("_info"), QLatin1String("_error"), QLatin1String(".summary")}) {
                if (name.endsWith(suffix) && names.contains(name.chopped(suffix.size())))
                    return true;
            }
            return false;
        };
        for (const QString &name : names) {
            if (name.startsWith(QLatin1Char('.')) || companion(name))
                continue;
            const bool blank = name.contains(QLatin1Char(' '));
            SessionLog log;
            log.filePath = QStringLiteral("%1/%2").arg(dir.path(), name);
            log.description = name.section(QLatin1Char(' '), 0, 0);
            // A run's log in a kind's folder is named by its start alone: the folder says what ran.
            if (!kind.isEmpty() && (log.description.isEmpty() || !blank))
                log.description = kind;
            const QString when = blank ? name.section(QLatin1Char(' '), 1, 1) : name;
            const QRegularExpressionMatch match = stamp.match(when);
            if (match.hasMatch()) {
                log.startTime =
                    match.capturedLength(2) > 0
                        ? QDateTime::fromString(match.captured(0), QStringLiteral("MM-dd-yyyy-HH-mm-ss"))
                        : QDateTime::fromString(match.captured(1), QStringLiteral("MM-dd-yyyy-HH-mm"));
            } else if (day.match(when).hasMatch()) {
                log.startTime = QDateTime(QDate::fromString(when, QStringLiteral("MM-dd-yyyy")), QTime(0, 0));
            }
            mSessionLogs.append(log);
        }
    };
    const QDir top(folder);
    if (!folder.isEmpty() && top.exists()) {
        add(top, QString());
        for (const QString &kind : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            if (kind != QLatin1String("LOGXML") && !kind.startsWith(QLatin1Char('.')))
                add(QDir(top.filePath(kind)), kind);
        }
    }
    // Newest first; a name without a date goes last.
    std::stable_sort(mSessionLogs.begin(), mSessionLogs.end(), [](const SessionLog &a, const SessionLog &b) {
        if (a.startTime.isValid() != b.startTime.isValid())
            return a.startTime.isValid();
        return a.startTime > b.startTime;
    });
    if (!mSessionLogTable)
        return;
    mSessionLogTable->setRowCount(int(mSessionLogs.size()));
    for (int row = 0; row < mSessionLogs.size(); ++row) {
        const SessionLog &log = mSessionLogs.at(row);
        mSessionLogTable->setItem(row, 0, new QTableWidgetItem(log.description));
        mSessionLogTable->setItem(row, 1, new QTableWidgetItem(log.startTime.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"))));
    }
}

void DisplayController::openSelectedSessionLogs()
{
    if (!mSessionLogTable)
        return;
    QList<int> rows;
    for (const QTableWidgetSelectionRange &range : mSessionLogTable->selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows << row;
    std::sort(rows.begin(), rows.end());
    for (const int row : std::as_const(rows)) {
        if (row >= mSessionLogs.size())
            continue;
        const QString path = mSessionLogs.at(row).filePath;
        if (!openUrl(QUrl::fromLocalFile(path)))
            openLogViewerForFile(path);
    }
}

void DisplayController::deleteSelectedSessionLogs()
{
    if (!mSessionLogTable)
        return;
    QList<int> rows;
    for (const QTableWidgetSelectionRange &range : mSessionLogTable->selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows << row;
    std::sort(rows.begin(), rows.end());
    for (const int row : std::as_const(rows)) {
        if (row < mSessionLogs.size() && !QFile::remove(mSessionLogs.at(row).filePath))
            ZPLogger::logMonitorTrace(QStringLiteral("The session log is not deleted: %1").arg(mSessionLogs.at(row).filePath));
    }
    // The list shows what is left.
    reloadSessionLogs();
}

void DisplayController::openLogViewerForFile(const QString &path)
{
    if (!mLogViewerWindow) {
        mLogViewerWindow = new QWidget;
        mLogViewerWindow->setObjectName(QStringLiteral("logViewerWindow"));
        auto *layout = new QVBoxLayout(mLogViewerWindow);
        mLogViewer = new QPlainTextEdit(mLogViewerWindow);
        mLogViewer->setObjectName(QStringLiteral("logViewer"));
        mLogViewer->setReadOnly(true);
        layout->addWidget(mLogViewer);
        mLogViewerWindow->resize(640, 480);
    }
    mLogViewerWindow->setWindowTitle(QFileInfo(path).fileName());
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        mLogViewer->setPlainText(QString::fromUtf8(file.readAll()));
    mLogViewerWindow->show();
    mLogViewerWindow->raise();
}

// ---------------------------------------------------------------------------------------------
// The message window

void DisplayController::displayMessage(const QVariantMap &message)
{
    close();
    // The corner holds one pop-up: the latest.
    mStatusWindow->hide();
    mPromotionWindow->hide();
    auto *window = new DisplayWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    const auto value = [&](const char *name) { return message.value(QLatin1String(name)).toString(); };
    window->setTitle(value("Title"));
    window->setMessage(value("Message"));
    window->setSubField1Title(value("Subtitle1"));
    window->setSubField2Title(value("Subtitle2"));
    if (message.contains(QStringLiteral("Subtitle3")))
        window->setSubField3Title(value("Subtitle3"));
    window->setProgressValue(message.value(QStringLiteral("UsedQuota")).toInt());
    connect(window, &DisplayWindow::upgradeAccount, this, [this] {
        if (mHost.upgradeAccount)
            mHost.upgradeAccount(QString());
    });
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // 20 points in from the right edge and 40 down from the top, near the tray.
        window->move(Rules::popUpOrigin(screen->availableGeometry(), window->size(), trayGeometry(), QPoint(20, 40)));
    }
    mDisplayWindow = window;
    window->showMessage();
    mDisplayWindowTimer = new QTimer(this);
    mDisplayWindowTimer->setObjectName(QStringLiteral("displayWindowTimer"));
    mDisplayWindowTimer->setSingleShot(true);
    connect(mDisplayWindowTimer, &QTimer::timeout, this, &DisplayController::close);
    mDisplayWindowTimer->start(120 * 1000);
}

void DisplayController::closeAccountWindows()
{
    mStatusWaitsForNotes = false;
    mStatusWindow->hide();
    mPromotionWindow->hide();
}

void DisplayController::close()
{
    if (mDisplayWindowTimer) {
        mDisplayWindowTimer->stop();
        mDisplayWindowTimer->deleteLater();
        mDisplayWindowTimer = nullptr;
    }
    if (mDisplayWindow)
        mDisplayWindow->close();
    mDisplayWindow = nullptr;
}
