#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// The update host names of this build.
extern const QString buildPrimaryHost;
extern const QString buildMirrorHost;

// A test CA and server certificates made with openssl in a temporary folder of their own. The server
// certificates name IP 127.0.0.1, localhost, the build's update host names and the extra names.
class TestCertificates {
public:
    enum class Kind {
        Trusted, // signed by the test CA
        SelfSigned, // signed by its own key
        OtherCa, // signed by a second CA that caFile() does not hold
        WrongName, // signed by the test CA for wrong.kelvaro.example only
    };

    // Makes the test CA and the Trusted certificate; error() says why when openssl fails.
    explicit TestCertificates(const QStringList& extraNames = {});
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    QString error() const { return m_error; }
    // The test CA's certificate in PEM: what SSL_CERT_FILE names for a client that trusts the test CA.
    QString caFile() const { return m_dir.filePath(u"ca.crt"_s); }
    // A folder holding the test CA under its hash name, as SSL_CERT_DIR names one; empty when openssl
    // fails (error() says why).
    QString caFolder();
    // The key of every server certificate.
    QString keyFile() const { return m_dir.filePath(u"server.key"_s); }
    // The kind's certificate in PEM, made on first use; empty when openssl fails (error() says why).
    QString certificateFile(Kind kind);
    // The subjectAltName entries of the server certificates, as openssl writes them ("IP:127.0.0.1").
    QStringList subjectAltNames() const { return m_altNames; }

private:
    bool openssl(const QStringList& arguments);
    bool makeCa(const QString& name, const QString& subject);

    QTemporaryDir m_dir;
    QStringList m_altNames;
    QList<Kind> m_made;
    QString m_error;
};
