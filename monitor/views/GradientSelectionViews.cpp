#include "monitor/views/GradientSelectionViews.h"

#include "monitor/views/ViewKitDrawing.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Cells draw their content only: the view paints the selection beneath them.
class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_Selected;
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

struct Ramp {
    QColor top, bottom;
};

std::optional<Ramp> rampFor(const QString &name)
{
    if (name == QLatin1String("highlight_blue") || name == QLatin1String("selectionGradientBlue"))
        return Ramp{QColor(92, 148, 216), QColor(44, 100, 184)};
    if (name == QLatin1String("highlight_light_blue"))
        return Ramp{QColor(178, 206, 240), QColor(124, 168, 224)};
    if (name == QLatin1String("highlight_grey") || name == QLatin1String("selectionGradientGrey"))
        return Ramp{QColor(214, 214, 214), QColor(168, 168, 168)};
    return std::nullopt;
}

int dragBadgeWidth(const QString &name)
{
    // One more digit each: the badge grows with the count.
    if (name == QLatin1String("drag1"))
        return 28;
    if (name == QLatin1String("drag2"))
        return 34;
    if (name == QLatin1String("drag3"))
        return 40;
    if (name == QLatin1String("drag4"))
        return 46;
    return 0;
}

// The style's own row highlight (an outline paints it outside the cells) becomes invisible too.
void drawNoHighlight(QAbstractItemView *view)
{
    view->setItemDelegate(new PlainCellDelegate(view));
    QPalette palette = view->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    view->setPalette(palette);
}

QRect rowRect(const QAbstractItemView *view, const QModelIndex &index)
{
    const QRect cell = view->visualRect(index);
    return QRect(0, cell.y(), view->viewport()->width(), cell.height());
}

} // namespace

namespace GradientSelection {

QImage image(const QString &name, const QSize &size)
{
    if (size.isEmpty())
        return {};
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto ramp = rampFor(name)) {
        QLinearGradient gradient(0, 0, 0, size.height());
        gradient.setColorAt(0, ramp->top);
        gradient.setColorAt(1, ramp->bottom);
        painter.fillRect(picture.rect(), gradient);
        return picture;
    }
    if (dragBadgeWidth(name) > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 40, 40));
        painter.drawPath(ViewKitDrawing::roundedRect(QRectF(picture.rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                     size.height() / 2.0));
        return picture;
    }
    return {};
}

QRect paintedRect(const QRect &row)
{
    return row.adjusted(0, 0, 0, -2);
}

void paintRow(QWidget *viewport, const QString &name, const QRect &row)
{
    const QRect target = paintedRect(row);
    if (target.width() <= 0 || target.height() <= 0)
        return;
    const QImage picture = image(name, target.size());
    if (picture.isNull())
        return;
    QPainter painter(viewport);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(target, picture);
}

} // namespace GradientSelection

ZPGradientSelectionTableView::ZPGradientSelectionTableView(int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent)
{
    drawNoHighlight(this);
}

QString ZPGradientSelectionTableView::selectionImageName() const
{
    return hasFocus() ? QStringLiteral("highlight_blue") : QStringLiteral("highlight_grey");
}

void ZPGradientSelectionTableView::paintEvent(QPaintEvent *event)
{
    // The one selected row: the first of the selection.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty()) {
        QModelIndex first = rows.first();
        for (const QModelIndex &row : rows)
            if (row.row() < first.row())
                first = row;
        GradientSelection::paintRow(viewport(), selectionImageName(), rowRect(this, first));
    }
    QTableWidget::paintEvent(event);
}

ZPGradientSelectionOutlineView::ZPGradientSelectionOutlineView(QWidget *parent) : QTreeWidget(parent)
{
    drawNoHighlight(this);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QString ZPGradientSelectionOutlineView::selectionImageName() const
{
    return hasFocus() ? QStringLiteral("highlight_light_blue") : QStringLiteral("highlight_grey");
}

void ZPGradientSelectionOutlineView::paintEvent(QPaintEvent *event)
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    const QString name = selectionImageName();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        GradientSelection::paintRow(viewport(), name, rowRect(this, *it));
    QTreeWidget::paintEvent(event);
}

void ZPGradientSelectionOutlineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const QModelIndex under = indexAt(event->position().toPoint());
        if (under.isValid()) {
            selectionModel()->select(under, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            viewport()->update();
        }
    }
    QTreeWidget::mousePressEvent(event);
}

QPixmap ZPGradientSelectionOutlineView::dragPixmap(const QList<QTreeWidgetItem *> &items)
{
    if (items.isEmpty())
        return {};
    if (items.size() == 1) {
        const QString path = items.first()->data(0, kNodePathRole).toString();
        return QFileIconProvider().icon(QFileInfo(path)).pixmap(32, 32);
    }
    const ViewKitDrawing::DragImage badge = ViewKitDrawing::dragImageForRows(items.size());
    QImage picture = GradientSelection::image(badge.name, QSize(dragBadgeWidth(badge.name), 24));
    QPainter painter(&picture);
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The count's baseline sits `countAt` up from the badge's bottom, as on the original badges.
    painter.drawText(QPoint(badge.countAt.x(), picture.height() - badge.countAt.y()),
                     QString::asprintf("%lu", static_cast<unsigned long>(items.size())));
    painter.end();
    mCustomizedDragImage = QPixmap::fromImage(picture);
    return mCustomizedDragImage;
}

void ZPGradientSelectionOutlineView::startDrag(Qt::DropActions supportedActions)
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    QMimeData *data = model()->mimeData(selectionModel()->selectedIndexes());
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragPixmap(items));
    drag->setHotSpot(dragHotSpot());
    drag->exec(supportedActions, defaultDropAction());
}

ZPGradientTableView::ZPGradientTableView(int rows, int columns, QWidget *parent) : QTableWidget(rows, columns, parent)
{
    drawNoHighlight(this);
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
}

QString ZPGradientTableView::selectionImageName() const
{
    return window()->isActiveWindow() ? QStringLiteral("selectionGradientBlue") : QStringLiteral("selectionGradientGrey");
}

void ZPGradientTableView::paintEvent(QPaintEvent *event)
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty())
        GradientSelection::paintRow(viewport(), selectionImageName(), rowRect(this, rows.first()));
    QTableWidget::paintEvent(event);
}
