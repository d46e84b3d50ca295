#include "common/platform/SystemErrorText.h"

#include <clocale>
#include <cstring>

#include <locale.h>

QString SystemErrorText::of(int error)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!c)
        return QStringLiteral("error %1").arg(error);
    return QString::fromUtf8(strerror_l(error, c));
}
