#pragma once

#include "core/Exchange.h"
#include "core/Fetcher.h"

// Why an exchange ended before its head was whole, in words: the network, the proxy, TLS, as curl tells
// it through the easy handle, its result code and its error buffer.
FetchResult curlTransportError(
    void* easy, int code, const char* errors, const Exchange& exchange, Exchange::Route route);
