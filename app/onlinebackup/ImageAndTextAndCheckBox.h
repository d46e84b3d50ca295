#pragma once

#include <QStyledItemDelegate>

// The name cell of the selection trees: a check box, the entry's icon and its name, drawn 5
// points in from the cell's left edge. Only a click within the first 5 + 16 points of the cell
// toggles the box; clicks on the icon or the name select the row as usual.
class ImageAndTextAndCheckBox : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kInset = 5;
    static constexpr int kCheckWidth = 16;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Whether a click at x (in the view's coordinates) lies in the check zone of the cell.
    static bool inCheckZone(int x, const QRect &cell) { return x >= cell.x() && x < cell.x() + kInset + kCheckWidth; }
};
