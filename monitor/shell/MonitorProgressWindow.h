#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

// The small window that follows a scheduled job. Its fields are filled by the progress handler;
// the window itself only knows how to clear them and which of its two button looks to wear.
// Every control carries its own object name so tests and the progress handler can find it.
class MonitorProgressWindow : public QWidget {
    Q_OBJECT

public:
    explicit MonitorProgressWindow(QWidget *parent = nullptr);

    // Tag of the pause/resume button: 1 in the pause look, 0 in the resume look.
    int pauseButtonTag() const;
    void setPauseLook(bool paused);
    // The two buttons' colours for the light or dark appearance (background, pressed, border, title).
    void setDarkAppearance(bool dark);
    bool isDarkAppearance() const { return mDark; }
    // Closes the window and clears it; `progressStarted` keeps the status line, `jobRunning`
    // keeps the speed, file, percentage, bar and pause button of a job still under way.
    void reset(bool progressStarted, bool jobRunning);
    // A deduplicating account shows its own panel in place of the two time fields.
    void showDedupPanel(bool dedup);
    void bringToFront();

    QLabel *scProceesStatus = nullptr;
    QLabel *scFilePath = nullptr;
    QLabel *scElapsedTime = nullptr;
    QLabel *scEstimatedTime = nullptr;
    QLabel *scPercentageText = nullptr;
    QProgressBar *scLevelIndicator = nullptr;
    QLabel *scSpeedText = nullptr;
    QPushButton *scPauseButton = nullptr;
    QPushButton *scStopButton = nullptr;
    QSlider *scBandwidthThrottlingSlider = nullptr;
    QLabel *scBandwidthThrottingValue = nullptr;
    // The note beside the bandwidth controls that the throttle follows the computer's use.
    QLabel *scAlertToolTipForAutoPause = nullptr;
    QPushButton *scBandwidthHelpButton = nullptr;
    QLabel *scBandwidthLabel = nullptr;
    QWidget *scProgressStatusView_Dedup = nullptr;
    QLabel *scRemaingFiles_Dedup = nullptr;
    QLabel *scCompletedFiles_Dedup = nullptr;
    QLabel *scEstimatedTime_Dedup = nullptr;
    QLabel *scElapsedTime_Dedup = nullptr;
    QLabel *scElapsedTime_NetworkDrive = nullptr;

signals:
    void pauseResumeClicked(int tag);
    void stopClicked();

private:
    bool mDark = false;
};
