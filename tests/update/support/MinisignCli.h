#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real minisign tool with a key pair of its own, made without a password in a temporary folder that
// lives as long as this. A failure of the tool ends the test with its output.
class MinisignCli {
public:
    enum class Form {
        Prehashed, // minisign's default: Ed25519 over the file's BLAKE2b-512
        Legacy, // -l: Ed25519 over the file itself
    };

    MinisignCli();

    QString publicKeyFile() const;
    QString secretKeyFile() const;
    // The base64 line of the .pub file, the updater's form of the key.
    QByteArray publicKeyLine() const;
    // The key id as the .pub file's comment names it, left-padded to 16 hex digits.
    QString keyIdShown() const;

    // Signs the file at path into signaturePath (path + ".minisig" when empty). An empty trustedComment
    // leaves minisign's own: "timestamp:<now>\tfile:<name>", and "\thashed" when prehashed.
    void signFile(const QString& path, Form form = Form::Prehashed, const QByteArray& trustedComment = {},
        const QString& signaturePath = {}) const;
    // The .minisig of bytes, signed as a file of that name.
    QByteArray sign(const QByteArray& bytes, Form form = Form::Prehashed,
        const QByteArray& trustedComment = {}, const QString& name = QStringLiteral("SHA256SUMS")) const;
    // Whether minisign -V takes the signature of the file at path with this key pair.
    bool verify(const QString& path, const QString& signaturePath = {}) const;

    // The trusted comment minisign writes by default for a file of that name signed at timestamp.
    static QByteArray defaultTrustedComment(
        qint64 timestamp, const QString& name, Form form = Form::Prehashed);

private:
    QList<QByteArray> publicKeyFileLines() const;
    // minisign's output; the test ends when it fails and mayFail is not set.
    static QByteArray run(const QStringList& arguments, bool mayFail, bool* succeeded = nullptr);

    QTemporaryDir m_dir;
};
