#pragma once

#include "core/ProxyRoutes.h"

// The proxy the system's settings (the desktop's, else http_proxy and its kin) name for an address.
ProxyRoute qtSystemProxy(const QUrl& url);
