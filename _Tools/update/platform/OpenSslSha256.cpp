#include "platform/OpenSslSha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

constexpr qsizetype pieceSize = 256 << 10;

}

OpenSslSha256::OpenSslSha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 cannot start");
    m_thread = std::thread([this] { work(); });
}

OpenSslSha256::~OpenSslSha256()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    EVP_MD_CTX_free(m_context);
}

void OpenSslSha256::add(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qsizetype size = std::min(bytes.size(), pieceSize);
        QByteArray piece(bytes.data(), size);
        bytes = bytes.sliced(size);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queued < queueLimit; });
        m_queued += piece.size();
        m_queue.push_back(std::move(piece));
        lock.unlock();
        m_changed.notify_all();
    }
}

QByteArray OpenSslSha256::finish()
{
    std::unique_lock lock(m_mutex);
    m_finishing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_finishing; });
    return std::exchange(m_digest, {});
}

void OpenSslSha256::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stopping || m_finishing || !m_queue.empty(); });
        if (m_stopping)
            return;
        if (!m_queue.empty()) {
            const QByteArray piece = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            EVP_DigestUpdate(m_context, piece.constData(), size_t(piece.size()));
            lock.lock();
            m_queued -= piece.size();
            m_changed.notify_all();
            continue;
        }
        // Finishing, and everything added has been hashed.
        QByteArray digest(digestSize, Qt::Uninitialized);
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), &size);
        EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
        m_digest = digest;
        m_finishing = false;
        m_changed.notify_all();
    }
}
