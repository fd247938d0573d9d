#pragma once

#include "core/Crypto.h"

// The hashes and Ed25519 of libsodium. Throws std::runtime_error when libsodium cannot start.
class SodiumCrypto : public Crypto {
public:
    SodiumCrypto();

    std::unique_ptr<Sha256> sha256() const override;
    QByteArray blake2b512(QByteArrayView message) const override;
    bool verifyEd25519(
        QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) const override;
};
