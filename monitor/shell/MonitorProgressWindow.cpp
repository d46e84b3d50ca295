#include "monitor/shell/MonitorProgressWindow.h"

#include "common/platform/StringFormat.h"
#include "monitor/theme/MonitorTheme.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QString elapsedZero()
{
    return StringFormat::format(QObject::tr("Elapsed Time: %@"), {QStringLiteral("00:00:00")});
}

template <typename T> T *named(QWidget *parent, QLayout *layout, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    layout->addWidget(widget);
    return widget;
}

} // namespace

MonitorProgressWindow::MonitorProgressWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("scScheduleprogresswindow"));
    auto *layout = new QVBoxLayout(this);
    scProceesStatus = named<QLabel>(this, layout, "scProceesStatus");
    scFilePath = named<QLabel>(this, layout, "scFilePath");
    scElapsedTime = named<QLabel>(this, layout, "scElapsedTime");
    scEstimatedTime = named<QLabel>(this, layout, "scEstimatedTime");
    scPercentageText = named<QLabel>(this, layout, "scPercentageText");
    scLevelIndicator = named<QProgressBar>(this, layout, "scLevelIndicator");
    scLevelIndicator->setRange(0, 100);
    // The percentage has its own line above the bar: the bar says it no second time.
    scLevelIndicator->setTextVisible(false);
    scSpeedText = named<QLabel>(this, layout, "scSpeedText");
    scBandwidthLabel = named<QLabel>(this, layout, "scBandwidthLabel");
    scBandwidthThrottlingSlider = named<QSlider>(this, layout, "scBandwidthThrottlingSlider");
    scBandwidthThrottingValue = named<QLabel>(this, layout, "scBandwidthThrottingValue");
    scAlertToolTipForAutoPause = named<QLabel>(this, layout, "scAlertToolTipForAutoPause");
    scBandwidthHelpButton = named<QPushButton>(this, layout, "scBandwidthHelpButton");
    scProgressStatusView_Dedup = named<QWidget>(this, layout, "scProgressStatusView_Dedup");
    auto *dedup = new QVBoxLayout(scProgressStatusView_Dedup);
    scRemaingFiles_Dedup = named<QLabel>(scProgressStatusView_Dedup, dedup, "scRemaingFiles_Dedup");
    scCompletedFiles_Dedup = named<QLabel>(scProgressStatusView_Dedup, dedup, "scCompletedFiles_Dedup");
    scEstimatedTime_Dedup = named<QLabel>(scProgressStatusView_Dedup, dedup, "scEstimatedTime_Dedup");
    scElapsedTime_Dedup = named<QLabel>(scProgressStatusView_Dedup, dedup, "scElapsedTime_Dedup");
    scElapsedTime_NetworkDrive = named<QLabel>(this, layout, "scElapsedTime_NetworkDrive");
    scPauseButton = named<QPushButton>(this, layout, "scPauseButton");
    scStopButton = named<QPushButton>(this, layout, "scStopButton");
    scStopButton->setText(tr("Stop"));
    scStopButton->setToolTip(tr("Stop operation"));
    setPauseLook(false);
    setDarkAppearance(false);
    connect(scPauseButton, &QPushButton::clicked, this,
            [this] { emit pauseResumeClicked(pauseButtonTag()); });
    connect(scStopButton, &QPushButton::clicked, this, &MonitorProgressWindow::stopClicked);
}

int MonitorProgressWindow::pauseButtonTag() const
{
    return scPauseButton->property("tag").toInt();
}

void MonitorProgressWindow::setPauseLook(bool paused)
{
    scPauseButton->setText(paused ? tr("Resume") : tr("Pause"));
    scPauseButton->setToolTip(paused ? tr("Resume backup operation") : tr("Pause backup operation"));
    scPauseButton->setProperty("tag", paused ? 0 : 1);
    QFont font(QStringLiteral("HelveticaNeue"));
    font.setPointSize(13);
    scPauseButton->setFont(font);
    scStopButton->setFont(font);
}

void MonitorProgressWindow::setDarkAppearance(bool dark)
{
    mDark = dark;
    // The theme's button colours of the look.
    const MonitorTheme::ButtonColours colours = MonitorTheme::buttonColours(dark);
    const QString style =
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 3px; "
                       "text-align: center; }"
                       "QPushButton:pressed { background: %4; }")
            .arg(colours.title.name(), colours.background.name(), colours.border.name(),
                 colours.pressed.name());
    scStopButton->setStyleSheet(style);
    scPauseButton->setStyleSheet(style);
}

void MonitorProgressWindow::reset(bool progressStarted, bool jobRunning)
{
    close();
    if (!progressStarted)
        scProceesStatus->setText(tr("Preparing file list..."));
    if (!jobRunning) {
        scSpeedText->clear();
        scEstimatedTime->clear();
        scFilePath->clear();
        scPercentageText->clear();
        scElapsedTime->setText(elapsedZero());
        scPauseButton->hide();
        scLevelIndicator->hide();
        scLevelIndicator->setValue(0);
    }
    scStopButton->show();
    for (QWidget *control :
         {static_cast<QWidget *>(scBandwidthThrottlingSlider),
          static_cast<QWidget *>(scBandwidthThrottingValue), static_cast<QWidget *>(scBandwidthHelpButton),
          static_cast<QWidget *>(scBandwidthLabel), static_cast<QWidget *>(scAlertToolTipForAutoPause)})
        control->hide();
    scEstimatedTime_Dedup->clear();
    scRemaingFiles_Dedup->clear();
    scCompletedFiles_Dedup->clear();
    scElapsedTime_Dedup->setText(elapsedZero());
    scElapsedTime_NetworkDrive->setText(elapsedZero());
    scElapsedTime_NetworkDrive->hide();
    scElapsedTime_Dedup->hide();
}

void MonitorProgressWindow::showDedupPanel(bool dedup)
{
    scEstimatedTime->setHidden(dedup);
    scElapsedTime->setHidden(dedup);
    scProgressStatusView_Dedup->setVisible(dedup);
}

void MonitorProgressWindow::bringToFront()
{
    update();
    show();
    raise();
    activateWindow();
}
