#pragma once

#include <QLineEdit>

// The computer-name field: at most 64 characters, and nothing can be pasted into it (no context
// menu, no paste key, no middle-click or drop). The clipboard itself is left alone.
class ComputerNameField : public QLineEdit {
public:
    static constexpr int kMaxLength = 64;
    // From this length the whole name is shown in the tool tip.
    static constexpr int kLongName = 51;

    explicit ComputerNameField(QWidget *parent = nullptr);
    void setName(const QString &name);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
