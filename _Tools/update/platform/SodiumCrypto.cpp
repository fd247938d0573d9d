#include "platform/SodiumCrypto.h"

#include "platform/OpenSslFileHash.h"
#include "platform/OpenSslSha256.h"

#include <sodium.h>
#include <stdexcept>

namespace {

static_assert(crypto_generichash_BYTES_MAX == Crypto::blake2b512Size);
static_assert(crypto_sign_BYTES == Crypto::ed25519SignatureSize);
static_assert(crypto_sign_PUBLICKEYBYTES == Crypto::ed25519KeySize);

// libsodium reads no byte of an empty message, but wants a pointer all the same.
const unsigned char* bytesOf(QByteArrayView view)
{
    static const unsigned char none = 0;
    return view.isEmpty() ? &none : reinterpret_cast<const unsigned char*>(view.data());
}

}

SodiumCrypto::SodiumCrypto()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

// libsodium's SHA-256 runs at a fifth of the pace of OpenSSL's, which uses the processor's instructions
// for it and is loaded with curl anyway.
std::unique_ptr<Sha256> SodiumCrypto::sha256() const
{
    return std::make_unique<OpenSslSha256>();
}

std::unique_ptr<GrowingFileHash> SodiumCrypto::hashGrowingFile(const QByteArray& path) const
{
    return std::make_unique<OpenSslFileHash>(path);
}

QByteArray SodiumCrypto::blake2b512(QByteArrayView message) const
{
    QByteArray digest(blake2b512Size, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), blake2b512Size, bytesOf(message),
        static_cast<unsigned long long>(message.size()), nullptr, 0);
    return digest;
}

bool SodiumCrypto::verifyEd25519(
    QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) const
{
    if (signature.size() != ed25519SignatureSize || publicKey.size() != ed25519KeySize)
        return false;
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message),
               static_cast<unsigned long long>(message.size()), bytesOf(publicKey))
        == 0;
}
