/*
 * Checks planUpdate, which turns the paths listed in info.ver into planned entries. Each entry has
 * a path with forward slashes, a download URL under the base and, when a parsed SHA-256 list is
 * given, its expected sum and the patches the list offers for it. sum() makes a 32-byte digest of
 * one repeated byte, sumsLine() writes it as a list line with two spaces before the path, and
 * listOf() wraps entry names in a FetchList. The tests plan without a list, with a list that
 * supplies sums and patches, and with a list that lacks an entry.
 */
#include "core/Sha256Sums.h"
#include "core/UpdatePlan.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The base ends in '/', so each entry's path is appended to it to give its URL.
const QString base = u"http://updates.example/projects/kelvaro/"_s;

QByteArray sum(char fill)
{
    // 32 bytes is the length of a SHA-256 digest; toHex() turns it into 64 characters.
    return QByteArray(32, fill);
}

QByteArray sumsLine(char fill, const QByteArray& path)
{
    return sum(fill).toHex() + "  " + path + '\n';
}

FetchList listOf(const QStringList& entries)
{
    FetchList list;
    list.entries = entries;
    return list;
}

}

// The plan of a run, made without a window, a network or a disk.
class UpdatePlanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entriesWithoutASignedList_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("url");

        // The entry keeps its backslashes, the path uses '/', and the space becomes %20 in the
        // URL.
        QTest::newRow("backslashes") << u"data\\maps\\a b.map"_s << u"data\\maps\\a b.map"_s
                                     << QByteArray("data/maps/a b.map") << base + u"data/maps/a%20b.map"_s;
        // A listed entry spelt with slashes comes back spelt with backslashes, while its path
        // keeps '/'.
        QTest::newRow("slashes") << u"sounds/fx/hit.wav"_s << u"sounds\\fx\\hit.wav"_s
                                 << QByteArray("sounds/fx/hit.wav") << base + u"sounds/fx/hit.wav"_s;
        // A path that climbs above the base is still planned but gets no URL, so it is not fetched
        // and downloads() is 0.
        QTest::newRow("above the base")
            << u"..\\ver.txt"_s << u"..\\ver.txt"_s << QByteArray("../ver.txt") << QString();
        // The non-ASCII name keeps its Latin-1 bytes in path, and the URL percent-encodes those
        // bytes (%E9, %E0) rather than UTF-8.
        QTest::newRow("8-bit name") << u"d\u00e9j\u00e0.txt"_s << u"d\u00e9j\u00e0.txt"_s
                                    << QByteArray("d\xe9j\xe0.txt") << base + u"d%E9j%E0.txt"_s;
    }
    void entriesWithoutASignedList()
    {
        QFETCH(QString, listed);
        QFETCH(QString, entry);
        QFETCH(QByteArray, path);
        QFETCH(QString, url);

        // nullptr stands for no signed list.
        const UpdatePlan plan = planUpdate(listOf({ listed }), base, nullptr);

        QVERIFY(plan.ok());
        QCOMPARE(plan.entries.size(), 1);
        const PlannedEntry& planned = plan.entries.first();
        QCOMPARE(planned.entry, entry);
        QCOMPARE(planned.path, path);
        QCOMPARE(planned.fetched(), !url.isEmpty());
        if (planned.fetched())
            QCOMPARE(QString::fromLatin1(planned.url->toEncoded()), url);
        QCOMPARE(plan.downloads(), url.isEmpty() ? 0 : 1);
        QVERIFY(planned.expected.isEmpty());
        // Without a list, any installed copy may have a patch.
        QVERIFY(!planned.patches);
    }

    void signedListGivesSumsAndPatches()
    {
        const QByteArray fromA = sum('\xa1');
        const QByteArray fromB = sum('\xb2');
        // Besides the sums for the two entries, there are two patch files for a.pak, named after
        // the hex sum of the copy each one patches from, and one whose from-part is not hex. The
        // plan ignores that last one, so a.pak has two patches.
        const QByteArray text = sumsLine('\x11', "data/a.pak") + sumsLine('\x22', "b.txt")
            + sumsLine('\x33', "data/a.pak.from-" + fromA.toHex() + ".zst")
            + sumsLine('\x44', "data/a.pak.from-" + fromB.toHex() + ".zst")
            + sumsLine('\x55', "data/a.pak.from-nothex.zst");
        const Sha256SumsParse sums = Sha256Sums::parse(text);
        QVERIFY(sums.ok());

        // sums.sums is dereferenced only after ok() has been checked.
        const UpdatePlan plan = planUpdate(listOf({ u"data\\a.pak"_s, u"b.txt"_s }), base, &*sums.sums);

        QCOMPARE(plan.refusal, QString());
        QCOMPARE(plan.entries.size(), 2);
        const PlannedEntry& a = plan.entries[0];
        QCOMPARE(a.expected, sum('\x11'));
        QVERIFY(a.patches);
        QCOMPARE(a.patches->size(), 2);
        QCOMPARE(a.patchFrom(fromA)->sha256, sum('\x33'));
        QCOMPARE(a.patchFrom(fromB)->sha256, sum('\x44'));
        // No patch is listed from the target sum itself, so patchFrom gives nothing for it.
        QVERIFY(!a.patchFrom(sum('\x11')));
        QCOMPARE(QString::fromLatin1(patchUrl(base, a, fromA)->toEncoded()),
            base + u"data/a.pak.from-"_s + QString::fromLatin1(fromA.toHex()) + u".zst"_s);
        // Every patch URL of an entry starts with patchUrlPrefix for that entry.
        QVERIFY(QString::fromLatin1(patchUrl(base, a, fromA)->toEncoded())
                    .startsWith(QString::fromLatin1(patchUrlPrefix(base, a))));
        // A signed list without a patch for an entry: no installed copy has one.
        const PlannedEntry& b = plan.entries[1];
        QCOMPARE(b.expected, sum('\x22'));
        QVERIFY(b.patches);
        QVERIFY(b.patches->isEmpty());
    }

    void anEntryTheSignedListLacksRefusesTheRelease()
    {
        const Sha256SumsParse sums = Sha256Sums::parse(sumsLine('\x11', "a.txt"));
        QVERIFY(sums.ok());

        const UpdatePlan plan = planUpdate(listOf({ u"a.txt"_s, u"data\\b.txt"_s }), base, &*sums.sums);

        QVERIFY(!plan.ok());
        // The refusal names the missing entry with '/' and leaves no entries planned, even though
        // a.txt was in the list.
        QCOMPARE(plan.refusal, u"data/b.txt is not in the signed list"_s);
        QVERIFY(plan.entries.isEmpty());
    }
};

QTEST_GUILESS_MAIN(UpdatePlanTest)
#include "tst_updateplan.moc"
