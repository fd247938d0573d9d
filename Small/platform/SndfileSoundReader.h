#pragma once

#include "core/SoundReader.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Reads facts and peaks with libsndfile, fed through callbacks with the checked stream that playing reads,
// on one worker thread that lives as long as the reader.
class SndfileSoundReader final : public SoundReader {
    Q_OBJECT
public:
    explicit SndfileSoundReader(QObject* parent = nullptr);
    ~SndfileSoundReader() override;

    void read(const QByteArray& path) override;
    void cancel() override;

    // A peaks batch is sent once this long has passed since the one before.
    static constexpr int BatchMilliseconds = 40;

private:
    struct Job {
        QByteArray path;
        quint64 id = 0;
        std::atomic<bool> dropped = false;
    };

    void work();
    void run(const std::shared_ptr<Job>& job);
    // Sends a report of the job to the reader's thread, where it counts only while the job is the last asked.
    template <typename Report> void report(const Job& job, Report&& emitReport);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::shared_ptr<Job> m_next; // waiting for the worker
    std::shared_ptr<Job> m_running;
    bool m_quit = false;
    quint64 m_lastId = 0;
    std::atomic<quint64> m_current = 0; // the job whose reports count; 0 for none
    std::thread m_worker;
};
