#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>

class QPainter;

// The main window's own drawing: the window background with its sidebar band, the sidebar's
// selection marker with its notch, the progress bars' green, the flat button highlight. Plain
// functions on a painter, so the views use them and tests render them into images. The light
// appearance is the only one.
namespace QVCustomPainting {

// The application's named colours ("WindowBackgroundColor", "SideBarColor", "ChangeButtonColor",
// "ChangeButtonsAlternateBGC", "PrimaryButtonsColor", "PrimaryAlternateButtonsColor",
// "HeaderBoxColor", "BorderColorForOuterBox", "SideBarTextColor"; "BGColor" and any other name are
// white).
QColor namedColor(const QString &name);
// The progress bars' green (0.69, 0.81, 0.36).
QColor progressGreen();
// The push buttons' face: a "PrimaryButtonsColor" (0, 113, 188) swatch, corner radius 4, with the
// title in white (paler when disabled), as a style sheet.
QString primaryButtonStyle();

constexpr qreal kSidebarBand = 207;
constexpr qreal kSeparatorFromTop = 84;

// Rounded background (radius 7), the sidebar band 207 wide and the separator line 84 below the top.
void paintWindowBackground(QPainter &painter, const QRectF &bounds);
// A selected sidebar row: the row inset, filled with the selection colour, and a notch at its right
// end that shows the background.
void paintSidebarSelection(QPainter &painter, const QRectF &rowRect);
// A progress cell: white, then a green bar of value % of the width (value capped to 0..100).
void paintProgressCell(QPainter &painter, const QRectF &frame, double percent);
// A pressed flat button: a white rounded frame with a grey outline; nothing when not highlighted.
void paintButtonHighlight(QPainter &painter, const QRectF &frame, bool highlighted);
// A guide's help image: the text on a pale yellow rounded note with a pointer on its left edge,
// drawn at run time (the application ships no image files for it).
QPixmap helpCallout(const QString &text, const QFont &font);
constexpr int kCalloutPointer = 8;

} // namespace QVCustomPainting

// The sidebar list's rows: the selection marker only while an account is signed in.
class QVSidebarItemDelegate : public QStyledItemDelegate {
public:
    explicit QVSidebarItemDelegate(std::function<bool()> isLoggedIn, QObject *parent = nullptr)
        : QStyledItemDelegate(parent), mIsLoggedIn(std::move(isLoggedIn))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // Rows tall enough for the marker, which ends 10 above the row's bottom.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static constexpr int kRowHeight = 34;

private:
    std::function<bool()> mIsLoggedIn;
};
