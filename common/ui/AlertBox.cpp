#include "common/ui/AlertBox.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {
// Room a window manager's title bar takes beside the title: its icon and its buttons.
constexpr int kTitleBarButtons = 120;

std::unique_ptr<QMessageBox> makeBox(const AlertBox::Options &options, QList<QPushButton *> *shownButtons)
{
    auto box = std::make_unique<QMessageBox>(options.icon, options.title, options.message,
                                             QMessageBox::NoButton, options.parent);
    const qsizetype at = options.link.isEmpty() ? -1 : options.message.indexOf(options.link);
    if (at >= 0 && options.linkActivated) {
        // Escaped around the link, so no other part of the message is read as markup.
        box->setTextFormat(Qt::RichText);
        box->setText(options.message.left(at).toHtmlEscaped() + QStringLiteral("<a href=\"#\">") +
                     options.link.toHtmlEscaped() + QStringLiteral("</a>") +
                     options.message.mid(at + options.link.size()).toHtmlEscaped());
        box->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            label->setOpenExternalLinks(false);
            QObject::connect(label, &QLabel::linkActivated, box.get(), [call = options.linkActivated] { call(); });
        }
    }
    QList<QPushButton *> shown;
    for (const QString &title : options.buttons) {
        if (title.isEmpty()) {
            shown.append(nullptr);
            continue;
        }
        // No button takes the reject or "no" role: either would make it the Escape and close answer
        // whatever the question named.
        const bool first = std::none_of(shown.cbegin(), shown.cend(), [](QPushButton *b) { return b; });
        shown.append(box->addButton(title, first ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
    }
    if (QPushButton *chosen = shown.value(options.defaultButton)) {
        box->setDefaultButton(chosen);
    } else {
        for (QPushButton *button : shown)
            if (button) {
                box->setDefaultButton(button);
                break;
            }
    }
    // A short message would make the box narrower than its title, which the title bar then cuts:
    // the box is kept wide enough for the title and the bar's buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()); grid && !options.title.isEmpty()) {
        const int wanted = box->fontMetrics().horizontalAdvance(options.title) + kTitleBarButtons;
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // Qt gives the close box the Escape button's answer and refuses it when there is none.
    if (QPushButton *harmless = shown.value(options.escapeButton))
        box->setEscapeButton(harmless);
    *shownButtons = shown;
    return box;
}
} // namespace

QMessageBox *AlertBox::show(const Options &options)
{
    QList<QPushButton *> shown;
    std::unique_ptr<QMessageBox> box = makeBox(options, &shown);
    // A message box is application-modal from birth, even when only shown: it would hold every
    // other window of the program, the tray's menu among them.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QMessageBox *left = box.release();
    left->show();
    return left;
}

int AlertBox::run(const Options &options)
{
    if (!options.modal) {
        show(options);
        return -1;
    }
    QList<QPushButton *> shown;
    std::unique_ptr<QMessageBox> box = makeBox(options, &shown);
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    const auto index = clicked
                           ? shown.indexOf(static_cast<QPushButton *>(const_cast<QAbstractButton *>(clicked)))
                           : qsizetype(-1);
    return int(index);
}
