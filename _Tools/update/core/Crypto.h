#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>

// A SHA-256 computed over bytes given piece by piece, so that a large file is hashed as it arrives.
class Sha256 {
public:
    static constexpr qsizetype digestSize = 32;

    virtual ~Sha256() = default;
    virtual void add(QByteArrayView bytes) = 0;
    // The 32 raw bytes of the digest of everything added since the start or the last finish, which
    // begins a new one.
    virtual QByteArray finish() = 0;
};

// The SHA-256 of a file while it is being written: told how far the file has been written, it reads and
// hashes the file that far on its own, so that the hash keeps pace with a download without holding its
// bytes. The file only grows while it is hashed.
class GrowingFileHash {
public:
    virtual ~GrowingFileHash() = default;
    // The file holds its bytes up to size now.
    virtual void written(qint64 size) = 0;
    // The 32 raw bytes of the digest of the file's first size bytes, once they are all hashed; empty when
    // the file could not be read that far.
    virtual QByteArray finish(qint64 size) = 0;
    // The file holds its bytes up to size: ready is called from the calling thread's event loop once they
    // are hashed (or the file could not be read that far), so that finish(size) then returns at once.
    // Never called from inside, nor once this is gone.
    virtual void whenHashed(qint64 size, std::function<void()> ready) = 0;
};

// The hashes and the signature check that the updater's trust rests on.
class Crypto {
public:
    static constexpr qsizetype blake2b512Size = 64;
    static constexpr qsizetype ed25519SignatureSize = 64;
    static constexpr qsizetype ed25519KeySize = 32;

    virtual ~Crypto() = default;
    virtual std::unique_ptr<Sha256> sha256() const = 0;
    // The SHA-256 of the file at path, as it is written from its first byte on.
    virtual std::unique_ptr<GrowingFileHash> hashGrowingFile(const QByteArray& path) const = 0;
    // The unkeyed BLAKE2b with a 64-byte digest.
    virtual QByteArray blake2b512(QByteArrayView message) const = 0;
    // Whether signature is publicKey's Ed25519 signature of message; false for a signature or key of
    // the wrong size.
    virtual bool verifyEd25519(
        QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) const = 0;
};
