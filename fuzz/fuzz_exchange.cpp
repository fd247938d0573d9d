// One whole exchange of the updater's fetch without a socket: an arbitrary response handed over as curl
// hands it (the head a line at a time, then the body in pieces), then the end. The first byte picks the
// request (into memory or a sink, the rest of a file or the whole), the size of the body's pieces and
// whether the transfer ended cleanly; the second whether the transport saw excess. Checked: the outcome
// is one of its kinds with a reason when it fails, a body that counts is exactly what was kept and within
// the limits, an encoded or overlong body never counts, a part is continued only by its own version's rest
// (any other answer to a rest asks for the whole file), and the outcome is the same whatever the pieces.
// The bytes after the response drive the run-wide pace rules, against a plain reading of them.
#include "core/Exchange.h"
#include "core/Pace.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

class MemorySink : public BodySink {
public:
    bool begin(const BodyStart& start) override
    {
        if (start.offset == 0)
            bytes.clear();
        ++begins;
        started = start;
        return true;
    }
    bool write(QByteArrayView data) override
    {
        bytes.append(data);
        return true;
    }
    QString error() const override { return QStringLiteral("sink"); }

    QByteArray bytes;
    int begins = 0;
    BodyStart started;
};

struct Run {
    Exchange::Outcome outcome;
    QByteArray sunk;
    int begins = 0;
    BodyStart started;
};

constexpr Exchange::Limits limits { 2048, 512, 4096, 5 };

Run exchange(QByteArrayView response, uint8_t config, uint8_t excess, qsizetype piece)
{
    MemorySink sink;
    Fetcher::Request request;
    request.url = QUrl(QStringLiteral("http://updates.example/f"));
    if (config & 1)
        request.sink = &sink;
    if (config & 2) {
        request.resumeFrom = 100;
        request.resumeTotal = 1000;
        request.validator = "\"v\"";
    }
    Exchange exchange(request, limits);
    exchange.startHop(request.url, { bool(config & 4), bool(config & 8) });
    // The head as curl gives it: each line with its end, the final head's empty line last.
    Framing::HeadReader reader(limits.head);
    QByteArrayView rest = response;
    bool going = true;
    while (going && !rest.isEmpty() && reader.state() == Framing::HeadReader::State::Reading) {
        const qsizetype lf = rest.indexOf('\n');
        const qsizetype size = lf < 0 ? rest.size() : lf + 1;
        reader.take(rest.first(size));
        going = exchange.headerLine(rest.first(size));
        rest = rest.sliced(size);
    }
    while (going && !rest.isEmpty()) {
        const qsizetype size = std::min(piece, rest.size());
        going = exchange.body(rest.first(size));
        rest = rest.sliced(size);
    }
    if (excess)
        exchange.excess(excess);
    Run run;
    run.outcome = exchange.finish(going && (config & 16), QUrl(QStringLiteral("https://updates.example/g")));
    run.sunk = sink.bytes;
    run.begins = sink.begins;
    run.started = sink.started;
    return run;
}

bool same(const Run& a, const Run& b)
{
    // What a failed fetch left in its sink depends on where in a piece it stopped.
    return a.outcome.kind == b.outcome.kind && a.outcome.result.status == b.outcome.result.status
        && a.outcome.result.error == b.outcome.result.error && a.outcome.result.body == b.outcome.result.body
        && a.outcome.result.bytes == b.outcome.result.bytes
        && a.outcome.result.webPage == b.outcome.result.webPage
        && a.outcome.result.wholeNeeded == b.outcome.result.wholeNeeded
        && (!a.outcome.result.ok() || a.sunk == b.sunk);
}

// The final head names a content coding other than identity.
bool encoded(QByteArrayView response)
{
    Framing::HeadReader reader(limits.head);
    while (!response.isEmpty() && reader.state() == Framing::HeadReader::State::Reading) {
        const qsizetype lf = response.indexOf('\n');
        const qsizetype size = lf < 0 ? response.size() : lf + 1;
        reader.take(response.first(size));
        response = response.sliced(size);
    }
    for (const QByteArray& value : reader.head().values("Content-Encoding")) {
        for (const QByteArray& coding : value.split(',')) {
            const QByteArray name = coding.trimmed().toLower();
            if (!name.isEmpty() && name != "identity")
                return true;
        }
    }
    return false;
}

void pace(QByteArrayView steps)
{
    constexpr qint64 stallMs = 3000;
    constexpr qint64 floor = 1024;
    constexpr qint64 windowMs = 3000;
    Pace pace(stallMs, floor, windowMs, 300);
    qint64 now = 0;
    qint64 last = 0;
    qint64 start = 0;
    pace.begin(now);
    for (qsizetype i = 0; i + 1 < steps.size(); i += 2) {
        now += 10 * uint8_t(steps[i]);
        const qint64 bytes = 16 * uint8_t(steps[i + 1]);
        if (bytes > 0) {
            pace.arrived(now, bytes);
            last = now;
        }
        const QString why = pace.judge(now);
        const bool stalled = now - last >= stallMs;
        if (stalled != why.startsWith(QStringLiteral("nothing received")))
            abort();
        // Within the first window nothing but silence fails.
        if (now - start < windowMs && !why.isEmpty() && !stalled)
            abort();
        // The fetches failed: the next ones start the traffic afresh.
        if (!why.isEmpty()) {
            pace.begin(now);
            last = start = now;
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t config = data[0];
    const uint8_t excess = (data[1] & 0x80) ? data[1] & 0x7f : 0;
    QByteArrayView input(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    // The response, then after a line of its own the pace's steps.
    const qsizetype split = input.indexOf("\n--pace--\n");
    const QByteArrayView response = split < 0 ? input : input.first(split);
    if (split >= 0)
        pace(input.sliced(split + 10));

    const qsizetype piece = 1 + (config >> 5) * 7;
    const Run whole = exchange(response, config, excess, std::max<qsizetype>(response.size(), 1));
    const Run bytewise = exchange(response, config, excess, 1);
    const Run pieces = exchange(response, config, excess, piece);
    if (!same(whole, bytewise) || !same(whole, pieces))
        abort();

    const FetchResult& result = whole.outcome.result;
    switch (whole.outcome.kind) {
    case Exchange::Outcome::Kind::Transport:
        if (result.ok() || !result.error.isEmpty())
            abort();
        break;
    case Exchange::Outcome::Kind::Follow:
        if (result.ok() || !result.error.isEmpty() || !whole.outcome.next.isValid())
            abort();
        break;
    case Exchange::Outcome::Kind::Report:
        if (result.ok() == !result.error.isEmpty())
            abort();
        break;
    }
    if (result.webPage && !result.ok())
        abort();
    // An answer that does not continue the part asked for reaches no sink, and only a rest asks for it.
    if (result.wholeNeeded
        && (result.ok() || whole.begins != 0 || !(config & 2)
            || whole.outcome.kind != Exchange::Outcome::Kind::Report))
        abort();
    // A sink continues its part only with the rest asked for, of the part's own version.
    if (whole.begins > 0 && whole.started.offset != 0
        && (!(config & 2) || whole.started.offset != 100 || whole.started.validator != "\"v\""))
        abort();
    if (result.ok()) {
        if (excess || encoded(response))
            abort();
        if (config & 1) {
            if (!result.body.isEmpty() || whole.begins != 1 || whole.sunk.size() != result.bytes)
                abort();
        } else if (result.body.size() != result.bytes || result.body.size() > limits.memory) {
            abort();
        }
    }
    return 0;
}
