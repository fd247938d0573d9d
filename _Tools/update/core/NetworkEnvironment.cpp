/*
 * Decides from a comma-separated no-proxy list whether a host is reached directly, and picks the
 * certificate bundle file for TLS: an explicit file, nothing when only a folder is set, else the
 * first well-known system bundle that exists.
 */
#include "core/NetworkEnvironment.h"

#include <QList>

bool bypassesProxy(const QString& host, const QByteArray& noProxy)
{
    // The host is lower-cased, loses the brackets around an IPv6 address, and loses one trailing
    // dot.
    QString name = host.toLower();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    for (const QByteArray& item : noProxy.split(',')) {
        QString entry = QString::fromLatin1(item.trimmed()).toLower();
        if (entry == QLatin1String("*"))
            return true;
        // A bracketed entry keeps what is inside the brackets and drops any port. An entry with
        // exactly one colon is host:port, while more colons mean a bare IPv6 address kept whole.
        if (entry.startsWith(QLatin1Char('['))) {
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            entry = close < 0 ? QString() : entry.mid(1, close - 1);
        } else if (entry.count(QLatin1Char(':')) == 1) {
            entry = entry.section(QLatin1Char(':'), 0, 0);
        }
        // Leading dots go, so ".example.com" and "example.com" both match that domain and its
        // subdomains. "a.example.com" matches, "badexample.com" does not.
        while (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (entry.endsWith(QLatin1Char('.')))
            entry.chop(1);
        if (entry.isEmpty())
            continue;
        if (name == entry || name.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

QByteArray trustedCertificates(const QByteArray& certFile, const QByteArray& certDir,
    const std::function<bool(const QByteArray&)>& exists)
{
    if (!certFile.isEmpty())
        return certFile;
    // A certificate folder without a file means no bundle is guessed.
    if (!certDir.isEmpty())
        return {};
    for (const char* bundle : { "/etc/ssl/certs/ca-certificates.crt", // Debian, Ubuntu, Arch
             "/etc/pki/tls/certs/ca-bundle.crt", // Fedora, RHEL
             "/etc/ssl/ca-bundle.pem", // openSUSE
             "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", // CentOS
             "/etc/ssl/cert.pem" }) { // Alpine
        if (exists(bundle))
            return bundle;
    }
    return {};
}
