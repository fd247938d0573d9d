#pragma once

#include "core/Crypto.h"

// Ed25519 and BLAKE2b of libsodium, SHA-256 of OpenSSL. Throws std::runtime_error when libsodium cannot
// start.
class SodiumCrypto : public Crypto {
public:
    SodiumCrypto();

    std::unique_ptr<Sha256> sha256() const override;
    std::unique_ptr<GrowingFileHash> hashGrowingFile(const QByteArray& path) const override;
    QByteArray blake2b512(QByteArrayView message) const override;
    bool verifyEd25519(
        QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) const override;
};
