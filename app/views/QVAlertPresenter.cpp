#include "views/QVAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

int QVMessageBoxPresenter::present(const QVAlertRequest &request)
{
    auto *box = new QMessageBox(mParent);
    box->setAttribute(Qt::WA_DeleteOnClose, !request.modal);
    box->setWindowTitle(request.title);
    box->setText(request.message);
    box->setIcon(QMessageBox::Information);
    QAbstractButton *defaultButton = nullptr, *alternate = nullptr, *other = nullptr;
    if (!request.defaultButton.isEmpty())
        defaultButton = box->addButton(request.defaultButton, QMessageBox::AcceptRole);
    if (!request.alternateButton.isEmpty())
        alternate = box->addButton(request.alternateButton, QMessageBox::RejectRole);
    if (!request.otherButton.isEmpty())
        other = box->addButton(request.otherButton, QMessageBox::DestructiveRole);
    if (defaultButton)
        box->setDefaultButton(static_cast<QPushButton *>(defaultButton));
    if (!request.modal) {
        box->show();
        return -1;
    }
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    delete box;
    if (clicked && clicked == defaultButton)
        return 1;
    if (clicked && clicked == alternate)
        return 0;
    (void)other;
    return -1;
}
