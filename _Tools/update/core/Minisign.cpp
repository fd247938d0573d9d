/*
 * Reads minisign public key lines and .minisig files, writes a signature back in minisign's
 * layout, pulls the timestamp out of a trusted comment, and checks a file against a key. Both
 * parsers go through base64Of, which accepts only the canonical text of an exact byte count, so
 * every part has a fixed size. checkSignature parses first, compares key ids, verifies the file
 * signature, then verifies the global signature over the signature and trusted comment. Only after
 * all of these succeed does it return the trusted comment and timestamp.
 */
#include "core/Minisign.h"

#include "core/Crypto.h"
#include "core/Text.h"

#include <QList>
#include <algorithm>

namespace Minisign {

namespace {

    constexpr QByteArrayView untrustedPrefix = "untrusted comment: ";
    constexpr QByteArrayView trustedPrefix = "trusted comment: ";
    constexpr QByteArrayView timestampPrefix = "timestamp:";
    constexpr QByteArrayView prehashedName = "ED";
    constexpr QByteArrayView legacyName = "Ed";
    constexpr qsizetype algorithmSize = 2;
    // 2 + 8 + 32 = 42 bytes for a key, and 2 + 8 + 64 = 74 for a signature line.
    constexpr qsizetype keyFileSize = algorithmSize + keyIdSize + 32;
    constexpr qsizetype signatureLineSize = algorithmSize + keyIdSize + 64;
    constexpr qsizetype globalSignatureSize = 64;
    // A key line is 56 characters; this leaves room for the blanks around it and nothing more.
    constexpr qsizetype keyLineLimit = 1024;

    // Exactly size bytes in the canonical, padded base64 that minisign writes; nothing otherwise.
    std::optional<QByteArray> base64Of(QByteArrayView text, qsizetype size)
    {
        // Padded base64 of n bytes has 4 × ceil(n / 3) characters: 42 bytes give 56, 74 give 100
        // and 64 give 88. Any other length is refused before decoding.
        if (text.size() != (size + 2) / 3 * 4)
            return std::nullopt;
        const QByteArray encoded = text.toByteArray();
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // Re-encoding and comparing refuses any spelling other than the one toBase64 writes, so
        // each byte string has exactly one accepted text.
        if (!decoded || decoded.decoded.size() != size || decoded.decoded.toBase64() != encoded)
            return std::nullopt;
        return decoded.decoded;
    }

    bool isBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    KeyParse badKey(const QString& why)
    {
        return { std::nullopt, QStringLiteral("not a minisign public key: ") + why };
    }

    SignatureParse notASignature(const QString& why)
    {
        return { std::nullopt, QStringLiteral("not a minisign signature: ") + why };
    }

}

KeyParse parseKey(QByteArrayView line)
{
    // The size is bounded before the blanks are trimmed, so an overlong line is refused whatever
    // it holds.
    if (line.size() > keyLineLimit)
        return badKey(QStringLiteral("%1 bytes, more than %2").arg(line.size()).arg(keyLineLimit));
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isBlank(line.back()))
        line.chop(1);
    const std::optional<QByteArray> bytes = base64Of(line, keyFileSize);
    if (!bytes)
        return badKey(QStringLiteral("%1 is not the base64 of %2 bytes").arg(quoted(line)).arg(keyFileSize));
    const QByteArrayView algorithm = QByteArrayView(*bytes).first(algorithmSize);
    // A key always carries "Ed", even when the signatures it makes are prehashed ones.
    if (algorithm != legacyName)
        return badKey(QStringLiteral("algorithm %1, not \"Ed\"").arg(quoted(algorithm)));
    // Bytes 2 to 9 are the key id and the remaining 32 are the public key.
    return { Key { bytes->mid(algorithmSize, keyIdSize), bytes->mid(algorithmSize + keyIdSize) }, {} };
}

QString keyIdText(QByteArrayView keyId)
{
    // minisign shows the id as a little-endian number.
    QByteArray reversed = keyId.toByteArray();
    // For example, id bytes 01 02 … 08 show as "0807060504030201".
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

SignatureParse parseSignature(QByteArrayView file)
{
    if (file.size() > signatureFileLimit)
        return notASignature(
            QStringLiteral("%1 bytes, more than %2").arg(file.size()).arg(signatureFileLimit));
    QList<QByteArrayView> lines;
    // Reading stops at a fifth line, so a long file is not split further. A fourth line followed
    // by "\n\n" leaves "\n" and yields an empty fifth line, which is refused.
    while (!file.isEmpty() && lines.size() <= 4) {
        const qsizetype lf = file.indexOf('\n');
        QByteArrayView line = lf < 0 ? file : file.first(lf);
        // CRs before the LF belong to the line end, so no comment ends in one.
        while (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        file = lf < 0 ? QByteArrayView() : file.sliced(lf + 1);
    }
    if (lines.size() > 4)
        return notASignature(QStringLiteral("more than four lines"));
    if (lines.size() < 4)
        return notASignature(QStringLiteral("%1 lines, not four").arg(lines.size()));

    Signature signature;
    if (!lines[0].startsWith(untrustedPrefix))
        return notASignature(QStringLiteral("the first line is not an untrusted comment"));
    signature.untrustedComment = lines[0].sliced(untrustedPrefix.size()).toByteArray();

    const std::optional<QByteArray> signatureLine = base64Of(lines[1], signatureLineSize);
    if (!signatureLine)
        return notASignature(
            QStringLiteral("the second line is not the base64 of %1 bytes").arg(signatureLineSize));
    const QByteArrayView algorithm = QByteArrayView(*signatureLine).first(algorithmSize);
    if (algorithm == prehashedName)
        signature.algorithm = Signature::Algorithm::Prehashed;
    else if (algorithm == legacyName)
        signature.algorithm = Signature::Algorithm::Legacy;
    else
        return { std::nullopt, QStringLiteral("unknown signature algorithm ") + quoted(algorithm) };
    signature.keyId = signatureLine->mid(algorithmSize, keyIdSize);
    signature.signature = signatureLine->mid(algorithmSize + keyIdSize);

    if (!lines[2].startsWith(trustedPrefix))
        return notASignature(QStringLiteral("the third line is not a trusted comment"));
    signature.trustedComment = lines[2].sliced(trustedPrefix.size()).toByteArray();

    const std::optional<QByteArray> global = base64Of(lines[3], globalSignatureSize);
    if (!global)
        return notASignature(
            QStringLiteral("the fourth line is not the base64 of %1 bytes").arg(globalSignatureSize));
    signature.globalSignature = *global;
    return { signature, {} };
}

QByteArray signatureFileText(const Signature& signature)
{
    const QByteArrayView algorithm
        = signature.algorithm == Signature::Algorithm::Prehashed ? prehashedName : legacyName;
    // The inverse of parseSignature, with an LF after each of the four lines.
    return untrustedPrefix.toByteArray() + signature.untrustedComment + '\n'
        + (algorithm.toByteArray() + signature.keyId + signature.signature).toBase64() + '\n'
        + trustedPrefix.toByteArray() + signature.trustedComment + '\n' + signature.globalSignature.toBase64()
        + '\n';
}

std::optional<qint64> timestamp(QByteArrayView trustedComment)
{
    std::optional<qint64> value;
    int fields = 0;
    while (true) {
        const qsizetype tab = trustedComment.indexOf('\t');
        const QByteArrayView field = tab < 0 ? trustedComment : trustedComment.first(tab);
        // Every field with the prefix is counted and the last one's value kept. The count decides
        // at the end: "timestamp:10\tfile:x" gives 10, and "timestamp:1\ttimestamp:2" gives
        // nothing.
        if (field.startsWith(timestampPrefix)) {
            ++fields;
            const qint64 seconds = decimalNumber(field.sliced(timestampPrefix.size()));
            // A negative result from decimalNumber is taken as no number.
            value = seconds < 0 ? std::nullopt : std::optional<qint64>(seconds);
        }
        if (tab < 0)
            break;
        trustedComment = trustedComment.sliced(tab + 1);
    }
    return fields == 1 ? value : std::nullopt;
}

Check checkSignature(const Crypto& crypto, const Key& key, QByteArrayView file, QByteArrayView signatureFile)
{
    const SignatureParse parse = parseSignature(signatureFile);
    if (!parse.ok())
        return { parse.error, {}, {} };
    const Signature& signature = *parse.signature;
    // Key ids are compared before any verification, so a file signed by another key is logged as
    // such and not as a bad signature.
    if (signature.keyId != key.keyId)
        return { QStringLiteral("signed by another key (%1, not %2)")
                     .arg(keyIdText(signature.keyId), keyIdText(key.keyId)),
            {}, {} };
    // A prehashed signature is checked against the BLAKE2b-512 digest of the file, a legacy one
    // against the file's bytes.
    const bool signedFile = signature.algorithm == Signature::Algorithm::Prehashed
        ? crypto.verifyEd25519(signature.signature, crypto.blake2b512(file), key.publicKey)
        : crypto.verifyEd25519(signature.signature, file, key.publicKey);
    if (!signedFile)
        return { QStringLiteral("the signature does not verify"), {}, {} };
    // The global signature ties the trusted comment to this signature, so a comment or timestamp
    // taken from another signature fails here.
    if (!crypto.verifyEd25519(
            signature.globalSignature, signature.signature + signature.trustedComment, key.publicKey))
        return { QStringLiteral("the trusted comment does not verify"), {}, {} };
    return { {}, signature.trustedComment, timestamp(signature.trustedComment) };
}

}
