/*
 * Wraps an OpenSSL digest context for SHA-256. add feeds it bytes, and finish returns the digest
 * and starts the context over, so one object can hash several inputs in turn.
 */
#include "platform/OpenSslSha256.h"

#include <openssl/evp.h>

#include <stdexcept>

OpenSslSha256::OpenSslSha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 cannot start");
}

OpenSslSha256::~OpenSslSha256()
{
    EVP_MD_CTX_free(m_context);
}

void OpenSslSha256::add(QByteArrayView bytes)
{
    EVP_DigestUpdate(m_context, bytes.data(), size_t(bytes.size()));
}

QByteArray OpenSslSha256::finish()
{
    QByteArray digest(digestSize, Qt::Uninitialized);
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), &size);
    EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
    return digest;
}
