#pragma once

#include <QString>

// 0 when both texts are equal (compared from the end), -1 otherwise.
int FolderCompare(const QString &receiver, const QString &other);
