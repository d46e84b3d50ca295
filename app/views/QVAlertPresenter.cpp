#include "app/views/QVAlertPresenter.h"

#include "common/ui/AlertBox.h"

int QVMessageBoxPresenter::present(const QVAlertRequest &request)
{
    AlertBox::Options options;
    options.title = request.title;
    options.message = request.message;
    options.buttons = {request.defaultButton, request.alternateButton, request.otherButton};
    switch (request.harmless) {
    case QVAlertButton::Default:
        options.escapeButton = 0;
        break;
    case QVAlertButton::Alternate:
        options.escapeButton = 1;
        break;
    case QVAlertButton::Other:
        options.escapeButton = 2;
        break;
    case QVAlertButton::None:
        break;
    }
    if (request.harmlessIsDefault && options.escapeButton >= 0)
        options.defaultButton = options.escapeButton;
    options.parent = mParent;
    options.modal = request.modal;
    options.link = request.link;
    options.linkActivated = request.linkActivated;
    switch (AlertBox::run(options)) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return -1;
    }
}
