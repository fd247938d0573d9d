#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Where the updater's network settings come from the environment, as programs on Linux read them.

// Whether no_proxy, as programs on Linux read it, sends host past the proxy: a comma-separated list of
// host names, each matching itself and every name below it (a leading dot is the same), IP addresses
// matched as written, ports ignored, "*" matching every host.
bool bypassesProxy(const QString& host, const QByteArray& noProxy);

// The trusted certificates of the system the updater runs on, which need not be the system it was built
// on: the bundle SSL_CERT_FILE names, else the first of the places Linux systems keep theirs that exists.
// Empty when SSL_CERT_DIR alone names them, or none is found.
QByteArray trustedCertificates(const QByteArray& certFile, const QByteArray& certDir,
    const std::function<bool(const QByteArray&)>& exists);
