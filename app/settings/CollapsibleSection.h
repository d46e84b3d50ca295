#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A section of the settings tab under a header with an arrow: the arrow (image "dropdown_icon"
// while collapsed, "dropup_icon" while expanded) or a click anywhere on the header shows or hides
// the content.
class CollapsibleSection : public QWidget {
    Q_OBJECT

public:
    CollapsibleSection(const QString &title, QWidget *content, QWidget *parent = nullptr);

    bool isExpanded() const { return mExpanded; }
    void setExpanded(bool expanded);
    // The arrow's action: flips the state by the arrow's current image.
    void toggle();
    QToolButton *arrow() const { return mArrow; }
    QWidget *header() const { return mHeader; }
    QWidget *content() const { return mContent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *mHeader;
    QToolButton *mArrow;
    QWidget *mContent;
    bool mExpanded = true;
};
