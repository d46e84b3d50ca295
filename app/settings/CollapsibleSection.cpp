#include "app/settings/CollapsibleSection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

CollapsibleSection::CollapsibleSection(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent), mContent(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mHeader = new QWidget(this);
    mHeader->setObjectName(QStringLiteral("sectionHeader"));
    mHeader->setCursor(Qt::PointingHandCursor);
    auto *head = new QHBoxLayout(mHeader);
    auto *label = new QLabel(title, mHeader);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    mArrow = new QToolButton(mHeader);
    mArrow->setAutoRaise(true);
    head->addWidget(label);
    head->addStretch(1);
    head->addWidget(mArrow);
    layout->addWidget(mHeader);
    content->setParent(this);
    layout->addWidget(content, 1);
    mHeader->installEventFilter(this);
    label->installEventFilter(this);
    connect(mArrow, &QToolButton::clicked, this, &CollapsibleSection::toggle);
    setExpanded(true);
}

void CollapsibleSection::setExpanded(bool expanded)
{
    mExpanded = expanded;
    mArrow->setProperty("imageName", expanded ? QStringLiteral("dropup_icon") : QStringLiteral("dropdown_icon"));
    mArrow->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    mContent->setVisible(expanded);
    mHeader->update();
}

void CollapsibleSection::toggle()
{
    const QString image = mArrow->property("imageName").toString();
    if (image.contains(QLatin1String("dropdown_icon")))
        setExpanded(true);
    else if (image.contains(QLatin1String("dropup_icon")))
        setExpanded(false);
}

bool CollapsibleSection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
