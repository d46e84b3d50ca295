#include "app/settings/DataTransferRateController.h"

#include "app/settings/BandWidthTestView.h"

#include "common/account/User.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/views/AlertPaneWindowController.h"
#include "common/vorn/VornOperation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QString withPrefix(const QStringList &list, const QString &prefix)
{
    for (const QString &argument : list)
        if (argument.startsWith(prefix))
            return argument;
    return QString();
}

} // namespace

DataTransferRateController::Run::Run(DataTransferRateController &window) : mWindow(window)
{
    setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    setProxyObjectWithSettingsFile(ZPLocalizedString(QStringLiteral("ProxySetting")));
}

bool DataTransferRateController::Run::start(BandwidthSpeedTest::Direction direction, QString *error)
{
    setRunningState(true);
    // The builder's list of the upload test carries the secrets as files.
    QStringList list = buildEngineArguments(13, {});
    if (direction == BandwidthSpeedTest::Direction::Download) {
        const User *user = User::sharedUser();
        BandwidthSpeedTest::Account account;
        account.userName = user->UserName();
        account.storageServer = user->VornServerIP();
        account.portArgument = user->Port();
        account.encodedPassword = withPrefix(list, QStringLiteral("--password-file=")).mid(16);
        account.encodedPrivateKey = withPrefix(list, QStringLiteral("--pvt-key=")).mid(10);
        const QString proxy = withPrefix(list, QStringLiteral("--proxy"));
        list = BandwidthSpeedTest::arguments(direction, account);
        if (!proxy.isEmpty())
            list.insert(list.size() - 1, proxy);
    }
    mArguments = list;
    return runEngineArguments(list, 0, QString(), false, error);
}

void DataTransferRateController::Run::stop()
{
    stopEngineRun();
    setRunningState(false);
}

void DataTransferRateController::Run::engineRunFinished(const QString &outText, const QString &errorText)
{
    setRunningState(false);
    mWindow.vornTaskFinished(outText, errorText);
}

DataTransferRateController::DataTransferRateController(QVAlertPresenter &alerts, QWidget *parent)
    : QDialog(parent), mAlerts(alerts), mRun(std::make_unique<Run>(*this))
{
    setObjectName(QStringLiteral("mTransferRateProgressWindow"));
    setStyleSheet(QStringLiteral("QDialog { background: rgb(247, 252, 252); }"));
    auto *layout = new QVBoxLayout(this);
    mProcessingView = new BandWidthTestView(this);
    auto *processing = new QHBoxLayout(mProcessingView);
    mSpinner = new QProgressBar(mProcessingView);
    mSpinner->setRange(0, 0);
    mSpinner->setMaximumWidth(60);
    mProcessingMessage = new QLabel(mProcessingView);
    processing->addWidget(mSpinner);
    processing->addWidget(mProcessingMessage, 1);
    layout->addWidget(mProcessingView);
    mResultView = new BandWidthTestView(this);
    auto *result = new QVBoxLayout(mResultView);
    mHeading = new QLabel(mResultView);
    mSpeed = new QLabel(mResultView);
    QFont big = mSpeed->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    mSpeed->setFont(big);
    mTime = new QLabel(mResultView);
    mTime->setStyleSheet(QStringLiteral("color: blue;"));
    result->addWidget(mHeading);
    result->addWidget(mSpeed);
    result->addWidget(mTime);
    layout->addWidget(mResultView);
    mResultView->hide();
    auto *buttons = new QHBoxLayout;
    mUpTest = new QPushButton(localized("Upload Speed"), this);
    mDownTest = new QPushButton(localized("Download Speed"), this);
    mUpTest->setCheckable(true);
    mDownTest->setCheckable(true);
    auto *close = new QPushButton(localized("Close"), this);
    buttons->addWidget(mUpTest);
    buttons->addWidget(mDownTest);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(mUpTest, &QPushButton::clicked, this, [this] { getUploadTransferRate(); });
    connect(mDownTest, &QPushButton::clicked, this, [this] { getDownloadTransferRate(); });
    connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });
}

DataTransferRateController::~DataTransferRateController()
{
    mRun->stop();
}




void DataTransferRateController::start(BandwidthSpeedTest::Direction direction)
{
    const bool upload = direction == BandwidthSpeedTest::Direction::Upload;
    if (mRun->running())
        mRun->stop();
    // A close that stopped an earlier run has been dealt with: this run's failure is reported.
    mIsClosed = false;
    mDownTest->setChecked(upload);
    mUpTest->setChecked(!upload);
    mDownTest->setEnabled(false);
    mUpTest->setEnabled(false);
    launchWindow(upload ? QString() : QStringLiteral(" "),
                 upload ? localized("Upload bandwidth test is in progress...")
                        : localized("Download bandwidth test is in progress..."));
    QString error;
    if (!mRun->start(direction, &error))
        vornTaskFinished(QString(), QStringLiteral("qvorn error: ") + error);
}

void DataTransferRateController::launchWindow(const QString &title, const QString &message)
{
    mResultView->hide();
    mSpeed->clear();
    mTime->clear();
    setWindowTitle(title);
    mProcessingMessage->setText(message);
    mProcessingView->show();
    show();
    raise();
}

void DataTransferRateController::fail(const QString &message)
{
    AlertPaneWindowController(mAlerts, ZPLocalizedString(QStringLiteral("OK")))
        .displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    mIsClosed = false;
    closeWindow();
}

void DataTransferRateController::vornTaskFinished(const QString &output, const QString &errorText)
{
    const bool download = windowTitle() == QLatin1String(" ");
    const auto direction = download ? BandwidthSpeedTest::Direction::Download : BandwidthSpeedTest::Direction::Upload;
    if (!errorText.isEmpty()) {
        if (mIsClosed) {
            mIsClosed = false;
            closeWindow();
        } else {
            fail(BandwidthSpeedTest::errorMessage(errorText, ZPLocalizedString(QStringLiteral("WebSiteURL"))));
        }
        emit finished();
        return;
    }
    if (output.isEmpty()) {
        fail(localized("Unable to retrieve the information. Try later."));
        emit finished();
        return;
    }
    const QString rate = BandwidthSpeedTest::lastRate(output);
    if (!rate.isEmpty())
        upDateResult(BandwidthSpeedTest::speedText(rate), BandwidthSpeedTest::timeText(rate, direction),
                     download ? localized("Your current download speed is:") : localized("Your current upload speed is:"),
                     download ? localized("Download Speed") : localized("Upload Speed"));
    emit finished();
}

void DataTransferRateController::upDateResult(const QString &speed, const QString &time, const QString &heading,
                                            const QString &title)
{
    if (speed.isEmpty())
        return;
    setWindowTitle(title);
    mProcessingView->hide();
    mSpeed->setText(speed);
    mTime->setText(time);
    mHeading->setText(heading);
    mResultView->show();
    mUpTest->setEnabled(true);
    mDownTest->setEnabled(true);
}

void DataTransferRateController::closeWindow()
{
    if (mRun->running()) {
        mIsClosed = true;
        mRun->stop();
    }
    mUpTest->setEnabled(true);
    mDownTest->setEnabled(true);
    mClosing = true;
    hide();
    mClosing = false;
}

void DataTransferRateController::closeEvent(QCloseEvent *event)
{
    if (!mClosing)
        closeWindow();
    QDialog::closeEvent(event);
}
