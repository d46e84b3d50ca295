#include "common/network/ProxyData.h"

void ProxyData::clearProxyData()
{
    *this = ProxyData();
}
