#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVariantMap>
#include <QWidget>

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
    void progressStatuViewHideShow(bool hidden);
    bool isStopped() const { return mStopped; }
    void themeChanged() {}

    // From the engine's progress data: the average rate of the run so far ("1.20 MB/s", from the
    // bytes done and the elapsed "HH:MM:SS"), empty while it cannot be known; and the share of
    // files done (0-100), -1 without file counts.
    static QString averageRate(const QVariantMap &progressData);
    static int filesPercentage(const QVariantMap &progressData);
    // The progress data's counts, rate and percentage on the panel: the larger of the byte and the
    // file percentages, and the heading cleared once a percentage shows.
    void showProgressData(const QVariantMap &progressData);

    QProgressBar *progressBar() const { return mBar; }
    QLabel *speedLabel() const { return mSpeed; }
    QLabel *completedFilesLabel() const { return mCompletedFiles; }
    QLabel *remainingFilesLabel() const { return mRemaingFiles; }
    QLabel *statusLabel() const { return mStatus; }
    QLabel *messageLabel() const { return mMessage; }
    QLabel *filePathLabel() const { return mFilePath; }
    QPushButton *pauseButton() const { return mPause; }
    QPushButton *stopButton() const { return mStop; }

signals:
    void bandwidthChanged(int percent);

private:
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
};
