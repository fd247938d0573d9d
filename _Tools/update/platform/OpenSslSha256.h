#pragma once

#include "core/Crypto.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct evp_md_ctx_st;

// SHA-256 by OpenSSL's libcrypto, which uses the processor's SHA instructions, on a thread of its own:
// add hands a copy of the bytes to that thread and returns, so that a download goes on at its own pace
// while the hash keeps up. At most queueLimit bytes wait; past that, add waits for the thread.
class OpenSslSha256 : public Sha256 {
public:
    static constexpr qsizetype queueLimit = 4 << 20;

    OpenSslSha256();
    ~OpenSslSha256() override;
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    void add(QByteArrayView bytes) override;
    QByteArray finish() override;

private:
    void work();

    evp_md_ctx_st* m_context;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qsizetype m_queued = 0;
    bool m_finishing = false;
    bool m_stopping = false;
    QByteArray m_digest;
    std::thread m_thread;
};
