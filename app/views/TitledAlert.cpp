#include "app/views/TitledAlert.h"

#include "common/platform/ZPLocalizedString.h"

#include <QMessageBox>

void TitledAlert::show(QWidget *parent, const QString &text, const QString &title) const
{
    const QString shown = title.isEmpty() ? ZPLocalizedString(QStringLiteral("ApplicationFullName")) : title;
    if (mShow)
        mShow(text, shown);
    else
        QMessageBox::information(parent, shown, text);
}
