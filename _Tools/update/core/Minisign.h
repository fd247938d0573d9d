#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

class Crypto;

// The public key and signature files of the stock minisign tool, and the check of a file against them.
// Every input is taken as hostile: each part is bounded and checked for its exact size.
namespace Minisign {

constexpr qsizetype keyIdSize = 8;
// A signature file is four short lines; anything longer is no signature of minisign's.
constexpr qsizetype signatureFileLimit = 16 << 10;

struct Key {
    QByteArray keyId; // 8 bytes, in the order the file holds them
    QByteArray publicKey; // 32 bytes of Ed25519
};

struct KeyParse {
    std::optional<Key> key;
    QString error; // when there is no key: why, for the log

    bool ok() const { return key.has_value(); }
};

// The base64 line of a minisign .pub file: "Ed", the key id and the key. Blanks and line ends around it
// are not part of it.
KeyParse parseKey(QByteArrayView line);

// The key id as minisign shows it: 16 upper-case hex digits.
QString keyIdText(QByteArrayView keyId);

struct Signature {
    enum class Algorithm {
        Prehashed, // "ED": Ed25519 over the BLAKE2b-512 of the file, minisign's default
        Legacy, // "Ed": Ed25519 over the file itself
    };
    Algorithm algorithm = Algorithm::Prehashed;
    QByteArray keyId; // 8 bytes
    QByteArray signature; // 64 bytes
    QByteArray untrustedComment; // the first line's text after "untrusted comment: "
    QByteArray trustedComment; // the third line's text after "trusted comment: "
    QByteArray globalSignature; // 64 bytes, over signature followed by trustedComment
};

struct SignatureParse {
    std::optional<Signature> signature;
    // When there is none: "not a minisign signature: ...", or "unknown signature algorithm ...".
    QString error;

    bool ok() const { return signature.has_value(); }
};

// A .minisig file: four lines, each ended by LF (CR LF taken too; the last line end may be missing).
SignatureParse parseSignature(QByteArrayView file);

// The .minisig file of signature as minisign writes it.
QByteArray signatureFileText(const Signature& signature);

// The seconds of the trusted comment's one "timestamp:<seconds>" field among its tab-separated fields;
// nothing when there is none, more than one, or its value is not 1 to 18 decimal digits.
std::optional<qint64> timestamp(QByteArrayView trustedComment);

struct Check {
    // Empty when file is what key signed and the trusted comment is the one it signed with it; else
    // the reason for the log: "not a minisign signature: ...", "unknown signature algorithm ...",
    // "signed by another key (...)", "the signature does not verify", "the trusted comment does not verify".
    QString error;
    QByteArray trustedComment; // when ok
    std::optional<qint64> timestamp; // when ok and the trusted comment has one

    bool ok() const { return error.isEmpty(); }
};

// Checks the signature file against file and key: the key id, the signature of the file (or of its
// BLAKE2b-512 for a prehashed one), and the global signature over the signature and trusted comment.
Check checkSignature(const Crypto& crypto, const Key& key, QByteArrayView file, QByteArrayView signatureFile);

}
