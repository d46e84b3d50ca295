#pragma once

#include <QString>

// Creates the folder and any missing parents; errors are ignored.
void createDirectoryHierarchyAtPath(const QString &path);
