#include "platform/SodiumCrypto.h"

#include <sodium.h>
#include <stdexcept>

namespace {

static_assert(crypto_hash_sha256_BYTES == Sha256::digestSize);
static_assert(crypto_generichash_BYTES_MAX == Crypto::blake2b512Size);
static_assert(crypto_sign_BYTES == Crypto::ed25519SignatureSize);
static_assert(crypto_sign_PUBLICKEYBYTES == Crypto::ed25519KeySize);

// libsodium reads no byte of an empty message, but wants a pointer all the same.
const unsigned char* bytesOf(QByteArrayView view)
{
    static const unsigned char none = 0;
    return view.isEmpty() ? &none : reinterpret_cast<const unsigned char*>(view.data());
}

class SodiumSha256 : public Sha256 {
public:
    SodiumSha256() { crypto_hash_sha256_init(&m_state); }

    void add(QByteArrayView bytes) override
    {
        crypto_hash_sha256_update(&m_state, bytesOf(bytes), static_cast<unsigned long long>(bytes.size()));
    }

    QByteArray finish() override
    {
        QByteArray digest(digestSize, Qt::Uninitialized);
        crypto_hash_sha256_final(&m_state, reinterpret_cast<unsigned char*>(digest.data()));
        crypto_hash_sha256_init(&m_state);
        return digest;
    }

private:
    crypto_hash_sha256_state m_state;
};

}

SodiumCrypto::SodiumCrypto()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::unique_ptr<Sha256> SodiumCrypto::sha256() const
{
    return std::make_unique<SodiumSha256>();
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
