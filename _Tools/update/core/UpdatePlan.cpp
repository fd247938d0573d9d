/*
 * Builds a run's per-entry plan from info.ver's list, and gives the server addresses of each
 * entry's patches. For each listed entry, planUpdate records both path forms and the address. With
 * a signed list, it also records the expected SHA-256 and the listed patches. One fetched entry
 * missing from that list empties the whole plan and sets its refusal. takePatchList then fills
 * patches from an unsigned list, with their sums left empty.
 */
#include "core/UpdatePlan.h"

#include "core/Patches.h"
#include "core/Paths.h"
#include "core/Sha256Sums.h"

int UpdatePlan::downloads() const
{
    int count = 0;
    for (const PlannedEntry& entry : entries)
        count += entry.fetched() ? 1 : 0;
    return count;
}

const PlannedPatch* PlannedEntry::patchFrom(QByteArrayView oldSha256) const
{
    if (!patches)
        return nullptr;
    for (const PlannedPatch& patch : *patches) {
        // The first listed patch whose from matches wins.
        if (patch.from == oldSha256)
            return &patch;
    }
    return nullptr;
}

UpdatePlan planUpdate(const FetchList& list, const QString& serverBaseUrl, const Sha256Sums* sums)
{
    UpdatePlan plan;
    plan.refusal = list.refusal;
    for (const QString& listed : list.entries) {
        PlannedEntry planned;
        planned.entry = listed;
        // With "data/a.pak" listed, entry becomes "data\a.pak" and path "data/a.pak", whichever
        // separator the list used.
        planned.entry.replace(QLatin1Char('/'), QLatin1Char('\\'));
        planned.path = QString(planned.entry).replace(QLatin1Char('\\'), QLatin1Char('/')).toLatin1();
        planned.url = entryUrl(serverBaseUrl, QString::fromLatin1(planned.path));
        // An entry with no address gets no sum or patches, so expected stays empty for it.
        if (sums && planned.fetched()) {
            // Each file fetched is one the maker listed, in its address's form.
            planned.expected = sums->sha256(planned.path).value_or(QByteArray());
            // A missing sum and an empty one are refused alike.
            if (planned.expected.isEmpty()) {
                plan.refusal
                    = QString::fromLatin1(planned.path) + QStringLiteral(" is not in the signed list");
                // Clearing entries leaves nothing to fetch, and the refusal makes ok() false.
                plan.entries.clear();
                return plan;
            }
            QList<PlannedPatch> patches;
            for (const QByteArray& from : Patches::listedFrom(*sums, planned.path))
                patches << PlannedPatch { from, Patches::listedPatch(*sums, planned.path, from).value() };
            // This is set even when it is empty, which records that the signed list was consulted
            // and has no patch.
            planned.patches = patches;
        }
        plan.entries << planned;
    }
    return plan;
}

void takePatchList(UpdatePlan& plan, const Sha256Sums* patches)
{
    for (PlannedEntry& planned : plan.entries) {
        if (!planned.fetched())
            continue;
        QList<PlannedPatch> listed;
        for (const QByteArray& from :
            patches ? Patches::listedFrom(*patches, planned.path) : QList<QByteArray>())
            listed << PlannedPatch { from, QByteArray() };
        planned.patches = listed;
    }
}

std::optional<QUrl> patchUrl(
    const QString& serverBaseUrl, const PlannedEntry& entry, QByteArrayView oldSha256)
{
    return entryUrl(serverBaseUrl, QString::fromLatin1(Patches::nameFor(entry.path, oldSha256)));
}

QByteArray patchUrlPrefix(const QString& serverBaseUrl, const PlannedEntry& entry)
{
    const std::optional<QUrl> url
        = entryUrl(serverBaseUrl, QString::fromLatin1(Patches::namePrefix(entry.path)));
    // An empty array is returned when entryUrl gives no address.
    return url ? url->toEncoded() : QByteArray();
}
