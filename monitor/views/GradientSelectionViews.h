#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QTableWidget>
#include <QTreeWidget>

// Tables and outlines of the monitor's windows that paint their selection with a gradient image
// instead of the style's highlight: blue while the view has the focus (or, for the plain table,
// while its window is active), grey otherwise. Cells draw no highlight of their own.
namespace GradientSelection {

// The kit's selection and drag pictures by name ("highlight_blue", "highlight_light_blue",
// "highlight_grey", "selectionGradientBlue", "selectionGradientGrey", "drag1" to "drag4") at the
// size asked; null for any other name or an empty size.
QImage image(const QString &name, const QSize &size);
// Where a selected row's picture goes: the row's rectangle made 2 points lower, so rows keep a gap.
QRect paintedRect(const QRect &row);
// Draws the named picture into the row; nothing when the picture or the rectangle is empty.
void paintRow(QWidget *viewport, const QString &name, const QRect &row);

} // namespace GradientSelection

class ZPGradientSelectionTableView : public QTableWidget {
    Q_OBJECT
public:
    ZPGradientSelectionTableView(int rows, int columns, QWidget *parent = nullptr);
    // The picture of the selected row now.
    QString selectionImageName() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ZPGradientSelectionOutlineView : public QTreeWidget {
    Q_OBJECT
public:
    // The item's file, whose icon a one-row drag shows.
    static constexpr int kNodePathRole = Qt::UserRole + 71;

    explicit ZPGradientSelectionOutlineView(QWidget *parent = nullptr);
    QString selectionImageName() const;
    // The picture of a drag of these items: one item shows its file's icon, more the count on a
    // badge sized by it. The badge is kept as the customized drag image.
    QPixmap dragPixmap(const QList<QTreeWidgetItem *> &items);
    QPixmap customizedDragImage() const { return mCustomizedDragImage; }
    // Where the pointer sits on the drag picture.
    static QPoint dragHotSpot() { return {-20, -15}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A right click selects the row under the pointer alone before the context menu opens.
    void mousePressEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPixmap mCustomizedDragImage;
};

class ZPGradientTableView : public QTableWidget {
    Q_OBJECT
public:
    ZPGradientTableView(int rows, int columns, QWidget *parent = nullptr);
    QString selectionImageName() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
