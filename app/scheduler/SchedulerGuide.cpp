#include "app/scheduler/SchedulerGuide.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

SchedulerGuide::SchedulerGuide(QWidget *tab) : QObject(tab), mHide(new QTimer(this))
{
    for (const char *name : {"startBackupTimeVisualImage", "daysSelectionVisualImage",
                             "terminateBackupTimeVisualImage", "mailNotificationVisualImage"}) {
        auto *picture = new QLabel(tab);
        picture->setObjectName(QString::fromLatin1(name));
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->hide();
        mPictures << picture;
    }
    mHide->setSingleShot(true);
    connect(mHide, &QTimer::timeout, this, &SchedulerGuide::hideSchedulerGuide);
}

void SchedulerGuide::displaySchedulerGuide(bool show, bool restoreJob)
{
    if (!show || mShownOnce) {
        hideSchedulerGuide();
        return;
    }
    const QStringList images = restoreJob
                                   ? QStringList{QStringLiteral("ide_schedResto_vh05.png"), QStringLiteral("ide_schedResto_vh06.png")}
                                   : QStringList{QStringLiteral("ide_sched_vh01.png"), QStringLiteral("ide_sched_vh02.png"),
                                                 QStringLiteral("ide_sched_vh03.png")};
    for (int i = 0; i < mPictures.size(); ++i) {
        QLabel *picture = mPictures.at(i);
        const QString image = images.value(i);
        picture->setProperty("imageName", image);
        picture->setPixmap(image.isEmpty() ? QPixmap() : QPixmap(QStringLiteral(":/") + image));
        picture->setVisible(!image.isEmpty());
        picture->raise();
    }
    mShownOnce = true;
    mHide->start(mDelay);
}

void SchedulerGuide::hideSchedulerGuide()
{
    for (QLabel *picture : mPictures) {
        picture->hide();
        picture->setProperty("imageName", QString());
    }
}
