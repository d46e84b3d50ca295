#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The update alert: a newer version is there; update now or be reminded later.
class UpdateAlertWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateAlertWindow(QWidget *parent = nullptr);
    void present(const QString &fullName);
    QString remindChoice() const;
    void selectFirstChoice();
    QComboBox *remindMeLater() const { return mRemind; }
    QPushButton *updateButton() const { return mUpdate; }
    QPushButton *laterButton() const { return mLater; }

signals:
    void updateChosen();
    void postponeChosen();
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class UpdateAlertWindowTestAccess;
    QLabel *mTitle1;
    QLabel *mTitle2;
    QLabel *mText;
    QComboBox *mRemind;
    QPushButton *mUpdate;
    QPushButton *mLater;
};

// The download's progress: "Downloading...", a bar and "x KB of y MB", with a cancel button.
class UpdateProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateProgressWindow(QWidget *parent = nullptr);
    void begin();
    void setExpected(qint64 total);
    void setReceived(qint64 received, const QString &label);
    QProgressBar *bar() const { return mBar; }

signals:
    void cancelChosen();

private:
    friend class UpdateProgressWindowTestAccess;
    QLabel *mDownloading;
    QProgressBar *mBar;
    QLabel *mBytes;
};
