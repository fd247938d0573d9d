/*
 * Drives the minisign executable through QProcess. The constructor generates a key pair without a
 * password into the temporary folder. signFile and verify build command lines, and sign writes
 * bytes into a fresh subfolder and reads back the .minisig file made beside them. The public key
 * helpers parse the .pub file's two lines. Every run goes through run, which ends the test with
 * qFatal on failure unless mayFail is set.
 */
#include "support/MinisignCli.h"

#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

MinisignCli::MinisignCli()
{
    if (!m_dir.isValid())
        qFatal("minisign: no temporary folder");
    // -G generates the key pair, and -W leaves the secret key without a password, so later signing
    // needs no input.
    run({ u"-G"_s, u"-W"_s, u"-p"_s, publicKeyFile(), u"-s"_s, secretKeyFile() }, false);
}

QString MinisignCli::publicKeyFile() const
{
    return m_dir.filePath(u"key.pub"_s);
}

QString MinisignCli::secretKeyFile() const
{
    return m_dir.filePath(u"key.sec"_s);
}

QList<QByteArray> MinisignCli::publicKeyFileLines() const
{
    QFile file(publicKeyFile());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("minisign: cannot read %s", qPrintable(publicKeyFile()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The first line must be the comment and the second the base64 key. A trailing newline only
    // adds an empty last part.
    if (lines.size() < 2 || !lines[0].startsWith("untrusted comment: minisign public key "))
        qFatal("minisign: %s is not a public key file", qPrintable(publicKeyFile()));
    return lines;
}

QByteArray MinisignCli::publicKeyLine() const
{
    return publicKeyFileLines().at(1);
}

QString MinisignCli::keyIdShown() const
{
    const QByteArray comment = publicKeyFileLines().at(0);
    // The id is the comment's last word, padded on the left with '0' to 16 characters, so a
    // 14-character id gains two zeros.
    return QString::fromLatin1(comment.mid(comment.lastIndexOf(' ') + 1)).rightJustified(16, u'0');
}

void MinisignCli::signFile(
    const QString& path, Form form, const QByteArray& trustedComment, const QString& signaturePath) const
{
    QStringList arguments { u"-S"_s, u"-s"_s, secretKeyFile(), u"-m"_s, path, u"-x"_s,
        signaturePath.isEmpty() ? path + u".minisig"_s : signaturePath };
    if (form == Form::Legacy)
        arguments << u"-l"_s;
    if (!trustedComment.isEmpty())
        arguments << u"-t"_s << QString::fromUtf8(trustedComment);
    run(arguments, false);
}

QByteArray MinisignCli::sign(
    const QByteArray& bytes, Form form, const QByteArray& trustedComment, const QString& name) const
{
    // Each call gets its own subfolder, so signing two byte strings under one name never clashes.
    // The folder is removed when sign returns.
    const QTemporaryDir folder(m_dir.filePath(u"sign-XXXXXX"_s));
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.flush())
        qFatal("minisign: cannot write %s", qPrintable(path));
    // The file is closed so its bytes are complete before minisign reads them.
    file.close();
    signFile(path, form, trustedComment);
    QFile signature(path + u".minisig"_s);
    if (!signature.open(QIODevice::ReadOnly))
        qFatal("minisign: no signature beside %s", qPrintable(path));
    return signature.readAll();
}

bool MinisignCli::verify(const QString& path, const QString& signaturePath) const
{
    bool verified = false;
    run({ u"-V"_s, u"-p"_s, publicKeyFile(), u"-m"_s, path, u"-x"_s,
            signaturePath.isEmpty() ? path + u".minisig"_s : signaturePath },
        true, &verified);
    return verified;
}

QByteArray MinisignCli::defaultTrustedComment(qint64 timestamp, const QString& name, Form form)
{
    // For example, timestamp 100, name SHA256SUMS and a prehashed form give
    // "timestamp:100\tfile:SHA256SUMS\thashed".
    return "timestamp:" + QByteArray::number(timestamp) + "\tfile:" + QFile::encodeName(name)
        + (form == Form::Prehashed ? "\thashed" : "");
}

QByteArray MinisignCli::run(const QStringList& arguments, bool mayFail, bool* succeeded)
{
    QProcess minisign;
    minisign.setProcessChannelMode(QProcess::MergedChannels);
    // No terminal to ask for a password from: a key that wants one fails at once.
    minisign.setStandardInputFile(QProcess::nullDevice());
    minisign.start(u"minisign"_s, arguments);
    // Gives the tool 30 seconds. A timeout, a crash and a nonzero exit code all count as failure.
    const bool ok = minisign.waitForFinished(30000) && minisign.exitStatus() == QProcess::NormalExit
        && minisign.exitCode() == 0;
    // Because the channels are merged, this holds stdout and stderr together, in the order they
    // were written.
    const QByteArray output = minisign.readAll();
    if (succeeded)
        *succeeded = ok;
    if (!ok && !mayFail)
        qFatal("minisign %s failed: %s%s", qPrintable(arguments.join(u' ')), output.constData(),
            qPrintable(minisign.errorString()));
    return output;
}
