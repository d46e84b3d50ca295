#include "monitor/status/MonitorIconPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

namespace {
enum class Mark { None, Pause, Upgrade, Sync };

struct Look {
    bool known = false;
    QColor body;
    QColor mark;
    Mark kind = Mark::None;
    int frame = 0; // 1..5 for the sync frames
};

Look lookFor(const QString &name)
{
    const bool dark = name.endsWith(QStringLiteral("_alt"));
    const QColor mono = dark ? QColor(Qt::white) : QColor(Qt::black);
    static const QRegularExpression syncFrame(QStringLiteral("^sync_menu(col|bw)([1-5])(_alt)?$"));
    if (const auto m = syncFrame.match(name); m.hasMatch()) {
        const bool colour = m.captured(1) == QLatin1String("col");
        return {true, colour ? QColor(0, 113, 188) : mono, colour ? QColor(Qt::white) : mono, Mark::Sync,
                m.captured(2).toInt()};
    }
    const QString base = dark ? name.chopped(4) : name;
    if (base == QLatin1String("ApplicationIcon"))
        return {true, QColor(0, 113, 188), QColor(Qt::white), Mark::None, 0};
    if (base == QLatin1String("ApplicationAlternateIcon") ||
        base == QLatin1String("BlackAndWhiteClickedMenuAppIcon"))
        return {true, QColor(Qt::white), QColor(Qt::white), Mark::None, 0};
    if (base == QLatin1String("BlackAndWhiteAppIcon"))
        return {true, mono, mono, Mark::None, 0};
    if (base == QLatin1String("PauseMenuIcon"))
        return {true, QColor(0, 113, 188), QColor(230, 160, 0), Mark::Pause, 0};
    if (base == QLatin1String("BlackAndWhitePauseMenuIcon"))
        return {true, mono, mono, Mark::Pause, 0};
    if (base == QLatin1String("UpgradeMenuIcon"))
        return {true, QColor(0, 113, 188), QColor(210, 30, 30), Mark::Upgrade, 0};
    if (base == QLatin1String("BlackAndWhiteUpgradeMenuIcon"))
        return {true, mono, mono, Mark::Upgrade, 0};
    return {};
}

QPixmap paint(const Look &look, int scale)
{
    QPixmap pixmap(MonitorIconPainter::kWidth * scale, MonitorIconPainter::kHeight * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // A cloud: the product's mark.
    QPainterPath cloud;
    cloud.addEllipse(QRectF(2, 6, 8, 7));
    cloud.addEllipse(QRectF(6, 3, 9, 9));
    cloud.addEllipse(QRectF(11, 6, 7, 7));
    cloud.addRect(QRectF(5, 9, 10, 4));
    p.fillPath(cloud.simplified(), look.body);
    p.setPen(QPen(look.mark, 1.4));
    switch (look.kind) {
    case Mark::None:
        break;
    case Mark::Pause:
        p.fillRect(QRectF(13, 9, 2, 6), look.mark);
        p.fillRect(QRectF(16, 9, 2, 6), look.mark);
        break;
    case Mark::Upgrade:
        p.fillRect(QRectF(15, 8, 2, 5), look.mark);
        p.fillRect(QRectF(15, 14, 2, 2), look.mark);
        break;
    case Mark::Sync: {
        // Two arcs that turn a fifth of a circle per frame.
        const int start = (look.frame - 1) * 72 * 16;
        p.setPen(QPen(look.body == look.mark ? QColor(Qt::gray) : look.mark, 1.4));
        p.drawArc(QRectF(7, 6, 6, 6), start, 120 * 16);
        p.drawArc(QRectF(7, 6, 6, 6), start + 180 * 16, 120 * 16);
        break;
    }
    }
    return pixmap;
}
} // namespace

bool MonitorIconPainter::isKnown(const QString &imageName)
{
    return lookFor(imageName).known;
}

QIcon MonitorIconPainter::icon(const QString &imageName)
{
    const Look look = lookFor(imageName);
    if (!look.known)
        return {};
    QIcon icon;
    icon.addPixmap(paint(look, 1));
    icon.addPixmap(paint(look, 2));
    return icon;
}
