#pragma once

#include <QStyledItemDelegate>

// The editor of the tree's name cell: a typed or pasted text holding a character a stored name
// may not have ("/", "\", ":", "*", "<", ">", "|") puts the text back as it was.
class RenameCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
