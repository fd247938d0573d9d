/*
 * Builds a test CA and server certificates with the openssl command line, all inside the object's
 * own temporary folder. The constructor writes an openssl.cnf that holds the CA, server and
 * wrong-name extension sections, makes the test CA, and makes the one server key and request that
 * every server certificate shares; certificateFile then signs that request for each Kind on first
 * use and remembers which kinds are made. Every openssl run goes through openssl(), which keeps
 * the failure text in m_error. Once m_error is set, certificateFile and caFolder make nothing new.
 */
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>

// Each host name comes from a compile-time macro placed between two empty UTF-16 literals, so the
// pieces join into one literal.
const QString buildPrimaryHost = u"" KELVARO_TEST_PRIMARY_HOST ""_s;
const QString buildMirrorHost = u"" KELVARO_TEST_MIRROR_HOST ""_s;

namespace {

// The leaf extensions shared by the server_ext and wrong_ext sections: a non-CA server certificate
// that differs only in its subjectAltName.
QString extensions(const QString& altNames)
{
    return u"basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n"
           "extendedKeyUsage = serverAuth\nsubjectAltName = "_s
        + altNames + u"\n"_s;
}

}

TestCertificates::TestCertificates(const QStringList& extraNames)
{
    QStringList names { u"127.0.0.1"_s, u"localhost"_s, buildPrimaryHost, buildMirrorHost };
    names += extraNames;
    for (const QString& name : std::as_const(names)) {
        const QString entry = (QHostAddress(name).isNull() ? u"DNS:"_s : u"IP:"_s) + name;
        if (!m_altNames.contains(entry))
            m_altNames << entry;
    }
    // [req] and [dn] let req run without prompts, ca_ext is used by makeCa, server_ext carries
    // every alt name, and wrong_ext names one other host for WrongName.
    const QString config = u"[req]\nprompt = no\ndistinguished_name = dn\n[dn]\nCN = Kelvaro test server\n"
                           "[ca_ext]\nbasicConstraints = critical, CA:TRUE\n"
                           "keyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n"
                           "[server_ext]\n"_s
        + extensions(m_altNames.join(u", "_s)) + u"[wrong_ext]\n"_s
        + extensions(u"DNS:wrong.kelvaro.example"_s);
    QFile file(m_dir.filePath(u"openssl.cnf"_s));
    // A short write counts as a failure, because the byte count is compared with the UTF-8 size.
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size()) {
        m_error = u"cannot write "_s + file.fileName();
        return;
    }
    file.close();
    const QString ec = u"ec_paramgen_curve:P-256"_s;
    // The CA must exist before the request, and the request before any signing; Trusted is signed
    // at once, and any failure leaves its text for error().
    if (makeCa(u"ca"_s, u"/CN=Kelvaro test CA"_s)
        && openssl({ u"req"_s, u"-new"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, ec, u"-nodes"_s, u"-keyout"_s,
            keyFile(), u"-out"_s, m_dir.filePath(u"server.csr"_s), u"-config"_s, file.fileName() }))
        certificateFile(Kind::Trusted);
}

QString TestCertificates::certificateFile(Kind kind)
{
    // Indexed by int(kind), so the order must follow the Kind enum.
    static const char* const names[] = { "trusted.crt", "selfsigned.crt", "otherca.crt", "wrongname.crt" };
    const QString path = m_dir.filePath(QString::fromLatin1(names[int(kind)]));
    if (m_made.contains(kind))
        return path;
    if (!m_error.isEmpty())
        return {};
    const QString config = m_dir.filePath(u"openssl.cnf"_s);
    bool made = false;
    if (kind == Kind::SelfSigned) {
        made = openssl({ u"req"_s, u"-x509"_s, u"-new"_s, u"-key"_s, keyFile(), u"-days"_s, u"30"_s,
            u"-out"_s, path, u"-config"_s, config, u"-extensions"_s, u"server_ext"_s });
    } else {
        const QString ca = kind == Kind::OtherCa ? u"otherca"_s : u"ca"_s;
        // OtherCa makes its second CA on first use. The serial is int(kind) + 2, so Trusted gets
        // 2, OtherCa 4 and WrongName 5.
        made = (kind != Kind::OtherCa || makeCa(ca, u"/CN=Kelvaro other CA"_s))
            && openssl({ u"x509"_s, u"-req"_s, u"-in"_s, m_dir.filePath(u"server.csr"_s), u"-CA"_s,
                m_dir.filePath(ca + u".crt"_s), u"-CAkey"_s, m_dir.filePath(ca + u".key"_s), u"-set_serial"_s,
                QString::number(int(kind) + 2), u"-days"_s, u"30"_s, u"-out"_s, path, u"-extfile"_s, config,
                u"-extensions"_s, kind == Kind::WrongName ? u"wrong_ext"_s : u"server_ext"_s });
    }
    if (!made)
        return {};
    m_made << kind;
    return path;
}

QString TestCertificates::caFolder()
{
    const QString folder = m_dir.filePath(u"cadir"_s);
    if (QFile::exists(folder + u"/ca.crt"_s))
        return folder;
    // The CA certificate is copied into its own folder, where openssl rehash adds the hash-named
    // link that SSL_CERT_DIR lookups need.
    if (!m_error.isEmpty() || !QDir().mkpath(folder) || !QFile::copy(caFile(), folder + u"/ca.crt"_s)) {
        m_error += u" cannot make "_s + folder;
        return {};
    }
    return openssl({ u"rehash"_s, folder }) ? folder : QString();
}

bool TestCertificates::makeCa(const QString& name, const QString& subject)
{
    return openssl({ u"req"_s, u"-x509"_s, u"-new"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
        u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-keyout"_s, m_dir.filePath(name + u".key"_s), u"-out"_s,
        m_dir.filePath(name + u".crt"_s), u"-days"_s, u"30"_s, u"-subj"_s, subject, u"-config"_s,
        m_dir.filePath(u"openssl.cnf"_s), u"-extensions"_s, u"ca_ext"_s });
}

bool TestCertificates::openssl(const QStringList& arguments)
{
    QProcess process;
    // Merged channels put openssl's stderr into the output read below, so error() shows why the
    // run failed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    // A timeout after 30 s, a crash or a nonzero exit replaces m_error with the command line, the
    // output and QProcess's error text.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return true;
    m_error = u"openssl "_s + arguments.join(u' ') + u": "_s
        + QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
    return false;
}
