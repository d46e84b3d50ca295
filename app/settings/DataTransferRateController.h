#pragma once

#include "app/settings/BandwidthSpeedTest.h"
#include "common/vorn/VornOperation.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QVAlertPresenter;
class QWidget;

// The speed test's window: it runs the transfer engine's upload or download rate test in the
// background (one run at a time; a new test stops the running one) and shows the speed and the time
// one gigabyte would take, or an alert for a failed run. Closing the window during a run stops it.
class DataTransferRateController : public QDialog {
    Q_OBJECT

public:
    DataTransferRateController(QVAlertPresenter &alerts, QWidget *parent = nullptr);
    ~DataTransferRateController() override;

    void getUploadTransferRate() { start(BandwidthSpeedTest::Direction::Upload); }
    void getDownloadTransferRate() { start(BandwidthSpeedTest::Direction::Download); }
    // The engine has ended: its output and error text.
    void vornTaskFinished(const QString &output, const QString &errorText);
    void closeWindow();

    bool isClosed() const { return mIsClosed; }
    QLabel *resultText() const { return mSpeed; }
    QLabel *ratePerHour() const { return mTime; }
    QLabel *heading() const { return mHeading; }
    QLabel *processingMessage() const { return mProcessingMessage; }
    QWidget *resultView() const { return mResultView; }
    QWidget *processingView() const { return mProcessingView; }
    QPushButton *uploadButton() const { return mUpTest; }
    QPushButton *downloadButton() const { return mDownTest; }

signals:
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class DataTransferRateControllerTestAccess;
    // One engine run of the test (the configured "ExecuterPathVorn"); its secrets are files the run
    // removes when it ends or is stopped.
    class Run : public VornOperation {
    public:
        explicit Run(DataTransferRateController &window);
        bool start(BandwidthSpeedTest::Direction direction, QString *error);
        void stop();
        bool running() const { return isRunning(); }

    private:
        friend class DataTransferRateControllerTestAccess;
        void engineRunFinished(const QString &outText, const QString &errorText) override;

        DataTransferRateController &mWindow;
        QStringList mArguments;
    };
    void start(BandwidthSpeedTest::Direction direction);
    void launchWindow(const QString &title, const QString &message);
    void upDateResult(const QString &speed, const QString &time, const QString &heading, const QString &title);
    void fail(const QString &message);

    QVAlertPresenter &mAlerts;
    std::unique_ptr<Run> mRun;
    QWidget *mProcessingView, *mResultView;
    QLabel *mProcessingMessage, *mHeading, *mSpeed, *mTime;
    QProgressBar *mSpinner;
    QPushButton *mUpTest, *mDownTest;
    bool mIsClosed = false;
    bool mClosing = false;
};
