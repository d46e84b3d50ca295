#pragma once

// Answers the next modal alert box as a user at the desktop would: Escape first, then the window's
// close box, then a click on one button. Header-only: only the widget tests include it.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

struct DesktopAlertUser {
    // What the user saw; `stayedOpen` is whether the box outlived Escape and the close box.
    QString message;
    QStringList buttons;
    bool shown = false;
    bool stayedOpen = false;

    // Arms the answer for the next box: `whileOpen` runs after Escape and the close box, before the
    // click, so a test can check that nothing has happened yet.
    void answerNext(const QString &click, std::function<void()> whileOpen = {})
    {
        QTimer::singleShot(0, [this, click, whileOpen] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = true;
            message = box->text();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            QCoreApplication::processEvents();
            stayedOpen = box->isVisible();
            if (whileOpen)
                whileOpen();
            if (!box->isVisible())
                return;
            for (QAbstractButton *button : box->buttons())
                if (button->text() == click) {
                    button->click();
                    return;
                }
        });
    }
};
