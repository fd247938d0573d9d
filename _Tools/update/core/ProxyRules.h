#pragma once

#include <QByteArray>
#include <QString>

// Whether no_proxy, as programs on Linux read it, sends host past the proxy: a comma-separated list of
// host names, each matching itself and every name below it (a leading dot is the same), IP addresses
// matched as written, ports ignored, "*" matching every host.
bool bypassesProxy(const QString& host, const QByteArray& noProxy);
