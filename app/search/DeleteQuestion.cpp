#include "search/DeleteQuestion.h"

#include "platform/ZPLocalizedString.h"

#include <QMessageBox>

bool askDeleteSelectedItems(QWidget *parent, const std::function<bool(const QString &)> &ask)
{
    const QString question = QStringLiteral("Would you like to delete the selected item(s)?");
    if (ask)
        return ask(question);
    return QMessageBox::question(parent, ZPLocalizedString(QStringLiteral("ApplicationFullName")), question) ==
           QMessageBox::Yes;
}
