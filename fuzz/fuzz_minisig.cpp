// The updater's parse of minisign signature files and public key lines, and its check of a file against
// them, on arbitrary bytes. The first byte decides what the Ed25519 checks answer (bit 0: the file's
// signature, bit 1: the trusted comment's) and bit 2 checks against another key than the seeds'; the rest
// is the signature file, and also a key line. The hashes are real (Qt's BLAKE2b-512); Ed25519 is a
// recording stand-in, since the seeds' signatures are real but the fuzzer's never are.
// Checked: a parsed signature written out again parses the same and, for a file with LF line ends, is the
// file itself; a key's base64 is the line; the check asks for exactly the verifications minisign makes, in
// its order, and is ok only when each says yes; the timestamp agrees with a second reading.
#include "core/Crypto.h"
#include "core/Minisign.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

struct Verification {
    QByteArray signature;
    QByteArray message;
    QByteArray publicKey;
};

class RecordingCrypto : public Crypto {
public:
    explicit RecordingCrypto(uint8_t answers)
        : m_answers(answers)
    {
    }

    std::unique_ptr<Sha256> sha256() const override { abort(); }
    std::unique_ptr<GrowingFileHash> hashGrowingFile(const QByteArray&) const override { abort(); }
    QByteArray blake2b512(QByteArrayView message) const override
    {
        return QCryptographicHash::hash(message, QCryptographicHash::Blake2b_512);
    }
    bool verifyEd25519(
        QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) const override
    {
        const bool answer = (m_answers >> calls.size()) & 1;
        calls.append({ signature.toByteArray(), message.toByteArray(), publicKey.toByteArray() });
        return answer;
    }

    mutable QList<Verification> calls;

private:
    uint8_t m_answers;
};

bool same(const Minisign::Signature& a, const Minisign::Signature& b)
{
    return a.algorithm == b.algorithm && a.keyId == b.keyId && a.signature == b.signature
        && a.untrustedComment == b.untrustedComment && a.trustedComment == b.trustedComment
        && a.globalSignature == b.globalSignature;
}

// The timestamp read another way: the tab-separated fields split apart, the one timestamp field's digits.
std::optional<qint64> timestampAgain(const QByteArray& comment)
{
    QList<QByteArray> values;
    for (const QByteArray& field : comment.split('\t')) {
        if (field.startsWith("timestamp:"))
            values.append(field.mid(10));
    }
    if (values.size() != 1 || values[0].isEmpty() || values[0].size() > 18)
        return std::nullopt;
    for (const char c : values[0]) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return values[0].toLongLong();
}

Minisign::Key keyOf(const char* line)
{
    const Minisign::KeyParse parse = Minisign::parseKey(line);
    if (!parse.ok())
        abort();
    return *parse.key;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The key the seeds were signed with, and another.
    static const Minisign::Key seedKey = keyOf("RWTmonCky/u8px0rmGyWmMZkvtbop1f8Mc/qfbBSoVFYEi2kW+UfikYr");
    static const Minisign::Key otherKey = keyOf("RWRnwXm94E/h+DHqQhF0XNnNzcNfHfZale689veD0K+osN21bEX+zY7m");
    static const QByteArray file
        = "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7  a.txt\n";
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const Minisign::KeyParse keyParse = Minisign::parseKey(input);
    if (keyParse.ok() == !keyParse.error.isEmpty())
        abort();
    if (keyParse.ok()) {
        const Minisign::Key& key = *keyParse.key;
        if (key.keyId.size() != 8 || key.publicKey.size() != 32
            || ("Ed" + key.keyId + key.publicKey).toBase64() != input.trimmed()
            || Minisign::keyIdText(key.keyId).size() != 16)
            abort();
    }

    const Minisign::SignatureParse parse = Minisign::parseSignature(input);
    if (parse.ok() == !parse.error.isEmpty())
        abort();
    if (parse.ok()) {
        const Minisign::Signature& signature = *parse.signature;
        if (signature.keyId.size() != 8 || signature.signature.size() != 64
            || signature.globalSignature.size() != 64)
            abort();
        for (const QByteArray& comment : { signature.untrustedComment, signature.trustedComment }) {
            if (comment.contains('\n') || comment.endsWith('\r'))
                abort();
        }
        const QByteArray written = Minisign::signatureFileText(signature);
        const Minisign::SignatureParse again = Minisign::parseSignature(written);
        if (!again.ok() || !same(*again.signature, signature))
            abort();
        if (!input.contains('\r') && input.endsWith('\n') && written != input)
            abort();
        if (Minisign::timestamp(signature.trustedComment) != timestampAgain(signature.trustedComment))
            abort();
    }

    const Minisign::Key& key = flags & 4 ? otherKey : seedKey;
    const RecordingCrypto crypto(flags);
    const Minisign::Check check = Minisign::checkSignature(crypto, key, file, input);
    if (!parse.ok()) {
        if (check.error != parse.error || !crypto.calls.isEmpty())
            abort();
        return 0;
    }
    const Minisign::Signature& signature = *parse.signature;
    if (signature.keyId != key.keyId) {
        if (!check.error.startsWith(u"signed by another key") || !crypto.calls.isEmpty())
            abort();
        return 0;
    }
    const bool prehashed = signature.algorithm == Minisign::Signature::Algorithm::Prehashed;
    if (crypto.calls.isEmpty() || crypto.calls.size() > 2)
        abort();
    const Verification& first = crypto.calls[0];
    if (first.signature != signature.signature || first.publicKey != key.publicKey
        || first.message != (prehashed ? crypto.blake2b512(file) : file))
        abort();
    if (!(flags & 1)) {
        if (check.error != u"the signature does not verify" || crypto.calls.size() != 1)
            abort();
        return 0;
    }
    if (crypto.calls.size() != 2)
        abort();
    const Verification& second = crypto.calls[1];
    if (second.signature != signature.globalSignature || second.publicKey != key.publicKey
        || second.message != signature.signature + signature.trustedComment)
        abort();
    if (!(flags & 2)) {
        if (check.error != u"the trusted comment does not verify")
            abort();
        return 0;
    }
    if (!check.ok() || check.trustedComment != signature.trustedComment
        || check.timestamp != Minisign::timestamp(signature.trustedComment))
        abort();
    return 0;
}
