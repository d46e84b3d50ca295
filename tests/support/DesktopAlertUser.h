#pragma once

// Answers the next modal alert box as a user at the desktop would: by a click on a button, by
// Escape or by the window's close box. Header-only: only the widget tests include it.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

struct DesktopAlertUser {
    enum class Way { Click, Escape, CloseBox };

    // What the user saw and what the box took as its answer.
    QString message;
    QStringList buttons;
    bool shown = false;
    // The title of the button the box answered with, empty when none.
    QString answered;
    // Whether the box outlived Escape or the close box (it names no harmless answer).
    bool stayedOpen = false;

    // Arms the answer for the next box. With Click, `button` is clicked after `whileOpen` ran, so a
    // test can check that nothing has happened yet. With Escape or CloseBox the box should close on
    // its own; when it stays open `stayedOpen` is set and `button` is clicked so the test goes on.
    void answerNext(Way way, const QString &button, std::function<void()> whileOpen = {})
    {
        QTimer::singleShot(0, [this, way, button, whileOpen] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = true;
            message = box->text();
            for (QAbstractButton *each : box->buttons())
                buttons << each->text();
            QObject::connect(box, &QMessageBox::buttonClicked, box,
                             [this](QAbstractButton *clicked) { answered = clicked->text(); });
            if (whileOpen)
                whileOpen();
            if (way == Way::Escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (way == Way::CloseBox)
                box->close();
            QCoreApplication::processEvents();
            if (way != Way::Click) {
                stayedOpen = box->isVisible();
                if (!stayedOpen) {
                    // Closing answers without a click signal: the box names its answer itself.
                    if (answered.isEmpty() && box->clickedButton())
                        answered = box->clickedButton()->text();
                    return;
                }
            }
            for (QAbstractButton *each : box->buttons())
                if (each->text() == button) {
                    each->click();
                    return;
                }
        });
    }
};
