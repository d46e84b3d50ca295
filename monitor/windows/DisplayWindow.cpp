#include "monitor/windows/DisplayWindow.h"

#include "common/platform/ZPLocalizedString.h"
#include "monitor/views/PercentBarView.h"
#include "monitor/views/RoundedCornersView.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *field(QWidget *parent, const QRect &frame)
{
    auto *label = new QLabel(parent);
    label->setGeometry(frame);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::darkGray);
    label->setPalette(palette);
    return label;
}

} // namespace

DisplayWindow::DisplayWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("displayWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(428, 264);
    setWindowOpacity(0.5);
    auto *content = new RoundedCornersView(this);
    content->setGeometry(rect());
    const int inner = width() - 34;
    auto *icon = field(content, QRect(303, 8, 106, 40));
    icon->setObjectName(QStringLiteral("appIcon"));
    mSub1 = field(content, QRect(17, 52, 375, 14));
    mMessage = field(content, QRect(17, 73, inner, 64));
    mMessage->setObjectName(QStringLiteral("messageField"));
    mSub2 = field(content, QRect(17, 130, 375, 14));
    mProgress = new ProgressView(content);
    mProgress->setGeometry(303, 132, 115, 12);
    auto *line = new QWidget(content);
    line->setGeometry(21, 155, 393, 1);
    line->setAutoFillBackground(true);
    QPalette grey = line->palette();
    grey.setColor(QPalette::Window, Qt::gray);
    line->setPalette(grey);
    mNextJob = field(content, QRect(17, 165, 375, 18));
    mNextJob->setText(tr("Next scheduled job details:"));
    mTitle = field(content, QRect(17, 188, inner, 36));
    mSub3 = field(content, QRect(17, 212, 475, 14));
    mClose = new QPushButton(QStringLiteral("x"), content);
    mClose->setObjectName(QStringLiteral("closeButton"));
    mClose->setFlat(true);
    mClose->setGeometry(6, 6, 17, 17);
    connect(mClose, &QPushButton::clicked, this, &QWidget::close);
    mUpgrade = new QPushButton(tr("Upgrade"), content);
    mUpgrade->setObjectName(QStringLiteral("upgradeButton"));
    mUpgrade->setGeometry(width() / 2 - 37, 106, 74, 20);
    mUpgrade->hide();
    connect(mUpgrade, &QPushButton::clicked, this, &DisplayWindow::upgradeAccount);
}

void DisplayWindow::setTitle(const QString &text) { mTitle->setText(text); }
void DisplayWindow::setMessage(const QString &text) { mMessage->setText(text); }
void DisplayWindow::setSubField1Title(const QString &text) { mSub1->setText(text); }
void DisplayWindow::setSubField2Title(const QString &text) { mSub2->setText(text); }
void DisplayWindow::setSubField3Title(const QString &text) { mSub3->setText(text); }
void DisplayWindow::setProgressValue(int value) { mProgress->setProgressValue(value); }

void DisplayWindow::showMessage()
{
    const bool exceeded = mMessage->text().startsWith(QLatin1String("You have exceeded"));
    mMessage->setAlignment(exceeded ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    mUpgrade->setVisible(exceeded);
    setWindowOpacity(1.0);
    // The desktop's bell: the named alert sounds of other systems have no common form here.
    QApplication::beep();
    show();
    raise();
}

void DisplayWindow::mousePressEvent(QMouseEvent *event)
{
    // A click anywhere but on a button closes it, as its close control does.
    close();
    event->accept();
}

void DisplayWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return QWidget::keyPressEvent(event);
    close();
    event->accept();
}

BorderlessWindow::BorderlessWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("animationArrowWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
}

QList<QPointF> BorderlessWindow::shakePath(const QRectF &frame)
{
    QList<QPointF> path{frame.topLeft()};
    const qreal step = 0.07 * frame.height();
    for (int i = 0; i < 3; ++i) {
        path << QPointF(frame.x(), frame.y() - step) << QPointF(frame.x(), frame.y() + step);
    }
    path << frame.topLeft();
    return path;
}

void BorderlessWindow::mousePressEvent(QMouseEvent *event)
{
    hide();
    event->accept();
    emit orderedOut();
}

ArrowView::ArrowView(QWidget *parent) : QWidget(parent)
{
    const QStringList languages = QLocale().uiLanguages();
    mPicture = pictureNameForLanguage(languages.isEmpty() ? QString() : languages.first());
}

QString ArrowView::pictureNameForLanguage(const QString &language)
{
    const QString code = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (code == QLatin1String("fr"))
        return QStringLiteral("AppTrayHelp_french");
    if (code == QLatin1String("de"))
        return QStringLiteral("AppTrayHelp_german");
    if (code == QLatin1String("es"))
        return QStringLiteral("AppTrayHelp_spanish");
    return QStringLiteral("AppTrayHelp");
}

void ArrowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap picture(QStringLiteral(":/%1.png").arg(mPicture));
    if (!picture.isNull()) {
        painter.fillRect(rect(), QBrush(picture));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(QPen(QColor(0, 113, 188), 3));
    const qreal middle = width() / 2.0;
    painter.drawLine(QPointF(middle, 8), QPointF(middle, 40));
    painter.drawLine(QPointF(middle, 8), QPointF(middle - 8, 18));
    painter.drawLine(QPointF(middle, 8), QPointF(middle + 8, 18));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(
        QRect(8, 46, width() - 16, height() - 50), Qt::AlignCenter | Qt::TextWordWrap,
        tr("%1 lives here in the panel.").arg(ZPLocalizedString(QStringLiteral("ApplicationFullName"))));
}
