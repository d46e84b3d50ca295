#include "monitor/theme/MonitorWidgets.h"

#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/windows/DisplayWindow.h"

#include <QFile>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

void closeOnEscape(QWidget *window)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setObjectName(QStringLiteral("closeOnEscape"));
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

LogTabView::LogTabView(QWidget *parent) : QTabWidget(parent)
{
    setDark(false);
}

void LogTabView::setDark(bool dark)
{
    mPane = dark ? QColor(50, 50, 50) : QColor(Qt::white);
    setStyleSheet(QStringLiteral("QTabWidget::pane { background: %1; }").arg(mPane.name()));
}

EtchedTextCell::EtchedTextCell(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    mShadow = QColor(255, 255, 255, int(0.3 * 255));
}

void EtchedTextCell::setShadowColor(const QColor &colour)
{
    mShadow = colour;
    update();
}

void EtchedTextCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(mShadow);
    painter.drawText(area.translated(0, 1), int(alignment()), text());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, int(alignment()), text());
}

TrayHelp::TrayHelp(std::function<QPoint()> anchor, QObject *parent) : QObject(parent), mAnchor(std::move(anchor))
{
}

TrayHelp::~TrayHelp()
{
    delete mWindow;
}

bool TrayHelp::showTrayHelp(int closeAfterMs)
{
    const QString marker = StandardPath::standardize(ZPLocalizedString(QStringLiteral("InstallForTrayInfoPath")));
    if (marker.isEmpty() || !QFile::exists(marker) || mWindow)
        return false;
    auto *window = new BorderlessWindow;
    window->setFixedSize(307, 99);
    auto *picture = new ArrowView(window);
    picture->setGeometry(window->rect());
    // A click orders the bubble out; the help then lets it go.
    connect(window, &BorderlessWindow::orderedOut, this, &TrayHelp::closeTrayHelp);
    const QPoint anchor = mAnchor ? mAnchor() : QPoint();
    // Above the status item, or below it when the panel is at the top of the screen.
    const int above = anchor.y() - 105;
    window->move(anchor.x() - window->width() / 2, above >= 0 ? above : anchor.y() + 24);
    window->setWindowOpacity(1.0);
    window->show();
    window->raise();
    mWindow = window;
    QTimer::singleShot(closeAfterMs, this, &TrayHelp::closeTrayHelp);
    // Once per installation.
    QFile::remove(marker);
    return true;
}

void TrayHelp::closeTrayHelp()
{
    if (!mWindow)
        return;
    mWindow->hide();
    mWindow->deleteLater();
    mWindow = nullptr;
}
