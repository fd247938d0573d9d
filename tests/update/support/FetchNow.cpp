#include "support/FetchNow.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// Spins the event loop until the callback fills result. On timeout it cancels the fetcher before
// result, which the callback captures by reference, goes out of scope.
FetchResult fetchNow(Fetcher& fetcher, const Fetcher::Request& request, int timeoutMs)
{
    std::optional<FetchResult> result;
    fetcher.start(request, [&result](const FetchResult& done) { result = done; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs)) {
        fetcher.cancelAll();
        FetchResult none;
        none.error = u"no report"_s;
        return none;
    }
    return *result;
}

FetchResult fetchNow(
    Fetcher& fetcher, const QUrl& url, BodySink* sink, const Fetcher::Progress& progress, int timeoutMs)
{
    // Other Request fields keep their defaults.
    Fetcher::Request request;
    request.url = url;
    request.sink = sink;
    request.progress = progress;
    return fetchNow(fetcher, request, timeoutMs);
}
