#pragma once

#include <QWidget>

class ProgressView;
class QLabel;
class QPushButton;

// The 428 x 264 message window: title, message, three sub-titles and a percentage bar, with a
// close button and, for a quota message, an upgrade button. Frameless; a click, Escape or the
// close button closes it.
class DisplayWindow : public QWidget {
    Q_OBJECT

public:
    explicit DisplayWindow(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    void setMessage(const QString &text);
    void setSubField1Title(const QString &text);
    void setSubField2Title(const QString &text);
    void setSubField3Title(const QString &text);
    void setProgressValue(int value);
    void showMessage();

    QLabel *messageField() const { return mMessage; }
    QPushButton *upgradeButton() const { return mUpgrade; }
    ProgressView *progressView() const { return mProgress; }

signals:
    void upgradeAccount();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *mTitle;
    QLabel *mMessage;
    QLabel *mSub1;
    QLabel *mSub2;
    QLabel *mSub3;
    QLabel *mNextJob;
    ProgressView *mProgress;
    QPushButton *mClose;
    QPushButton *mUpgrade;
};

// The status item's help bubble: frameless, above other windows, ordered out by a click.
class BorderlessWindow : public QWidget {
    Q_OBJECT

public:
    explicit BorderlessWindow(QWidget *parent = nullptr);
    // Offsets of the shake along the height: down and up by 7 % of it, three times.
    static QList<QPointF> shakePath(const QRectF &frame);

signals:
    // A click hid the window.
    void orderedOut();

protected:
    void mousePressEvent(class QMouseEvent *event) override;
};

// The bubble's picture, chosen by the first preferred language; without the bundle's picture an
// arrow up to the status item and a line that says where the monitor lives.
class ArrowView : public QWidget {
    Q_OBJECT

public:
    explicit ArrowView(QWidget *parent = nullptr);
    static QString pictureNameForLanguage(const QString &language);
    QString pictureName() const { return mPicture; }

protected:
    void paintEvent(class QPaintEvent *event) override;

private:
    QString mPicture;
};
