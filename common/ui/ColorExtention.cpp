#include "common/ui/ColorExtention.h"

QColor lightRedColor()
{
    return QColor::fromRgbF(1.0f, 0.5f, 0.09f, 1.0f);
}
