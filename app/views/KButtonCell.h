#pragma once

#include <QPushButton>

// A flat button of the main window: no face at rest; while pressed, the white rounded highlight
// with its grey outline (QVCustomPainting::paintButtonHighlight) behind the title.
class KButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit KButtonCell(const QString &text, QWidget *parent = nullptr);

    // A left or right button is held down on the button.
    bool mouseIn() const { return mMouseIn; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool mMouseIn = false;
};
