#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <utility>

class ProgressViewController;

// What the progress panel asks of the view that owns it.
class ProgressViewDelegateProtocol {
public:
    virtual ~ProgressViewDelegateProtocol() = default;
    virtual void pauseProcess(ProgressViewController *panel) = 0;
    virtual void resumeProcess(ProgressViewController *panel) = 0;
    virtual void stopProcess(ProgressViewController *panel) = 0;
    virtual void toggleProgressView(ProgressViewController *panel, bool hidden) = 0;
};

// The progress panel the backup and restore views share: a bar, the counts and times of the
// running operation, and pause, stop and hide buttons.
class ProgressViewController : public QWidget {
    Q_OBJECT

public:
    explicit ProgressViewController(QWidget *parent = nullptr);

    void setDelegate(ProgressViewDelegateProtocol *delegate) { mDelegate = delegate; }
    QWidget *view() { return this; }

    // Back to a fresh start: empty texts, a zero bar, "Preparing file list...", no buttons.
    void onOperationStart();
    void startIndeterminateProgressIndicator();
    void stopIndeterminateProgressIndicator();
    void setMessage(const QString &text);
    void setProgressStatus(const QString &text);
    void setFilePath(const QString &text);
    void setElapsedTime(const QString &text);
    // Integer percent; shown within 0-100.
    void setPercentage(int percent);
    void setCompletedFiles(const QString &text);
    void setRemaingFiles(const QString &text);
    void setEstimatedTime(const QString &text);
    void setSpeedtext(const QString &text);
    // The pause button's look: paused shows "Resume".
    void ongoingpause(bool paused);
    void setHiddenStopButton(bool hidden);
    void setHiddenPauseButton(bool hidden);
    void displayBandWidthThrottle(bool shown);
    void setBandwidthTrottle(int value);
    // The status rows (elapsed and estimated time, files done and left, speed) show unless the
    // panel is still preparing its file list, whose busy look has nothing to count yet; the
    // views' account set-ups ask it.
    void progressStatuViewHideShow();
    bool isStopped() const { return mStopped; }
    // The stop went nowhere (unsent, or refused by the engine): the run goes on as shown, and the
    // Stop button, greyed while the stop was on its way, can be pressed again.
    void stopUndone();
    void themeChanged() {}

    // The transfer rate ("1.20 MB/s") from the engine's progress data ("RemoteCumulativeSize" and
    // the elapsed "HH:MM:SS"), measured from the run's first report with both: the time before it
    // (listing, connecting) moved no file. Empty until a report lies kRateSeconds or more after
    // that one with bytes moved between them. The run's start (`onOperationStart`) begins anew.
    QString measuredRate(const QVariantMap &progressData);
    // The share of files done (0-100), -1 without file counts.
    static int filesPercentage(const QVariantMap &progressData);
    // The progress data's counts, rate and percentage on the panel: the larger of the byte and the
    // file percentages, and the heading cleared once a percentage shows. The engine's estimate
    // shows with the rate only: before it, it is the start-up time stretched over the whole set.
    void showProgressData(const QVariantMap &progressData);
    // The rate and the estimate lines from one report (as `showProgressData` shows them).
    void showRateAndEstimate(const QVariantMap &progressData);
    // A retry frame's "operationData": the file line says that the run retries and how often, and
    // the elapsed time, rate and estimate go on from its progress data while nothing moves.
    void showRetry(const QVariantMap &operationData);

    static constexpr int kRateSeconds = 2;

    QProgressBar *progressBar() const { return mBar; }
    QLabel *speedLabel() const { return mSpeed; }
    QLabel *estimatedTimeLabel() const { return mEstimatedTime; }
    QLabel *completedFilesLabel() const { return mCompletedFiles; }
    QLabel *remainingFilesLabel() const { return mRemaingFiles; }
    QLabel *statusLabel() const { return mStatus; }
    QLabel *messageLabel() const { return mMessage; }
    QLabel *filePathLabel() const { return mFilePath; }
    QPushButton *pauseButton() const { return mPause; }
    QPushButton *stopButton() const { return mStop; }
    QSlider *throttleSlider() const { return mThrottle; }

signals:
    void bandwidthChanged(int percent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ProgressViewControllerTestAccess;
    // The file line's text shortened to the label's width.
    void fitFilePath();
    void pauseClicked();
    void toggle();

    ProgressViewDelegateProtocol *mDelegate = nullptr;
    QProgressBar *mBar;
    QProgressBar *mBusy;
    QLabel *mMessage, *mStatus, *mFilePath, *mElapsedTime, *mCompletedFiles, *mRemaingFiles, *mEstimatedTime,
        *mSpeed, *mThrottleText;
    QWidget *mStatusBox;
    QSlider *mThrottle;
    QPushButton *mPause, *mStop, *mHide;
    bool mStopped = false;
    // The paused look and what it covers until the run resumes.
    bool mPausedLook = false;
    bool mBusyBeforePause = false;
    QString mMessageBeforePause;
    QString mFilePathText;
    // The first report the rate is measured from: bytes done and seconds elapsed.
    std::optional<std::pair<double, qint64>> mRateStart;
};
