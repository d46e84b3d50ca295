#pragma once

#include <QColor>

// NSColor(Extention): the colours the applications share beyond the palette's.

// The light red of warnings: red 1.0, green 0.5, blue 0.09.
QColor lightRedColor();
