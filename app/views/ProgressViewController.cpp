#include "app/views/ProgressViewController.h"

#include "common/utility/ZPUtilityBase.h"
#include "app/views/CustomSlider.h"
#include "app/views/ProgressIndicatorCell.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/RetryProgressLine.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

ProgressViewController::ProgressViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressView"));
    auto *layout = new QVBoxLayout(this);
    mMessage = new QLabel(this);
    mBar = new ProgressIndicatorCell(this);
    mBusy = new QProgressBar(this);
    mBusy->setRange(0, 0);
    mBusy->hide();
    mFilePath = new QLabel(this);
    mFilePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the window: the label takes the width it is given, and the path
    // is shortened in its middle to fit (the whole path is its tooltip).
    mFilePath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mFilePath->setMinimumWidth(0);
    mFilePath->installEventFilter(this);
    layout->addWidget(mMessage);
    layout->addWidget(mBar);
    layout->addWidget(mBusy);
    layout->addWidget(mFilePath);

    mStatusBox = new QWidget(this);
    mStatusBox->setObjectName(QStringLiteral("progressStatus"));
    auto *grid = new QGridLayout(mStatusBox);
    grid->setContentsMargins(0, 0, 0, 0);
    mStatus = new QLabel(mStatusBox);
    mElapsedTime = new QLabel(mStatusBox);
    mCompletedFiles = new QLabel(mStatusBox);
    mRemaingFiles = new QLabel(mStatusBox);
    mEstimatedTime = new QLabel(mStatusBox);
    mSpeed = new QLabel(mStatusBox);
    const QList<QPair<QString, QLabel *>> rows = {{tr("Status:"), mStatus},
                                                  {tr("Elapsed time:"), mElapsedTime},
                                                  {tr("Completed files:"), mCompletedFiles},
                                                  {tr("Remaining files:"), mRemaingFiles},
                                                  {tr("Estimated time:"), mEstimatedTime},
                                                  {tr("Speed:"), mSpeed}};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(new QLabel(rows[i].first, mStatusBox), i, 0);
        grid->addWidget(rows[i].second, i, 1);
    }
    layout->addWidget(mStatusBox);

    auto *throttleRow = new QHBoxLayout;
    mThrottle = new CustomSlider(Qt::Horizontal, this);
    mThrottle->setRange(1, 100);
    mThrottleText = new QLabel(this);
    throttleRow->addWidget(mThrottle);
    throttleRow->addWidget(mThrottleText);
    layout->addLayout(throttleRow);
    // A drag tells the owner once, where it ends, not at every step on the way.
    connect(mThrottle, &QSlider::valueChanged, this, [this](int value) {
        mThrottleText->setText(QStringLiteral("%1 %").arg(value));
        if (!mThrottle->isSliderDown())
            emit bandwidthChanged(value);
    });
    connect(mThrottle, &QSlider::sliderReleased, this, [this] { emit bandwidthChanged(mThrottle->value()); });
    displayBandWidthThrottle(false);

    auto *buttons = new QHBoxLayout;
    mPause = new QPushButton(tr("Pause"), this);
    mStop = new QPushButton(tr("Stop"), this);
    mHide = new QPushButton(tr("Hide"), this);
    buttons->addStretch();
    buttons->addWidget(mPause);
    buttons->addWidget(mStop);
    buttons->addWidget(mHide);
    layout->addLayout(buttons);
    connect(mPause, &QPushButton::clicked, this, &ProgressViewController::pauseClicked);
    connect(mStop, &QPushButton::clicked, this, [this] {
        // One stop at a time: the button comes back only if this one does not go through.
        mStopped = true;
        mStop->setEnabled(false);
        if (mDelegate)
            mDelegate->stopProcess(this);
    });
    connect(mHide, &QPushButton::clicked, this, &ProgressViewController::toggle);
    onOperationStart();
}

void ProgressViewController::onOperationStart()
{
    for (QLabel *label :
         {mStatus, mFilePath, mElapsedTime, mCompletedFiles, mRemaingFiles, mEstimatedTime, mSpeed})
        label->clear();
    mFilePathText.clear();
    mFilePath->setToolTip(QString());
    mBar->setValue(0);
    mMessage->setText(tr("Preparing file list..."));
    mPausedLook = false;
    mStopped = false;
    mStop->setEnabled(true);
    mRateStart.reset();
    mPause->setText(tr("Pause"));
    setHiddenStopButton(true);
    setHiddenPauseButton(true);
}

void ProgressViewController::startIndeterminateProgressIndicator()
{
    mBar->hide();
    mBusy->show();
}

void ProgressViewController::stopIndeterminateProgressIndicator()
{
    // The lists completed during a pause: the resume finds the bar, not the busy look.
    mBusyBeforePause = false;
    mBusy->hide();
    mBar->show();
}

void ProgressViewController::setMessage(const QString &text)
{
    mMessageBeforePause = text;
    mMessage->setText(text);
}
void ProgressViewController::setProgressStatus(const QString &text)
{
    mStatus->setText(text);
}
void ProgressViewController::setFilePath(const QString &text)
{
    mFilePathText = text;
    mFilePath->setToolTip(text);
    fitFilePath();
}

void ProgressViewController::fitFilePath()
{
    const int width = mFilePath->contentsRect().width();
    mFilePath->setText(width > 0 ? mFilePath->fontMetrics().elidedText(mFilePathText, Qt::ElideMiddle, width)
                                 : mFilePathText);
}

bool ProgressViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mFilePath && event->type() == QEvent::Resize)
        fitFilePath();
    return QWidget::eventFilter(watched, event);
}
void ProgressViewController::setElapsedTime(const QString &text)
{
    mElapsedTime->setText(text);
}
void ProgressViewController::setCompletedFiles(const QString &text)
{
    mCompletedFiles->setText(text);
}
void ProgressViewController::setRemaingFiles(const QString &text)
{
    mRemaingFiles->setText(text);
}
void ProgressViewController::setEstimatedTime(const QString &text)
{
    mEstimatedTime->setText(text);
}
void ProgressViewController::setSpeedtext(const QString &text)
{
    mSpeed->setText(text);
}

void ProgressViewController::setPercentage(int percent)
{
    mBar->setValue(std::clamp(percent, 0, 100));
}

void ProgressViewController::ongoingpause(bool paused)
{
    mPause->setText(paused ? tr("Resume") : tr("Pause"));
    // A paused run is not busy: the busy bar and "Preparing file list..." give way to the bar
    // standing still (the status line says it is paused); resumed, they come back as they were.
    if (paused && !mPausedLook) {
        mPausedLook = true;
        mBusyBeforePause = !mBusy->isHidden();
        mMessageBeforePause = mMessage->text();
        if (mBusyBeforePause) {
            mBusy->hide();
            mBar->show();
        }
        if (mMessageBeforePause == tr("Preparing file list..."))
            mMessage->clear();
    } else if (!paused && mPausedLook) {
        mPausedLook = false;
        if (mBusyBeforePause)
            startIndeterminateProgressIndicator();
        if (mMessage->text().isEmpty())
            mMessage->setText(mMessageBeforePause);
    }
}

void ProgressViewController::stopUndone()
{
    mStopped = false;
    mStop->setEnabled(true);
}

void ProgressViewController::setHiddenStopButton(bool hidden)
{
    mStop->setHidden(hidden);
}
void ProgressViewController::setHiddenPauseButton(bool hidden)
{
    mPause->setHidden(hidden);
}

void ProgressViewController::displayBandWidthThrottle(bool shown)
{
    mThrottle->setVisible(shown);
    mThrottleText->setVisible(shown);
}

void ProgressViewController::setBandwidthTrottle(int value)
{
    const QSignalBlocker quiet(mThrottle);
    mThrottle->setValue(value);
    mThrottleText->setText(QStringLiteral("%1 %").arg(mThrottle->value()));
}

void ProgressViewController::progressStatuViewHideShow()
{
    mStatusBox->setHidden(!mBusy->isHidden());
}

void ProgressViewController::pauseClicked()
{
    if (!mDelegate)
        return;
    if (mPause->text().contains(QLatin1String("Pause"))) {
        mPause->setText(tr("Resume"));
        mDelegate->pauseProcess(this);
    } else {
        mPause->setText(tr("Pause"));
        mDelegate->resumeProcess(this);
    }
}

void ProgressViewController::toggle()
{
    if (mDelegate)
        mDelegate->toggleProgressView(this, true);
}

namespace {

// Bytes done and seconds elapsed of one report; nothing when either is missing or malformed.
std::optional<std::pair<double, qint64>> bytesAndSeconds(const QVariantMap &progressData)
{
    bool ok = false;
    const double bytes = progressData.value(QStringLiteral("RemoteCumulativeSize")).toString().toDouble(&ok);
    const QStringList parts = progressData.value(QStringLiteral("elapsedtime")).toString().split(QLatin1Char(':'));
    if (!ok || bytes < 0 || parts.size() != 3)
        return std::nullopt;
    qint64 seconds = 0;
    for (const QString &part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || value < 0)
            return std::nullopt;
        seconds = seconds * 60 + value;
    }
    return std::pair{bytes, seconds};
}

} // namespace

QString ProgressViewController::measuredRate(const QVariantMap &progressData)
{
    const auto now = bytesAndSeconds(progressData);
    if (!now)
        return {};
    if (!mRateStart) {
        mRateStart = now;
        return {};
    }
    const qint64 seconds = now->second - mRateStart->second;
    const double bytes = now->first - mRateStart->first;
    if (seconds < kRateSeconds || bytes <= 0)
        return {};
    return ZPUtilityBase::formatedFileSizeAsString(quint64(bytes / double(seconds))) + QStringLiteral("/s");
}

void ProgressViewController::showRateAndEstimate(const QVariantMap &progressData)
{
    // "transferSpeed" holds the bytes done ("1.5 MB out of 20 MB"), not a rate.
    const QString rate = measuredRate(progressData);
    if (rate.isEmpty())
        return;
    setSpeedtext(rate);
    if (progressData.contains(QStringLiteral("estimatedTime")))
        setEstimatedTime(progressData.value(QStringLiteral("estimatedTime")).toString());
}

void ProgressViewController::showRetry(const QVariantMap &operationData)
{
    setFilePath(RetryProgressLine::text(ZPLocalizedString(QStringLiteral("Retrying...")), operationData));
    const QVariantMap progressData = operationData.value(QStringLiteral("progressData")).toMap();
    if (progressData.contains(QStringLiteral("elapsedtime")))
        setElapsedTime(progressData.value(QStringLiteral("elapsedtime")).toString());
    showRateAndEstimate(progressData);
}

int ProgressViewController::filesPercentage(const QVariantMap &progressData)
{
    bool doneOk = false, leftOk = false;
    const qint64 done = progressData.value(QStringLiteral("dedupCompletedFiles")).toLongLong(&doneOk);
    const qint64 left = progressData.value(QStringLiteral("dedupRemainingFiles")).toLongLong(&leftOk);
    if (!doneOk || !leftOk || done < 0 || left < 0 || done + left == 0)
        return -1;
    return int(100 * done / (done + left));
}

void ProgressViewController::showProgressData(const QVariantMap &progressData)
{
    if (progressData.contains(QStringLiteral("dedupCompletedFiles")))
        setCompletedFiles(progressData.value(QStringLiteral("dedupCompletedFiles")).toString());
    if (progressData.contains(QStringLiteral("dedupRemainingFiles")))
        setRemaingFiles(progressData.value(QStringLiteral("dedupRemainingFiles")).toString());
    showRateAndEstimate(progressData);
    const int percent = std::max(progressData.value(QStringLiteral("percentage")).toString().toInt(),
                                 filesPercentage(progressData));
    if (percent > 0) {
        setPercentage(percent);
        setMessage(QString());
    }
}
