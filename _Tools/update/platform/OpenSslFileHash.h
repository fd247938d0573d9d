#pragma once

#include "core/Crypto.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct evp_md_ctx_st;

// The SHA-256 of a growing file on a thread of its own, which reads the file (from the page cache, right
// behind its writer) and hashes it with OpenSSL: a download is hashed at the pace it arrives on a second
// core, and what is left when it ends is hashed while its copy is flushed to the disk.
class OpenSslFileHash : public GrowingFileHash {
public:
    explicit OpenSslFileHash(const QByteArray& path);
    ~OpenSslFileHash() override;
    OpenSslFileHash(const OpenSslFileHash&) = delete;
    OpenSslFileHash& operator=(const OpenSslFileHash&) = delete;

    void written(qint64 size) override;
    QByteArray finish(qint64 size) override;
    void whenHashed(qint64 size, std::function<void()> ready) override;

private:
    void work();

    int m_file;
    evp_md_ctx_st* m_context;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_written = 0;
    qint64 m_hashed = 0;
    bool m_failed = false;
    bool m_stopping = false;
    // Read and cleared on the thread that asked only.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void()> m_ready;
    qint64 m_readyAt = 0;
    std::thread m_thread;
};
