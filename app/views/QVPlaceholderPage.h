#pragma once

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// A sidebar page for a view that is not built yet: it shows the view's name and answers the
// shell's calls (the interfaces' defaults) by doing nothing.
template <typename... Interfaces> class QVPlaceholderPage : public QWidget, public Interfaces... {
public:
    // A page that only holds other pages (`showTitle` false) shows no title of its own.
    explicit QVPlaceholderPage(const QString &title, QWidget *parent = nullptr, bool showTitle = true)
        : QWidget(parent)
    {
        setObjectName(title);
        auto *layout = new QVBoxLayout(this);
        if (!showTitle)
            return;
        auto *label = new QLabel(title, this);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPointSize(font.pointSize() + 6);
        label->setFont(font);
        layout->addWidget(label);
    }
};
