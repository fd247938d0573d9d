#pragma once

#include "core/Fetcher.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

using namespace Qt::StringLiterals;

// A sink that keeps the body in memory, as a staged copy would on the disk: a begin at offset 0 drops
// what it holds. failAfter bytes written, its writes fail.
class MemorySink : public BodySink {
public:
    bool begin(const BodyStart& start) override
    {
        starts.append(start);
        bytes.truncate(start.offset);
        return !failBegin;
    }
    bool write(QByteArrayView data) override
    {
        if (failAfter >= 0 && bytes.size() + data.size() > failAfter)
            return false;
        bytes.append(data);
        return true;
    }
    QString error() const override { return u"cannot write"_s; }

    QByteArray bytes;
    QList<BodyStart> starts;
    qint64 failAfter = -1;
    bool failBegin = false;
};

// Runs one fetch to its end on the event loop and gives its result; a fetch that never reports within
// timeoutMs fails the wait with the error "no report".
FetchResult fetchNow(Fetcher& fetcher, const QUrl& url, BodySink* sink = nullptr,
    const Fetcher::Progress& progress = {}, int timeoutMs = 60000);
FetchResult fetchNow(Fetcher& fetcher, const Fetcher::Request& request, int timeoutMs = 60000);
