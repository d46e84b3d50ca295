#include "app/onlinebackup/ImageAndTextAndCheckBox.h"

#include <QMouseEvent>

void ImageAndTextAndCheckBox::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyleOptionViewItem shifted = option;
    shifted.rect.adjust(kInset, 0, 0, 0);
    shifted.decorationSize = QSize(16, 16);
    QStyledItemDelegate::paint(painter, shifted, index);
}

bool ImageAndTextAndCheckBox::editorEvent(QEvent *event, QAbstractItemModel *model,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !inCheckZone(int(mouse->position().x()), option.rect))
            return false;
        return model->setData(index, Qt::Checked, Qt::CheckStateRole);
    }
    if (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        return inCheckZone(int(mouse->position().x()), option.rect); // the press belongs to the box
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select)
            return model->setData(index, Qt::Checked, Qt::CheckStateRole);
    }
    return false;
}
