// The updater's HTTP framing rules on an arbitrary response. The first byte picks the head's size limit
// (below 0x80: 16 bytes more than its value, so that the limit is reached; else the fetch's 64 KiB); the
// rest is the response as the socket gives it. Checked: a head parses alike whatever part of it has
// arrived, the framing and the judgement keep their rules, and a chunked body decodes to the same data and
// the same end whether it arrives whole, a byte at a time or in pieces.
#include "core/Framing.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace Framing;

namespace {

constexpr qsizetype fetchHeadLimit = 64 << 10;

struct Decoded {
    QByteArray data;
    bool done = false;
    bool bad = false;
    QString error;
    qsizetype used = 0; // bytes of the input taken before the decoder stopped
};

Decoded decode(QByteArrayView input, qsizetype piece)
{
    ChunkDecoder decoder;
    Decoded out;
    for (qsizetype at = 0; at < input.size() && !decoder.done() && !decoder.bad(); at += piece) {
        const QByteArrayView part = input.sliced(at, std::min(piece, input.size() - at));
        QByteArrayView rest = part;
        while (!rest.isEmpty() && !decoder.done() && !decoder.bad())
            out.data += decoder.take(rest);
        out.used = at + (part.size() - rest.size());
    }
    out.done = decoder.done();
    out.bad = decoder.bad();
    out.error = decoder.error();
    return out;
}

bool same(const Decoded& a, const Decoded& b)
{
    return a.data == b.data && a.done == b.done && a.bad == b.bad && a.error == b.error
        && (!a.done || a.used == b.used);
}

bool sameHead(const HeadParse& a, const HeadParse& b)
{
    return a.state == b.state && a.size == b.size && a.head.status == b.head.status
        && a.head.minorVersion == b.head.minorVersion && a.head.headers == b.head.headers;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype limit = data[0] < 0x80 ? 16 + data[0] : fetchHeadLimit;
    const QByteArrayView response(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const HeadParse parse = parseHead(response, limit);
    // Less of the response: a head not yet whole needs more; a whole head is read the same.
    for (const qsizetype cut : { response.size() / 2, response.size() - 1 }) {
        if (cut < 0)
            continue;
        const HeadParse early = parseHead(response.first(cut), limit);
        switch (parse.state) {
        case HeadParse::State::NeedMore:
            if (early.state != HeadParse::State::NeedMore)
                abort();
            break;
        case HeadParse::State::Bad:
            if (early.state == HeadParse::State::Done)
                abort();
            break;
        case HeadParse::State::Done:
            if (cut < parse.size ? early.state != HeadParse::State::NeedMore : !sameHead(early, parse))
                abort();
            break;
        }
    }
    if (parse.state == HeadParse::State::Bad && parse.error.isEmpty())
        abort();
    if (parse.state != HeadParse::State::Done)
        return 0;
    if (parse.size <= 0 || parse.size > response.size() || parse.size > limit || parse.head.status < 0
        || parse.head.status > 999)
        abort();

    const ResponseHead& head = parse.head;
    // Fed a line at a time, as curl hands a head over, the head reads the same, or its interim heads are
    // passed over.
    {
        HeadReader reader(limit);
        QByteArrayView rest = response.first(parse.size);
        while (!rest.isEmpty() && reader.state() == HeadReader::State::Reading) {
            const qsizetype lf = rest.indexOf('\n');
            const qsizetype size = lf < 0 ? rest.size() : lf + 1;
            reader.take(rest.first(size));
            rest = rest.sliced(size);
        }
        const bool interim = head.status >= 100 && head.status < 200 && head.status != 101;
        if (reader.state() == HeadReader::State::Done
            && (interim || reader.head().status != head.status || reader.head().headers != head.headers))
            abort();
        if (!interim && reader.state() != HeadReader::State::Done)
            abort();
    }
    // Asked for the rest of a file: what continues it starts exactly where asked, runs to the file's end and
    // is of the part's version; an answer that does not continue it asks for the whole file, and only then.
    {
        const RangeAsked asked { 1 + (data[0] & 0x7f), 1000, "\"v\"" };
        const BodyFraming rest = bodyFraming(head, asked);
        if (rest.kind != BodyFraming::Kind::Refused && head.status == 206
            && (rest.offset != asked.from || rest.total != asked.total
                || rest.length != asked.total - asked.from || validatorOf(head) != asked.validator))
            abort();
        if (rest.wholeNeeded
            && (rest.kind != BodyFraming::Kind::Refused || rest.reason.isEmpty()
                || (head.status != 206 && head.status != 416)))
            abort();
        if (head.status == 416 && !rest.wholeNeeded)
            abort();
        // A part of no named version is continued by nothing; the whole file asked for is never that.
        if (bodyFraming(head).wholeNeeded
            || (head.status == 206
                && bodyFraming(head, { asked.from, asked.total, {} }).kind != BodyFraming::Kind::Refused))
            abort();
        if (rest.kind != BodyFraming::Kind::Refused && head.status != 200 && head.status != 206)
            abort();
        if (head.status == 200 && rest.kind != bodyFraming(head).kind)
            abort();
    }
    const BodyFraming framing = bodyFraming(head);
    const QByteArrayView body = response.sliced(parse.size);
    const qint64 bytes = body.size();
    const QString cutJudged = judge(head, bytes, TransferEnd::ConnectionEnded);
    const QString endJudged = judge(head, bytes, TransferEnd::BodyEnd);
    switch (framing.kind) {
    case BodyFraming::Kind::Refused:
        if (framing.reason.isEmpty() || cutJudged != framing.reason || endJudged != framing.reason)
            abort();
        break;
    case BodyFraming::Kind::Stream:
        if (head.status != 200 || head.majorVersion != 2 || !endJudged.isEmpty() || cutJudged.isEmpty())
            abort();
        break;
    case BodyFraming::Kind::Length:
        if (head.status != 200 || framing.length < 0 || !head.values("Transfer-Encoding").isEmpty()
            || head.values("Content-Length").isEmpty())
            abort();
        if (!judge(head, framing.length, TransferEnd::ConnectionEnded).isEmpty()
            || judge(head, framing.length + 1, TransferEnd::BodyEnd).isEmpty()
            || (framing.length > 0 && judge(head, framing.length - 1, TransferEnd::BodyEnd).isEmpty())
            || cutJudged.isEmpty() != (bytes == framing.length))
            abort();
        break;
    case BodyFraming::Kind::Chunked: {
        if (head.status != 200 || head.majorVersion != 1 || head.minorVersion == 0
            || !head.values("Content-Length").isEmpty() || !endJudged.isEmpty() || cutJudged.isEmpty())
            abort();
        const Decoded whole = decode(body, std::max<qsizetype>(body.size(), 1));
        if (whole.data.size() > body.size() || whole.used > body.size()
            || (whole.bad && whole.error.isEmpty()))
            abort();
        if (!same(whole, decode(body, 1)) || !same(whole, decode(body, 1 + (data[0] & 0x3f))))
            abort();
        break;
    }
    }
    return 0;
}
