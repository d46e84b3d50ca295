// Tables and outlines that paint their selection with a picture: which picture, where, that the
// style's own highlight stays out of it, the right click and the drag picture.
#include "monitor/views/GradientSelectionViews.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_views_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The colour the view shows at a point of the row, and the colour the picture has there.
struct Probe {
    QRgb shown, expected;
};
Probe probe(QAbstractItemView *view, int row, const QString &picture, int y)
{
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    const QRect rowRect(0, cell.y(), view->viewport()->width(), cell.height());
    const QImage grabbed = view->viewport()->grab().toImage();
    // Inside the last cell of the row, which holds no text.
    const int lastColumn = view->model()->columnCount() - 1;
    const QPoint at(view->visualRect(view->model()->index(row, lastColumn)).center().x(), rowRect.y() + y);
    const QRect target = GradientSelection::paintedRect(rowRect);
    const QImage image = GradientSelection::image(picture, target.size());
    const QPoint local = at - target.topLeft();
    return {grabbed.pixel(at), image.valid(local) ? image.pixel(local) : 0u};
}

} // namespace

TEST(GradientSelectionTest, PicturesAndTheirPlace)
{
    for (const char *name : {"highlight_blue", "highlight_light_blue", "highlight_grey", "selectionGradientBlue",
                             "selectionGradientGrey", "drag1", "drag2", "drag3", "drag4"})
        EXPECT_FALSE(GradientSelection::image(QLatin1String(name), QSize(20, 10)).isNull()) << name;
    EXPECT_TRUE(GradientSelection::image(QStringLiteral("highlight_pink"), QSize(20, 10)).isNull());
    EXPECT_TRUE(GradientSelection::image(QStringLiteral("highlight_blue"), QSize(0, 10)).isNull());
    EXPECT_EQ(GradientSelection::paintedRect(QRect(0, 20, 100, 18)), QRect(0, 20, 100, 16));
}

TEST(GradientSelectionTest, TableShowsItsSelectedRowWithThePictureOnly)
{
    ensureApp();
    ZPGradientSelectionTableView table(3, 2);
    table.verticalHeader()->setDefaultSectionSize(24);
    for (int r = 0; r < 3; ++r)
        table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("job %1").arg(r)));
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.resize(300, 200);
    table.show();
    table.selectRow(1);
    table.clearFocus();
    EXPECT_EQ(table.selectionImageName(), QStringLiteral("highlight_grey"));

    const Probe selected = probe(&table, 1, QStringLiteral("highlight_grey"), 10);
    EXPECT_EQ(selected.shown, selected.expected) << "the picture, not the style's highlight";
    const Probe other = probe(&table, 0, QStringLiteral("highlight_grey"), 10);
    EXPECT_NE(other.shown, selected.shown) << "an unselected row keeps the plain background";
    const Probe gap = probe(&table, 1, QStringLiteral("highlight_grey"), 22);
    EXPECT_NE(gap.shown, selected.shown) << "the picture stops 2 points above the row's end";
}

TEST(GradientSelectionTest, OutlinePaintsEverySelectedRowAndARightClickSelectsOne)
{
    ensureApp();
    ZPGradientSelectionOutlineView outline;
    outline.setColumnCount(2);
    QList<QTreeWidgetItem *> items;
    for (int r = 0; r < 3; ++r) {
        auto *item = new QTreeWidgetItem(&outline, {QStringLiteral("file %1").arg(r)});
        item->setData(0, ZPGradientSelectionOutlineView::kNodePathRole, QDir::tempPath());
        items << item;
    }
    outline.resize(300, 200);
    outline.show();
    items[0]->setSelected(true);
    items[2]->setSelected(true);
    outline.clearFocus();
    EXPECT_EQ(outline.selectionImageName(), QStringLiteral("highlight_grey"));
    for (int row : {0, 2}) {
        const Probe p = probe(&outline, row, QStringLiteral("highlight_grey"), 4);
        EXPECT_EQ(p.shown, p.expected) << "row " << row;
    }

    const QPoint onLast = outline.visualItemRect(items[2]).center();
    QMouseEvent right(QEvent::MouseButtonPress, onLast, outline.viewport()->mapToGlobal(onLast), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(outline.viewport(), &right);
    EXPECT_EQ(outline.selectedItems(), QList<QTreeWidgetItem *>{items[2]});

    // Drags: one row shows its file's icon, more a badge with the count (99 and 100 differ).
    EXPECT_FALSE(outline.dragPixmap({items[1]}).isNull());
    EXPECT_TRUE(outline.customizedDragImage().isNull()) << "a one-row drag keeps no badge";
    QList<QTreeWidgetItem *> many(99, items[0]);
    const QPixmap ninetyNine = outline.dragPixmap(many);
    many << items[0];
    const QPixmap hundred = outline.dragPixmap(many);
    EXPECT_LT(ninetyNine.width(), hundred.width());
    EXPECT_EQ(outline.customizedDragImage().cacheKey(), hundred.cacheKey());
    EXPECT_EQ(ZPGradientSelectionOutlineView::dragHotSpot(), QPoint(-20, -15));
}
