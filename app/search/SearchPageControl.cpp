#include "app/search/SearchPageControl.h"

#include <QHBoxLayout>
#include <QPushButton>

SearchPageControl::SearchPageControl(std::function<void(int tag)> navigate, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mPrevious = new QPushButton(QStringLiteral("<"), this);
    mNext = new QPushButton(QStringLiteral(">"), this);
    layout->addWidget(mPrevious);
    layout->addWidget(mNext);
    connect(mPrevious, &QPushButton::clicked, this, [navigate] { navigate(0); });
    connect(mNext, &QPushButton::clicked, this, [navigate] { navigate(1); });
    update();
}

void SearchPageControl::setSegments(std::optional<bool> previous, std::optional<bool> next)
{
    if (previous)
        mPreviousSegment = *previous;
    if (next)
        mNextSegment = *next;
    update();
}

void SearchPageControl::setBusy(bool busy)
{
    mBusy = busy;
    update();
}

void SearchPageControl::update()
{
    mPrevious->setEnabled(!mBusy && mPreviousSegment);
    mNext->setEnabled(!mBusy && mNextSegment);
}
