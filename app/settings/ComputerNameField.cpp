#include "app/settings/ComputerNameField.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

ComputerNameField::ComputerNameField(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("mpcNameTextField"));
    setMaxLength(kMaxLength);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void ComputerNameField::setName(const QString &name)
{
    setText(name);
    setToolTip(name.size() >= kLongName ? name : QString());
    setCursorPosition(0);
}

void ComputerNameField::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ComputerNameField::mousePressEvent(QMouseEvent *event)
{
    // The middle button pastes the selection on X11.
    if (event->button() == Qt::MiddleButton) {
        event->ignore();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void ComputerNameField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        event->ignore();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void ComputerNameField::contextMenuEvent(QContextMenuEvent *event)
{
    event->ignore();
}
