#pragma once

#include <QString>

#include <functional>

class QWidget;

// "Would you like to delete the selected item(s)?": through `ask` when set (the shell's or a
// test's), else a Yes/No panel over `parent` whose Escape and close box answer No. True for Yes.
bool askDeleteSelectedItems(QWidget *parent, const std::function<bool(const QString &)> &ask);
