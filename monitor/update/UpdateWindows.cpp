#include "monitor/update/UpdateWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel *iconLabel(QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? parent->style()->standardIcon(QStyle::SP_ArrowUp).pixmap(48, 48)
                        : QApplication::windowIcon().pixmap(48, 48));
    return icon;
}

} // namespace

UpdateAlertWindow::UpdateAlertWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mUpdateAlert"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(iconLabel(this));
    auto *titles = new QVBoxLayout;
    mTitle1 = new QLabel(this);
    mTitle1->setObjectName(QStringLiteral("UpdateApp1"));
    QFont bold = mTitle1->font();
    bold.setBold(true);
    mTitle1->setFont(bold);
    mTitle2 = new QLabel(this);
    mTitle2->setObjectName(QStringLiteral("UpdateApp2"));
    mText = new QLabel(this);
    mText->setWordWrap(true);
    titles->addWidget(mTitle1);
    titles->addWidget(mTitle2);
    titles->addWidget(mText);
    top->addLayout(titles, 1);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    mRemind = new QComboBox(this);
    mRemind->setObjectName(QStringLiteral("mremindmelater"));
    mRemind->addItems({tr("1 day"), QStringLiteral("2 days"), QStringLiteral("3 days"), QStringLiteral("4 days"),
                       QStringLiteral("5 days"), QStringLiteral("10 days"), QStringLiteral("15 days")});
    mLater = new QPushButton(tr("Remind me later"), this);
    mUpdate = new QPushButton(tr("Update"), this);
    mUpdate->setDefault(true);
    buttons->addWidget(mRemind);
    buttons->addWidget(mLater);
    buttons->addStretch(1);
    buttons->addWidget(mUpdate);
    layout->addLayout(buttons);
    connect(mUpdate, &QPushButton::clicked, this, &UpdateAlertWindow::updateChosen);
    connect(mLater, &QPushButton::clicked, this, &UpdateAlertWindow::postponeChosen);
}

void UpdateAlertWindow::present(const QString &fullName)
{
    setWindowTitle(fullName);
    mTitle1->setText(tr("%1 update").arg(fullName));
    mTitle2->setText(tr("%1 update").arg(fullName));
    mText->setText(tr("A newer version of the %1 application is available.\n\t\tIt's time for you to update it!")
                       .arg(fullName));
}

QString UpdateAlertWindow::remindChoice() const
{
    return mRemind->currentText();
}

void UpdateAlertWindow::selectFirstChoice()
{
    mRemind->setCurrentIndex(0);
}

void UpdateAlertWindow::closeEvent(QCloseEvent *event)
{
    emit closed();
    QWidget::closeEvent(event);
}

UpdateProgressWindow::UpdateProgressWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mProgressWindow"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(iconLabel(this));
    auto *column = new QVBoxLayout;
    mDownloading = new QLabel(tr("Downloading..."), this);
    mBar = new QProgressBar(this);
    mBar->setTextVisible(false);
    mBytes = new QLabel(this);
    column->addWidget(mDownloading);
    column->addWidget(mBar);
    column->addWidget(mBytes);
    layout->addLayout(column, 1);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    layout->addWidget(cancel, 0, Qt::AlignBottom);
    connect(cancel, &QPushButton::clicked, this, &UpdateProgressWindow::cancelChosen);
    resize(420, 110);
}

void UpdateProgressWindow::begin()
{
    mDownloading->setText(tr("Downloading..."));
    mBar->setRange(0, 100);
    mBar->setValue(0);
    mBytes->clear();
}

void UpdateProgressWindow::setExpected(qint64 total)
{
    // A range of 0..0 is Qt's indeterminate bar; sizes are scaled to kilobytes to fit an int.
    mBar->setRange(0, total > 0 ? int(qMax<qint64>(1, total / 1000)) : 0);
}

void UpdateProgressWindow::setReceived(qint64 received, const QString &label)
{
    if (mBar->maximum() > 0)
        mBar->setValue(int(qMin<qint64>(received / 1000, mBar->maximum())));
    if (!label.isNull())
        mBytes->setText(label);
}
