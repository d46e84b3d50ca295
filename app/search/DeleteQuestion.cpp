#include "search/DeleteQuestion.h"

#include "platform/ZPLocalizedString.h"
#include "ui/AlertBox.h"

bool askDeleteSelectedItems(QWidget *parent, const std::function<bool(const QString &)> &ask)
{
    const QString question = QStringLiteral("Would you like to delete the selected item(s)?");
    if (ask)
        return ask(question);
    AlertBox::Options options;
    options.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    options.message = question;
    options.icon = QMessageBox::Question;
    options.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    options.escapeButton = 1; // "No" deletes nothing
    options.parent = parent;
    return AlertBox::run(options) == 0;
}
