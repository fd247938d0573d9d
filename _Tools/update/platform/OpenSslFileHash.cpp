/*
 * Hashes a file that a writer is still growing, on a worker thread that the constructor starts.
 * The writer reports sizes through written. The worker, woken by the condition variable, preads
 * from m_hashed toward m_written and feeds OpenSSL with the lock released. finish blocks until a
 * size is hashed or a read fails, while whenHashed instead queues a callback on the application's
 * event loop. The destructor stops and joins the worker before it frees the context and closes the
 * file.
 */
#include "platform/OpenSslFileHash.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QCoreApplication>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace {

// 256 KiB per pread, the most that is hashed between two looks at the shared state.
constexpr qsizetype readSize = 256 << 10;

}

OpenSslFileHash::OpenSslFileHash(const QByteArray& path)
    : m_file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC))
    , m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 cannot start");
    // A file that cannot be opened does not throw. It marks the hash failed, so finish returns an
    // empty digest.
    m_failed = m_file < 0;
    // Started last, once every field the worker reads is set.
    m_thread = std::thread([this] { work(); });
}

OpenSslFileHash::~OpenSslFileHash()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    *m_alive = false;
    EVP_MD_CTX_free(m_context);
    if (m_file >= 0)
        ::close(m_file);
}

void OpenSslFileHash::written(qint64 size)
{
    {
        const std::lock_guard lock(m_mutex);
        // max: sizes only grow, so a smaller report that comes late cannot move the target back.
        m_written = std::max(m_written, size);
    }
    m_changed.notify_all();
}

QByteArray OpenSslFileHash::finish(qint64 size)
{
    written(size);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failed || m_hashed >= size; });
    // A failed read, or more hashed than size, gives an empty result.
    if (m_failed || m_hashed != size)
        return {};
    QByteArray digest(Sha256::digestSize, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), &length);
    return digest;
}

void OpenSslFileHash::whenHashed(qint64 size, std::function<void()> ready)
{
    {
        const std::lock_guard lock(m_mutex);
        m_written = std::max(m_written, size);
        m_readyAt = size;
        m_ready = std::move(ready);
    }
    m_changed.notify_all();
}

void OpenSslFileHash::work()
{
    QByteArray buffer(readSize, Qt::Uninitialized);
    std::unique_lock lock(m_mutex);
    while (true) {
        const auto readyNow = [this] { return m_ready && (m_failed || m_hashed >= m_readyAt); };
        // Wakes to stop, to deliver a callback, or when written bytes are still unhashed and no
        // read has failed.
        m_changed.wait(lock, [&] { return m_stopping || readyNow() || (!m_failed && m_hashed < m_written); });
        if (m_stopping)
            return;
        if (readyNow()) {
            // The application outlives this object, which may be destroyed from inside ready.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive = m_alive, ready = std::exchange(m_ready, nullptr)] {
                    if (*alive)
                        ready();
                },
                Qt::QueuedConnection);
            continue;
        }
        const qint64 offset = m_hashed;
        const qint64 wanted = std::min<qint64>(m_written - m_hashed, readSize);
        // The lock is let go for the read and the hashing, so callers of written and finish do not
        // wait on disk work.
        lock.unlock();
        ssize_t got = 0;
        do
            got = ::pread(m_file, buffer.data(), size_t(wanted), off_t(offset));
        while (got < 0 && errno == EINTR);
        if (got > 0)
            EVP_DigestUpdate(m_context, buffer.constData(), size_t(got));
        lock.lock();
        // A read error, or a zero read from a file shorter than reported, ends hashing for good.
        if (got <= 0)
            m_failed = true;
        else
            m_hashed += got;
        m_changed.notify_all();
    }
}
