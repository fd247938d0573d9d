/*
 * Checks how raw file-name bytes become shown text and how they are ordered. It covers isUtf8 and
 * displayName, sortedNames, and the SortedNames table built in one go, merged from two tables,
 * merged in parts, or filled by single inserts. The helpers at the top turn each result into a
 * list of bytes, so every way of building can be compared with the order sortedNames gives. The
 * large tests use 24000 names with long shared starts, mixed case, non-ASCII bytes and bytes that
 * are not UTF-8. The last test checks that FileListModel shows sorted text while its entries and
 * NameRole keep the bytes.
 */
#include "core/FileListModel.h"
#include "core/Names.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Strips each ShownName down to its bytes, so results compare directly with the expected lists in
// the data rows.
QList<QByteArray> bytesOf(const QList<ShownName>& names)
{
    QList<QByteArray> bytes;
    for (const ShownName& name : names)
        bytes << name.bytes;
    return bytes;
}

QList<QByteArray> bytesOf(const SortedNames& names)
{
    QList<QByteArray> bytes;
    for (qsizetype row = 0; row < names.size(); ++row)
        bytes << names.name(row);
    return bytes;
}

// The Builder collects names in any order; sorted is called on it as an rvalue, so the builder is
// not used afterwards.
SortedNames built(const QList<QByteArray>& names)
{
    SortedNames::Builder building;
    for (const QByteArray& name : names)
        building.add(name);
    return std::move(building).sorted();
}

// The names dealt out to a number of lists, each sorted, then merged in parts filled last to first.
SortedNames mergedInParts(const QList<QByteArray>& names, int lists, int parts)
{
    // Name i goes to list (i * 7) % lists; with 3 lists, names 0, 1, 2 and 3 go to lists 0, 1, 2
    // and 0. Lists may end up with very few names.
    QList<QList<QByteArray>> dealt(lists);
    for (qsizetype i = 0; i < names.size(); ++i)
        dealt[(i * 7) % lists] << names.at(i);
    QList<SortedNames> sorted;
    for (const QList<QByteArray>& list : std::as_const(dealt))
        sorted << built(list);
    // A Merge over the sorted lists, with the work split into the given number of parts.
    SortedNames::Merge merge(sorted, parts);
    // Parts are filled from last to first, so a wrong result would show that the merge depends on
    // fill order. A false from fill yields an empty table, which then fails the comparison.
    for (int part = merge.parts() - 1; part >= 0; --part) {
        if (!merge.fill(part))
            return {};
    }
    return std::move(merge).merged();
}

} // namespace

// Names as the file system's bytes, the texts the lists show for them and their order.
class TestNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Bytes that are not UTF-8 show as one replacement character for each bad run, followed by
    // that run's bytes written as \xHH, as the runs, cut-off and valid-after rows show.
    void displayName_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << "beep.wav"_ba << true << u"beep.wav"_s;
        QTest::newRow("UTF-8 accents") << "caf\xc3\xa9.wav"_ba << true << u"caf\u00e9.wav"_s;
        QTest::newRow("UTF-8 Cyrillic")
            << "\xd0\x9f\xd1\x80\xd0\xb8.wav"_ba << true << u"\u041f\u0440\u0438.wav"_s;
        QTest::newRow("UTF-8 outside the first plane")
            << "\xf0\x9f\x94\x94.ogg"_ba << true << QString::fromUcs4(U"\U0001F514.ogg");
        QTest::newRow("a real replacement character") << "\xef\xbf\xbd.wav"_ba << true << u"\ufffd.wav"_s;
        QTest::newRow("two bytes that are no UTF-8")
            << "\xff\xfe.wav"_ba << false << u"\ufffd\\xFF\\xFE.wav"_s;
        QTest::newRow("Latin-1") << "caf\xe9.wav"_ba << false << u"caf\ufffd\\xE9.wav"_s;
        QTest::newRow("Windows-1251")
            << "\xcf\xf0\xe8\xe2\xe5\xf2.wav"_ba << false << u"\ufffd\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2.wav"_s;
        QTest::newRow("two separate runs") << "a\x80"
                                              "b\x81"_ba
                                           << false << u"a\ufffd\\x80b\ufffd\\x81"_s;
        QTest::newRow("cut-off sequence at the end") << "x\xe2\x82"_ba << false << u"x\ufffd\\xE2\\x82"_s;
        QTest::newRow("overlong slash") << "\xc0\xaf"_ba << false << u"\ufffd\\xC0\\xAF"_s;
        QTest::newRow("overlong three bytes") << "\xe0\x80\xaf"_ba << false << u"\ufffd\\xE0\\x80\\xAF"_s;
        QTest::newRow("surrogate half") << "\xed\xa0\x80"_ba << false << u"\ufffd\\xED\\xA0\\x80"_s;
        QTest::newRow("past U+10FFFF") << "\xf4\x90\x80\x80"_ba << false << u"\ufffd\\xF4\\x90\\x80\\x80"_s;
        QTest::newRow("valid after a bad byte") << "\xff\xc3\xa9"_ba << false << u"\ufffd\\xFF\u00e9"_s;
        QTest::newRow("empty") << ""_ba << true << QString();
    }

    void displayName()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(QString, shown);
        QCOMPARE(isUtf8(bytes), utf8);
        // The leading :: picks the free function over the test slot of the same name.
        QCOMPARE(::displayName(bytes), shown);
        // Valid UTF-8 must round-trip to the same bytes, so showing such a name never alters it.
        if (utf8)
            QCOMPARE(::displayName(bytes).toUtf8(), bytes);
    }

    void sortedNames_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<QByteArray>>("sorted");
        using L = QList<QByteArray>;
        QTest::newRow("mixed case") << L { "b.wav", "C.wav", "a.wav" } << L { "a.wav", "b.wav", "C.wav" };
        QTest::newRow("capitals do not come first")
            << L { "Zebra", "apple", "Mango" } << L { "apple", "Mango", "Zebra" };
        // Names that differ only in case keep a fixed order, with the capitals first.
        QTest::newRow("equal but for case") << L { "beep", "BEEP", "Beep" } << L { "BEEP", "Beep", "beep" };
        QTest::newRow("prefix first")
            << L { "Sound10", "sound1", "SOUND" } << L { "SOUND", "sound1", "Sound10" };
        QTest::newRow("digits and punctuation before letters")
            << L { "a", "_b", "1c", "-d" } << L { "-d", "1c", "_b", "a" };
        QTest::newRow("non-ASCII folded") << L { "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "z" }
                                          << L { "z", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9" };
        QTest::newRow("bytes that are no UTF-8 among others") << L { "b.wav", "caf\xe9.wav", "a.wav",
            "\xff.wav" } << L { "a.wav", "b.wav", "caf\xe9.wav", "\xff.wav" };
        // The first is the UTF-8 text the second shows: the same text, two entries in a fixed order.
        QTest::newRow("two names shown alike")
            << L { "\xef\xbf\xbd\\xFF.wav", "\xff.wav" } << L { "\xef\xbf\xbd\\xFF.wav", "\xff.wav" };
        QTest::newRow("long names alike in their first bytes")
            << L { "ambient_000123.wav", "Ambient_000122.wav", "ambient_00012.wav", "AMBIENT_000123.wav" }
            << L { "ambient_00012.wav", "Ambient_000122.wav", "AMBIENT_000123.wav", "ambient_000123.wav" };
        QTest::newRow("long non-ASCII names alike in their first bytes")
            << L { "\xd0\x97\xd0\xb2\xd1\x83\xd0\xba-\xd0\xb1.wav",
                   "\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba-\xd0\x90.wav",
                   "\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba-\xd0\xb0.wav" }
            << L { "\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba-\xd0\x90.wav",
                   "\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba-\xd0\xb0.wav",
                   "\xd0\x97\xd0\xb2\xd1\x83\xd0\xba-\xd0\xb1.wav" };
        QTest::newRow("a folded letter beside ASCII")
            << L { "\xe2\x84\xaa", "l", "K", "k" } << L { "K", "k", "\xe2\x84\xaa", "l" };
        QTest::newRow("empty") << L {} << L {};
    }

    void sortedNames()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, sorted);
        QCOMPARE(bytesOf(::sortedNames(names)), sorted);
        // The same order whatever order the listing gave.
        std::reverse(names.begin(), names.end());
        QCOMPARE(bytesOf(::sortedNames(names)), sorted);
        std::rotate(names.begin(), names.begin() + (names.isEmpty() ? 0 : 1), names.end());
        QCOMPARE(bytesOf(::sortedNames(names)), sorted);
        // Each entry's shown text must equal what displayName gives for its bytes.
        for (const ShownName& name : ::sortedNames(names))
            QCOMPARE(name.shown(), ::displayName(name.bytes));
        // The file list's compact table keeps the same order, built at once, merged from two parts, or put
        // together one name at a time.
        QCOMPARE(bytesOf(built(names)), sorted);
        // For an odd count such as 3, half is 1: the later two names form the first table passed
        // and the first name the second.
        const qsizetype half = names.size() / 2;
        QCOMPARE(bytesOf(SortedNames::merged(built(names.mid(half)), built(names.first(half)))), sorted);
        // Three dealt lists, merged in two parts.
        QCOMPARE(bytesOf(mergedInParts(names, 3, 2)), sorted);
        SortedNames one;
        for (const QByteArray& name : names)
            one.insert(name);
        QCOMPARE(bytesOf(one), sorted);
        // find returns the row, and inserting a name already present returns its row without
        // adding it, as the size check after the loop confirms.
        for (qsizetype row = 0; row < sorted.size(); ++row) {
            QCOMPARE(one.find(sorted[row]), row);
            QCOMPARE(one.insert(sorted[row]), row);
        }
        QCOMPARE(one.size(), sorted.size());
        // -1 marks a name that is not in the table.
        QCOMPARE(one.find("absent"), -1);
        if (!sorted.isEmpty()) {
            // Removing row 0 moves every later row up by one.
            one.removeAt(0);
            QCOMPARE(bytesOf(one), sorted.mid(1));
            QCOMPARE(one.find(sorted.first()), -1);
        }
    }

    // Names beyond one block of the table (a megabyte), in mixed case, as the listing of a big folder gives
    // them.
    void aTableOfManyBlocksKeepsTheOrder()
    {
        QList<QByteArray> names;
        for (int i = 0; i < 24000; ++i) {
            // 7919 has no common factor with 24000, so (i * 7919) % 24000 gives each number from 0
            // to 23999 exactly once and each six-digit suffix appears once.
            QByteArray name = QByteArray::number((i * 7919) % 24000).rightJustified(6, '0');
            // Odd i take the capital prefix.
            name.prepend(i % 2 ? "Footsteps_on_gravel_running_take_" : "footsteps_on_gravel_running_take_");
            // Every i divisible by 3 takes the ending with a byte that is not UTF-8.
            names << name + (i % 3 ? ".wav" : "\xe9.WAV");
        }
        QList<QByteArray> sorted = bytesOf(::sortedNames(names));
        const SortedNames table = built(names);
        QCOMPARE(bytesOf(table), sorted);
        // The name at index 12345 must be found at the row the reference order gives it.
        QCOMPARE(table.find(names.at(12345)), sorted.indexOf(names.at(12345)));
    }

    // A big folder's names, sorted in parts as they are read and merged in parts at once.
    void aMergeInPartsKeepsTheOrder_data()
    {
        QTest::addColumn<int>("lists");
        QTest::addColumn<int>("parts");
        QTest::newRow("one list, one part") << 1 << 1;
        QTest::newRow("one list in parts") << 1 << 5;
        QTest::newRow("lists in one part") << 9 << 1;
        QTest::newRow("lists in parts") << 62 << 9;
        // 4000 lists get 6 of the 24000 names each, fewer than the 9 parts.
        QTest::newRow("more parts than names in some lists") << 4000 << 9;
    }

    void aMergeInPartsKeepsTheOrder()
    {
        QFETCH(int, lists);
        QFETCH(int, parts);
        QList<QByteArray> names;
        for (int i = 0; i < 24000; ++i) {
            // Long common starts, capitals, names that are not ASCII and one that is not UTF-8.
            QByteArray name = QByteArray::number((i * 7919) % 24000).rightJustified(6, '0');
            name.prepend(i % 3 == 0 ? "Footsteps_gravel_" : i % 3 == 1 ? "footsteps_gravel_" : "FOOTSTEPS_");
            // A name whose i divides by both 5 and 7, such as 35, takes the first ending.
            names << name + (i % 5 == 0 ? "\xc3\xa9.wav" : i % 7 == 0 ? "\xff.WAV" : ".wav");
        }
        const QList<QByteArray> sorted = bytesOf(::sortedNames(names));
        const SortedNames merged = mergedInParts(names, lists, parts);
        QCOMPARE(bytesOf(merged), sorted);
        QCOMPARE(merged.find(names.at(4321)), sorted.indexOf(names.at(4321)));

        // A merge told to stop gives up.
        SortedNames::Merge stopped({ built(names.first(100)), built(names.mid(100, 100)) }, 1);
        const std::atomic<bool> stop = true;
        // With the flag already set before the call, fill must return false rather than finish
        // part 0.
        QVERIFY(!stopped.fill(0, &stop));
    }

    void modelGivesBytesAndTexts()
    {
        FileListModel model;
        // Rows come out sorted, so A.ogg is row 0 and the name that is not UTF-8 is row 2.
        model.setNames("/snd/", { "b.wav"_ba, "\xff\xfe.wav"_ba, "A.ogg"_ba });
        QCOMPARE(model.rowCount(), 3);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row, 0).data().toString();
        QCOMPARE(shown, (QStringList { u"A.ogg"_s, u"b.wav"_s, u"\ufffd\\xFF\\xFE.wav"_s }));
        QCOMPARE(model.entry(2), "\xff\xfe.wav"_ba);
        QCOMPARE(model.index(2, 0).data().toString(), u"\ufffd\\xFF\\xFE.wav"_s);
        QCOMPARE(model.index(2, 0).data(FileListModel::NameRole).toByteArray(), "\xff\xfe.wav"_ba);
        // Rows out of range, -1 and 3, give an empty entry and an invalid display value.
        QCOMPARE(model.entry(-1), QByteArray());
        QCOMPARE(model.entry(3), QByteArray());
        QVERIFY(!model.index(3, 0).data().isValid());
    }
};

QTEST_APPLESS_MAIN(TestNames)
#include "tst_names.moc"
