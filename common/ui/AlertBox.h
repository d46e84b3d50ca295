#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The desktop's alert box for both applications. With more than one button only a click answers:
// Escape and the window's close box give no answer, so a question whose answer stops, deletes or
// disables can never take that answer from a stray key. A single button (an acknowledgement) also
// answers to Escape and to closing the window.
class AlertBox {
public:
    struct Options {
        QString title;
        QString message;
        QMessageBox::Icon icon = QMessageBox::Information;
        // In order, the first is the default button; an empty title shows no button.
        QStringList buttons;
        QWidget *parent = nullptr;
        // A box that is not modal is shown and left to its user; it answers -1 at once.
        bool modal = true;
        // Words of the message drawn as a link; a click on them calls `linkActivated` and leaves
        // the box open, so the link never stands for an answer.
        QString link;
        std::function<void()> linkActivated;
    };

    // The index in `buttons` of the clicked one, or -1 when none was.
    static int run(const Options &options);
};
