#pragma once

#include <QString>

#include <functional>

// The files an engine run spills its output into: each is read in name order, removed, and its
// text handed on, until `stop` answers true. A missing folder holds nothing.
namespace RunOutputFiles {
void take(const QString &folder, const std::function<bool()> &stop, const std::function<void(const QString &text)> &handle);
}
