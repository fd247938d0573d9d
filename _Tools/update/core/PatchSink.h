#pragma once

#include "core/Patches.h"
#include "core/Staging.h"

// A patch's staged copy that judges the patch by its first bytes as they arrive, so that a page, a patch
// over the window or a patch no smaller than its file stops its download at once. A part continued was
// judged when it began.
class PatchSink : public BodySink {
public:
    PatchSink(StagedCopy& copy, qint64 freeBytes)
        : m_copy(copy)
        , m_freeBytes(freeBytes)
    {
    }

    bool begin(const BodyStart& start) override
    {
        m_checking = start.offset == 0;
        m_total = start.total;
        m_head.clear();
        return m_copy.begin(start);
    }
    bool write(QByteArrayView bytes) override
    {
        if (!m_refusal.isEmpty())
            return false;
        if (m_checking) {
            m_head.append(bytes.first(std::min(bytes.size(), Patches::headSize - m_head.size())));
            const Patches::HeadCheck check = Patches::checkHead(m_head, m_total, m_freeBytes);
            if (!check.needMore || m_head.size() >= Patches::headSize) {
                m_checking = false;
                if (!check.ok()) {
                    m_refusal = check.refusal;
                    return false;
                }
            }
        }
        return m_copy.write(bytes);
    }
    bool flush() override { return m_copy.flush(); }
    QString error() const override { return m_refusal.isEmpty() ? m_copy.error() : m_refusal; }
    // Why the patch was refused; empty when its bytes were not what stopped it.
    const QString& refusal() const { return m_refusal; }
    // Stops the download at its next bytes.
    void refuse(const QString& why) { m_refusal = why; }

private:
    StagedCopy& m_copy;
    qint64 m_freeBytes;
    qint64 m_total = -1;
    bool m_checking = false;
    QByteArray m_head;
    QString m_refusal;
};
