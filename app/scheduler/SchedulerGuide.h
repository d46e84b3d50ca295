#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

class QLabel;
class QTimer;
class QWidget;

// The scheduler tab's short visual guide: the pictures that point at the start time, the days and
// (for backups) the cut-off time, shown once per load of the tab and hidden ten seconds later.
class SchedulerGuide : public QObject {
    Q_OBJECT

public:
    explicit SchedulerGuide(QWidget *tab);

    // Shows the guide when asked and not yet shown since the tab was loaded; otherwise hides it.
    void displaySchedulerGuide(bool show, bool restoreJob = false);
    void hideSchedulerGuide();
    bool wasShown() const { return mShownOnce; }
    void setHideDelay(std::chrono::milliseconds delay) { mDelay = delay; }

private:
    friend class SchedulerGuideTestAccess;
    QList<QLabel *> mPictures;
    QTimer *mHide;
    std::chrono::milliseconds mDelay{10000};
    bool mShownOnce = false;
};
