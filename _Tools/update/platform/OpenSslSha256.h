#pragma once

#include "core/Crypto.h"

struct evp_md_ctx_st;

// SHA-256 by OpenSSL's libcrypto, which uses the processor's SHA instructions where it has them: fast
// enough to hash a download on the window's thread as it arrives without slowing it.
class OpenSslSha256 : public Sha256 {
public:
    OpenSslSha256();
    ~OpenSslSha256() override;
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    void add(QByteArrayView bytes) override;
    QByteArray finish() override;

private:
    evp_md_ctx_st* m_context;
};
