/*
 * Checks the minisign and SHA256SUMS parsing and checking code against the minisign, sha256sum and
 * b2sum programs and against the sign-update script named by SIGN_UPDATE_SCRIPT. initTestCase
 * makes two signers with MinisignCli, parses the first one's public key into m_key and signs one
 * fixed list in four ways. The data functions derive hostile variants from those signatures with
 * withLine, withDecodedLine, pastLastByte and flipped, and each test feeds a row to one parser or
 * checker and compares its error text exactly. RawFolder and writeRaw keep file names as raw
 * bytes, so names that are not UTF-8 reach the programs unchanged.
 */
#include "core/Minisign.h"
#include "core/Sha256Sums.h"
#include "platform/SodiumCrypto.h"
#include "support/MinisignCli.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace Qt::StringLiterals;
using Form = MinisignCli::Form;
using Algorithm = Minisign::Signature::Algorithm;

namespace {

// The output and exit code of a program run in folder.
struct Ran {
    // Stays -1 when the program does not start, does not end within the time limit or crashes.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program's input is the null device, so one that reads input ends at once instead of waiting;
// it gets 60 seconds. Output and errors are read even after a failure, so failure messages can
// show them.
Ran runIn(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Ran ran;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        ran.exitCode = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// A temporary folder that may hold names that are not UTF-8, which QTemporaryDir cannot remove.
class RawFolder {
public:
    // Removes the tree through std::filesystem by the name's raw bytes, ignoring errors; the
    // QTemporaryDir member is destroyed only after this body runs.
    ~RawFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Writes a file at a path of bytes, so that names that are not UTF-8 keep their bytes.
bool writeRaw(const QByteArray& path, const QByteArray& bytes)
{
    // Parent folders are made first, so a nested path such as data/maps/deep/forest.map is written
    // in one call. The stream's state after close is the result, so a failed open, write or close
    // gives false.
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    out.close();
    return bool(out);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // Empty both for an empty file and for one that cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The signature file with its line index (0 to 3) replaced.
QByteArray withLine(const QByteArray& file, int index, const QByteArray& line)
{
    // A file ending in LF splits into five pieces, the last empty, and join puts the final LF
    // back.
    QList<QByteArray> lines = file.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

QByteArray lineOf(const QByteArray& file, int index)
{
    return file.split('\n').at(index);
}

// The signature file with the bytes that a base64 line holds changed by change.
template <typename Change> QByteArray withDecodedLine(const QByteArray& file, int index, Change change)
{
    // Decoded, changed and encoded again with padding, so the line is well-formed base64 whose
    // decoded bytes are what the row chose.
    QByteArray bytes = QByteArray::fromBase64(lineOf(file, index));
    change(bytes);
    return withLine(file, index, bytes.toBase64());
}

// The signature file grown or shrunk to size bytes by its untrusted comment.
QByteArray withSize(const QByteArray& file, qsizetype size)
{
    // bare is the file with an empty comment; the comment is then filled with size - bare.size()
    // letters. With a bare file of 300 bytes and a size of 16384, that is 16084 letters.
    const QByteArray bare = withLine(file, 0, "untrusted comment: ");
    return withLine(file, 0, "untrusted comment: " + QByteArray(size - bare.size(), 'c'));
}

// The padded base64 line with a bit set in the last character's bits past the data, which a lax decoder
// drops.
QByteArray pastLastByte(QByteArray line)
{
    // The standard base64 alphabet in index order.
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The character before the first '=', so the line must be padded. Flipping the lowest of its
    // six bits changes only bits past the data: a 74-byte line ends in three characters for two
    // bytes, 18 bits for 16, and a 64-byte line in two characters for one byte, 12 bits for 8.
    const qsizetype last = line.indexOf('=') - 1;
    line[last] = alphabet[alphabet.indexOf(line[last]) ^ 1];
    return line;
}

QByteArray flipped(QByteArray bytes, qsizetype at)
{
    // Flips the lowest bit of the byte at that index.
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

QByteArray keyLine(const QByteArray& algorithm, const QByteArray& id, const QByteArray& key)
{
    // "Ed", an 8-byte id and a 32-byte key make the 42 bytes a public key line must decode to; the
    // rows change one part to break it.
    return (algorithm + id + key).toBase64();
}

QByteArray sumOf(const QByteArray& bytes)
{
    // The raw 32-byte SHA-256; toHex gives the 64 digits of a sha256sum line.
    std::unique_ptr<Sha256> sha = SodiumCrypto().sha256();
    sha->add(bytes);
    return sha->finish();
}

}

class TestSignatures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // m_signer signs every file here and gives m_key; m_other only gives a second key for the
        // rows about another signer.
        m_signer = std::make_unique<MinisignCli>();
        m_other = std::make_unique<MinisignCli>();
        // Every test compares with m_key, so a key that does not parse stops them all here.
        const Minisign::KeyParse parse = Minisign::parseKey(m_signer->publicKeyLine());
        QVERIFY2(parse.ok(), qPrintable(parse.error));
        m_key = *parse.key;
        // Two lines in sha256sum's format, used only as bytes to sign; the sums in them are never
        // checked against anything.
        m_list = "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7  a.txt\n"
                 "105be003e1a7b3d08edcb5a4af79599e74e8c9396f501fdf127012353597a4a4  info.ver\n";
        // The list in minisign's default form, in the legacy form, and by the other key, then a
        // different body with a trusted comment given in full.
        m_prehashed = m_signer->sign(m_list);
        m_legacy = m_signer->sign(m_list, Form::Legacy);
        m_byOther = m_other->sign(m_list);
        m_ofAnotherFile = m_signer->sign("another list\n", Form::Prehashed, "timestamp:1\tfile:SHA256SUMS");
    }

    void publicKey_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error"); // empty: the key parses to the signer's; "...": the error's end

        const QByteArray good = m_signer->publicKeyLine();
        const QByteArray id = m_key.keyId;
        const QByteArray key = m_key.publicKey;
        QTest::newRow("as minisign writes it") << good << u""_s;
        // Blanks and a line end around the key are accepted; the whole .pub file, which adds its
        // comment line, is not.
        QTest::newRow("blanks and a CR LF around it") << " \t" + good + "\r\n" << u""_s;
        // Only the end is shared: the message's start quotes the hostile input, so publicKey
        // compares these rows by start and end.
        const QString notBase64 = u"... is not the base64 of 42 bytes"_s;
        QTest::newRow("the whole .pub file") << readFile(m_signer->publicKeyFile()) << notBase64;
        QTest::newRow("empty") << QByteArray()
                               << u"not a minisign public key: \"\" is not the base64 of 42 bytes"_s;
        QTest::newRow("one character short") << good.chopped(1) << notBase64;
        // A blank inside breaks the base64 even though blanks around the key are accepted.
        QTest::newRow("a blank inside") << good.first(20) + ' ' + good.sliced(20) << notBase64;
        QTest::newRow("41 bytes") << keyLine("Ed", id, key.chopped(1)) << notBase64;
        QTest::newRow("43 bytes") << keyLine("Ed", id, key + 'x') << notBase64;
        // 42 bytes encode to exactly 56 characters without padding, so an added '=' is refused.
        QTest::newRow("padding after it") << good + '=' << notBase64;
        // Each whole group of three 0xfb bytes encodes to "+/v7", and the replace turns '+' and
        // '/' into '-' and '_'; only the standard alphabet is accepted.
        QTest::newRow("the URL-safe alphabet")
            << keyLine("Ed", id, QByteArray(32, '\xfb')).replace('+', '-').replace('/', '_') << notBase64;
        // The line is 20 copies of ESC [2J, 80 bytes; the message quotes only the first 40, with
        // each ESC written as \x1b, followed by '...'.
        const QString controls = u"\\x1b[2J"_s.repeated(10);
        const QByteArray controlLine = QByteArray("\x1b[2J").repeated(20);
        QTest::newRow("terminal controls, shown bounded and escaped")
            << controlLine
            << u"not a minisign public key: \"%1\"... is not the base64 of 42 bytes"_s.arg(controls);
        // "ED" belongs to prehashed signatures, not keys; the message names the algorithm found
        // and the one expected.
        QTest::newRow("the prehashed signature's algorithm")
            << keyLine("ED", id, key) << u"not a minisign public key: algorithm \"ED\", not \"Ed\""_s;
        // Bytes that are not printable are shown as \x escapes.
        const QByteArray otherBytes("\0\xff", 2);
        const QString otherShown = u"not a minisign public key: algorithm \"\\x00\\xff\", not \"Ed\""_s;
        QTest::newRow("algorithm of other bytes") << keyLine(otherBytes, id, key) << otherShown;
        // Blanks bring the line to 1025 bytes. The limit counts them before trimming, so one blank
        // less, 1024 bytes, still parses.
        const QByteArray over = QByteArray(1025 - good.size(), ' ') + good;
        QTest::newRow("1025 bytes of blanks around a good key")
            << over << u"not a minisign public key: 1025 bytes, more than 1024"_s;
        QTest::newRow("1024 bytes of blanks around a good key") << over.sliced(1) << u""_s;
    }

    // A row without an error must also give the signer's id and key.
    void publicKey()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        const Minisign::KeyParse parse = Minisign::parseKey(line);
        // "...": the message ends so, after the hostile line itself.
        if (error.startsWith(u"..."_s))
            QVERIFY2(parse.error.startsWith(u"not a minisign public key: \""_s)
                    && parse.error.endsWith(error.sliced(3)),
                qPrintable(parse.error));
        else
            QCOMPARE(parse.error, error);
        QCOMPARE(parse.ok(), error.isEmpty());
        if (parse.ok()) {
            QCOMPARE(parse.key->keyId, m_key.keyId);
            QCOMPARE(parse.key->publicKey, m_key.publicKey);
        }
    }

    // keyIdText of each parsed id must match what MinisignCli reports minisign shows, for both
    // keys.
    void keyIdIsShownAsMinisignShowsIt()
    {
        for (const MinisignCli* cli : { m_signer.get(), m_other.get() }) {
            const Minisign::KeyParse parse = Minisign::parseKey(cli->publicKeyLine());
            QVERIFY(parse.ok());
            QCOMPARE(Minisign::keyIdText(parse.key->keyId), cli->keyIdShown());
        }
    }

    void signatureFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error"); // empty: it parses
        QTest::addColumn<Algorithm>("algorithm");

        // Rows start from the prehashed file unless named legacy; the expected algorithm defaults
        // to Prehashed.
        const QByteArray good = m_prehashed;
        const auto row = [](const char* name, const QByteArray& file, const QString& error,
                             Algorithm algorithm = Algorithm::Prehashed) {
            QTest::newRow(name) << file << error << algorithm;
        };
        const QString notOne = u"not a minisign signature: "_s;
        row("prehashed, as minisign writes it", good, {});
        row("legacy, as minisign writes it", m_legacy, {}, Algorithm::Legacy);
        // CR LF line ends and a missing final LF are both accepted.
        row("CR LF line ends", QByteArray(good).replace("\n", "\r\n"), {});
        row("no line end after the last line", good.chopped(1), {});
        row("empty", {}, notOne + u"0 lines, not four"_s);
        // lastIndexOf from size - 2 skips the final LF and finds the one ending the third line: of
        // L0\nL1\nL2\nL3\n it keeps L0\nL1\nL2\n.
        row("three lines", good.first(good.lastIndexOf('\n', good.size() - 2) + 1),
            notOne + u"3 lines, not four"_s);
        // Ten bytes off the end take the final LF and nine base64 characters of the fourth line.
        row("cut inside the global signature", good.chopped(10),
            notOne + u"the fourth line is not the base64 of 64 bytes"_s);
        // One final LF is accepted; a second makes an empty fifth line and is refused.
        row("an empty fifth line", good + '\n', notOne + u"more than four lines"_s);
        row("a fifth line", good + "x\n", notOne + u"more than four lines"_s);
        row("no untrusted comment prefix", withLine(good, 0, "signature from minisign secret key"),
            notOne + u"the first line is not an untrusted comment"_s);
        row("an empty untrusted comment", withLine(good, 0, "untrusted comment: "), {});
        row("signature line one character short", withLine(good, 1, lineOf(good, 1).chopped(1)),
            notOne + u"the second line is not the base64 of 74 bytes"_s);
        // Re-encoded after changing the decoded length, so the base64 is sound and only the size
        // of 2 + 8 + 64 bytes is wrong.
        row("signature line of 73 bytes", withDecodedLine(good, 1, [](QByteArray& b) { b.chop(1); }),
            notOne + u"the second line is not the base64 of 74 bytes"_s);
        row("signature line of 75 bytes", withDecodedLine(good, 1, [](QByteArray& b) { b += 'x'; }),
            notOne + u"the second line is not the base64 of 74 bytes"_s);
        // A decoder that ignored the spare bits would accept these lines; the parser must refuse
        // them.
        row("signature line with bits set past its last byte",
            withLine(good, 1, pastLastByte(lineOf(good, 1))),
            notOne + u"the second line is not the base64 of 74 bytes"_s);
        row("global signature with bits set past its last byte",
            withLine(good, 3, pastLastByte(lineOf(good, 3))),
            notOne + u"the fourth line is not the base64 of 64 bytes"_s);
        // A blank after the line or a character outside the alphabet is refused, not skipped.
        row("signature line with a blank after it", withLine(good, 1, lineOf(good, 1) + ' '),
            notOne + u"the second line is not the base64 of 74 bytes"_s);
        row("signature line with a character outside base64",
            withLine(good, 1, "*" + lineOf(good, 1).sliced(1)),
            notOne + u"the second line is not the base64 of 74 bytes"_s);
        // The prehashed algorithm bytes are "ED"; a second byte of 'X' gives "EX", quoted in the
        // message.
        row("unknown algorithm", withDecodedLine(good, 1, [](QByteArray& b) { b[1] = 'X'; }),
            u"unknown signature algorithm \"EX\""_s);
        // Zero and LF are shown escaped as \x00 and \x0a.
        row("unknown algorithm of other bytes",
            withDecodedLine(good, 1,
                [](QByteArray& b) {
                    b[0] = '\0';
                    b[1] = '\n';
                }),
            u"unknown signature algorithm \"\\x00\\x0a\""_s);
        row("no trusted comment prefix", withLine(good, 2, "timestamp:1\tfile:SHA256SUMS"),
            notOne + u"the third line is not a trusted comment"_s);
        // The prefix is the 17 bytes "trusted comment: " in lower case; sliced(17) keeps what
        // follows it.
        row("trusted comment prefix in capitals",
            withLine(good, 2, "Trusted comment: " + lineOf(good, 2).sliced(17)),
            notOne + u"the third line is not a trusted comment"_s);
        row("global signature of 63 bytes", withDecodedLine(good, 3, [](QByteArray& b) { b.chop(1); }),
            notOne + u"the fourth line is not the base64 of 64 bytes"_s);
        row("global signature of 65 bytes", withDecodedLine(good, 3, [](QByteArray& b) { b += 'x'; }),
            notOne + u"the fourth line is not the base64 of 64 bytes"_s);
        // chopped(2) removes the '==' a 64-byte line ends with; padding is required.
        row("global signature without its padding", withLine(good, 3, lineOf(good, 3).chopped(2)),
            notOne + u"the fourth line is not the base64 of 64 bytes"_s);
        // The 16384-byte limit is inclusive.
        row("16384 bytes", withSize(good, 16384), {});
        row("16385 bytes", withSize(good, 16385), notOne + u"16385 bytes, more than 16384"_s);
    }

    // On success the id must be the signer's and both signatures 64 bytes.
    void signatureFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(Algorithm, algorithm);
        const Minisign::SignatureParse parse = Minisign::parseSignature(file);
        QCOMPARE(parse.error, error);
        QCOMPARE(parse.ok(), error.isEmpty());
        if (!parse.ok())
            return;
        const Minisign::Signature& signature = *parse.signature;
        QCOMPARE(signature.algorithm, algorithm);
        QCOMPARE(signature.keyId, m_key.keyId);
        QCOMPARE(signature.signature.size(), 64);
        QCOMPARE(signature.globalSignature.size(), 64);
        QVERIFY(signature.trustedComment.startsWith("timestamp:"));
        // No CR may remain from a CR LF file. Writing out is compared only for files as minisign
        // writes them, LF line ends and a final LF, as the others cannot come back identical.
        QVERIFY(!signature.trustedComment.endsWith('\r'));
        // What minisign wrote is what the parse gives back when written out again.
        if (!file.contains('\r') && file.endsWith('\n'))
            QCOMPARE(Minisign::signatureFileText(signature), file);
    }

    // Exactly one tab-separated field must begin with lower-case 'timestamp:', anywhere in the
    // comment, followed by 1 to 18 digits and nothing else. 1000000000000000000 has 19 digits and
    // is refused though it fits in a qint64, so the limit is the digit count; two fields are
    // refused even with the same value.
    void timestamp_data()
    {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<qint64>("seconds"); // -1: none

        QTest::newRow("minisign's default")
            << QByteArray("timestamp:1797486823\tfile:f.txt\thashed") << 1797486823LL;
        QTest::newRow("legacy default") << QByteArray("timestamp:1797486823\tfile:f.txt") << 1797486823LL;
        QTest::newRow("alone") << QByteArray("timestamp:5") << 5LL;
        QTest::newRow("zero") << QByteArray("timestamp:0") << 0LL;
        QTest::newRow("leading zeros") << QByteArray("timestamp:007") << 7LL;
        QTest::newRow("not the first field") << QByteArray("file:SHA256SUMS\ttimestamp:42") << 42LL;
        QTest::newRow("18 digits") << QByteArray("timestamp:999999999999999999") << 999999999999999999LL;
        QTest::newRow("19 digits") << QByteArray("timestamp:1000000000000000000") << -1LL;
        QTest::newRow("no field") << QByteArray("release 2.1") << -1LL;
        QTest::newRow("empty comment") << QByteArray() << -1LL;
        QTest::newRow("no digits") << QByteArray("timestamp:\tfile:x") << -1LL;
        QTest::newRow("negative") << QByteArray("timestamp:-5") << -1LL;
        QTest::newRow("plus sign") << QByteArray("timestamp:+5") << -1LL;
        QTest::newRow("a blank before the digits") << QByteArray("timestamp: 5") << -1LL;
        QTest::newRow("a blank after the digits") << QByteArray("timestamp:5 \tfile:x") << -1LL;
        QTest::newRow("letters after the digits") << QByteArray("timestamp:12a") << -1LL;
        QTest::newRow("name in capitals") << QByteArray("Timestamp:5") << -1LL;
        QTest::newRow("inside another field") << QByteArray("file:timestamp:5") << -1LL;
        QTest::newRow("separated by blanks, not tabs") << QByteArray("timestamp:5 file:x") << -1LL;
        QTest::newRow("two fields") << QByteArray("timestamp:100\tfile:x\ttimestamp:200") << -1LL;
        QTest::newRow("two fields of one value") << QByteArray("timestamp:100\ttimestamp:100") << -1LL;
    }

    void timestamp()
    {
        QFETCH(QByteArray, comment);
        QFETCH(qint64, seconds);
        const std::optional<qint64> found = Minisign::timestamp(comment);
        // Nothing must be found exactly when the row gives -1.
        QCOMPARE(found.has_value(), seconds >= 0);
        if (found)
            QCOMPARE(*found, seconds);
    }

    // Each row checks file against signature with m_key; the error names what failed.
    void check_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("error"); // empty: it verifies

        const QByteArray list = m_list;
        const QByteArray good = m_prehashed;
        // The signature's key id first, the expected one second, both as minisign shows them.
        const QString otherKey
            = u"signed by another key (%1, not %2)"_s.arg(m_other->keyIdShown(), m_signer->keyIdShown());
        const QString file = u"the signature does not verify"_s;
        const QString comment = u"the trusted comment does not verify"_s;
        QTest::newRow("prehashed") << list << good << u""_s;
        QTest::newRow("legacy") << list << m_legacy << u""_s;
        QTest::newRow("prehashed with CR LF line ends")
            << list << QByteArray(good).replace("\n", "\r\n") << u""_s;
        QTest::newRow("by another key") << list << m_byOther << otherKey;
        // Bytes 2 to 9 of the decoded signature line are the key id; putting this key's id there
        // gets past the id check, and the row fails on the signature itself.
        QTest::newRow("by another key under this key's id")
            << list << withDecodedLine(m_byOther, 1, [&](QByteArray& b) { b.replace(2, 8, m_key.keyId); })
            << file;
        QTest::newRow("a byte of the body altered after signing") << flipped(list, 10) << good << file;
        QTest::newRow("a legacy body altered after signing") << flipped(list, 10) << m_legacy << file;
        QTest::newRow("the body cut by one byte") << list.chopped(1) << good << file;
        QTest::newRow("the body cut in half") << list.first(list.size() / 2) << good << file;
        QTest::newRow("a byte added to the body") << list + '\n' << good << file;
        QTest::newRow("an empty body") << QByteArray() << good << file;
        QTest::newRow("another file's signature") << list << m_ofAnotherFile << file;
        // A second algorithm byte of 'd' makes "Ed", the legacy algorithm, so the prehashed
        // signature is checked over the body itself and fails; the next row does the opposite.
        QTest::newRow("prehashed taken for legacy")
            << list << withDecodedLine(good, 1, [](QByteArray& b) { b[1] = 'd'; }) << file;
        QTest::newRow("legacy taken for prehashed")
            << list << withDecodedLine(m_legacy, 1, [](QByteArray& b) { b[1] = 'D'; }) << file;
        QTest::newRow("a bit of the signature altered")
            << list << withDecodedLine(good, 1, [](QByteArray& b) { b = flipped(b, 40); }) << file;
        // These rows leave the body's signature sound and alter only the trusted comment or the
        // global signature, so the error names the comment.
        QTest::newRow("the trusted comment's timestamp altered")
            << list << withLine(good, 2, QByteArray(lineOf(good, 2)).replace("timestamp:", "timestamp:9"))
            << comment;
        QTest::newRow("the trusted comment cut")
            << list << withLine(good, 2, lineOf(good, 2).chopped(1)) << comment;
        QTest::newRow("the trusted comment emptied")
            << list << withLine(good, 2, "trusted comment: ") << comment;
        QTest::newRow("a bit of the global signature altered")
            << list << withDecodedLine(good, 3, [](QByteArray& b) { b = flipped(b, 0); }) << comment;
        // The other file's comment and global signature match each other, but not this file's
        // signature, which minisign's global signature also covers.
        QTest::newRow("another file's trusted comment and global signature")
            << list << withLine(withLine(good, 2, lineOf(m_ofAnotherFile, 2)), 3, lineOf(m_ofAnotherFile, 3))
            << comment;
        // Half the file ends inside the second line.
        QTest::newRow("the signature file cut short")
            << list << good.first(good.size() / 2) << u"not a minisign signature: 2 lines, not four"_s;
        QTest::newRow("no signature file at all")
            << list << QByteArray() << u"not a minisign signature: 0 lines, not four"_s;
        QTest::newRow("the list given as its signature")
            << list << list << u"not a minisign signature: 2 lines, not four"_s;
    }

    // On success the trusted comment is the third line after its 17-byte prefix, trimmed, so the
    // CR of a CR LF file is dropped, and a timestamp is found; on failure neither is returned.
    void check()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, signature);
        QFETCH(QString, error);
        const SodiumCrypto crypto;
        const Minisign::Check check = Minisign::checkSignature(crypto, m_key, file, signature);
        QCOMPARE(check.error, error);
        QCOMPARE(check.ok(), error.isEmpty());
        if (check.ok()) {
            QCOMPARE(check.trustedComment, lineOf(signature, 2).sliced(17).trimmed());
            QVERIFY(check.timestamp.has_value());
        } else {
            QVERIFY(check.trustedComment.isEmpty());
            QVERIFY(!check.timestamp);
        }
    }

    // -2 asks for the time of signing itself, which the test brackets by reading the clock around
    // the signing.
    void timestampFromMinisign_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QByteArray>("comment"); // empty: minisign's default
        QTest::addColumn<qint64>("seconds"); // -1: none; -2: the time of signing

        QTest::newRow("prehashed, default comment") << Form::Prehashed << QByteArray() << -2LL;
        QTest::newRow("legacy, default comment") << Form::Legacy << QByteArray() << -2LL;
        QTest::newRow("a day before, as minisign would have written it")
            << Form::Prehashed << MinisignCli::defaultTrustedComment(1797400000, u"SHA256SUMS"_s)
            << 1797400000LL;
        QTest::newRow("-t with only a timestamp") << Form::Legacy << QByteArray("timestamp:12345") << 12345LL;
        QTest::newRow("-t without a timestamp") << Form::Prehashed << QByteArray("release 2.1") << -1LL;
        QTest::newRow("-t with two timestamps")
            << Form::Prehashed << QByteArray("timestamp:1\tfile:SHA256SUMS\ttimestamp:2") << -1LL;
    }

    void timestampFromMinisign()
    {
        QFETCH(Form, form);
        QFETCH(QByteArray, comment);
        QFETCH(qint64, seconds);
        // from and until bracket the signing, so minisign's own timestamp must fall between them
        // and the comment must be the default written for that time; given comments come back
        // unchanged, with their timestamp only when they have exactly one.
        const qint64 from = QDateTime::currentSecsSinceEpoch();
        const QByteArray signature = m_signer->sign(m_list, form, comment);
        const qint64 until = QDateTime::currentSecsSinceEpoch();
        const Minisign::Check check = Minisign::checkSignature(SodiumCrypto(), m_key, m_list, signature);
        QVERIFY2(check.ok(), qPrintable(check.error));
        if (seconds == -2) {
            QVERIFY(check.timestamp.has_value());
            QVERIFY2(*check.timestamp >= from && *check.timestamp <= until,
                qPrintable(QString::number(*check.timestamp)));
            QCOMPARE(check.trustedComment,
                MinisignCli::defaultTrustedComment(*check.timestamp, u"SHA256SUMS"_s, form));
        } else {
            QCOMPARE(check.timestamp.has_value(), seconds >= 0);
            if (seconds >= 0)
                QCOMPARE(*check.timestamp, seconds);
            QCOMPARE(check.trustedComment, comment);
        }
    }

    // SHA-256 works in 64-byte blocks and pads with at least nine bytes, 0x80 and an 8-byte
    // length: 55 + 9 = 64 still fits one block, 56 does not. The 3 MiB rows use pieces of 63, 65
    // and 1 MiB + 1, which never line up with the blocks.
    void sha256InPiecesMatchesSha256sum_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("piece");
        QTest::newRow("empty") << qsizetype(0) << qsizetype(1);
        QTest::newRow("one block less a byte, whole") << qsizetype(63) << qsizetype(63);
        QTest::newRow("one block, a byte at a time") << qsizetype(64) << qsizetype(1);
        QTest::newRow("55 bytes, the last that pads in one block") << qsizetype(55) << qsizetype(7);
        QTest::newRow("56 bytes, the first that pads into a second") << qsizetype(56) << qsizetype(7);
        QTest::newRow("3 MiB and a bit, in pieces of 63") << qsizetype((3 << 20) + 123) << qsizetype(63);
        QTest::newRow("3 MiB and a bit, in pieces of 65") << qsizetype((3 << 20) + 123) << qsizetype(65);
        QTest::newRow("3 MiB and a bit, in pieces of 1 MiB and 1")
            << qsizetype((3 << 20) + 123) << qsizetype((1 << 20) + 1);
        QTest::newRow("3 MiB and a bit, whole") << qsizetype((3 << 20) + 123) << qsizetype((3 << 20) + 123);
    }

    void sha256InPiecesMatchesSha256sum()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, piece);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray bytes(size, Qt::Uninitialized);
        // Seeded with the size, so each row gets the same bytes on every run.
        QRandomGenerator random(size);
        for (char& c : bytes)
            c = char(random.bounded(256));
        QVERIFY(writeRaw(QFile::encodeName(dir.filePath(u"data.bin"_s)), bytes));
        const Ran ran = runIn(dir.path(), u"sha256sum"_s, { u"data.bin"_s });
        QCOMPARE(ran.exitCode, 0);
        // The first 64 characters of sha256sum's output are the hex digest.
        const QByteArray expected = QByteArray::fromHex(ran.out.first(64));

        const SodiumCrypto crypto;
        std::unique_ptr<Sha256> sha = crypto.sha256();
        // The last piece takes what is left: 55 bytes in pieces of 7 are seven of 7 and one of 6.
        // For the empty row the loop does not run and finish gives the sum of nothing.
        for (qsizetype at = 0; at < size; at += piece)
            sha->add(QByteArrayView(bytes).sliced(at, std::min(piece, size - at)));
        QCOMPARE(sha->finish().toHex(), expected.toHex());
        // finish begins a new digest: the same bytes again give the same sum.
        sha->add(bytes);
        QCOMPARE(sha->finish().toHex(), expected.toHex());
    }

    // b2sum's default is BLAKE2b-512, 128 hex digits, compared for empty input, the list and 1
    // MiB.
    void blake2b512MatchesB2sum()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QByteArray& bytes : { QByteArray(), m_list, QByteArray(1 << 20, 'z') }) {
            QVERIFY(writeRaw(QFile::encodeName(dir.filePath(u"data.bin"_s)), bytes));
            const Ran ran = runIn(dir.path(), u"b2sum"_s, { u"data.bin"_s });
            QCOMPARE(ran.exitCode, 0);
            QCOMPARE(SodiumCrypto().blake2b512(bytes).toHex(), ran.out.first(128));
        }
    }

    // The legacy signature is over the list itself, so it verifies with verifyEd25519 directly; a
    // signature or key one byte short or long, or both empty, must give false.
    void ed25519RefusesWrongSizes()
    {
        const SodiumCrypto crypto;
        const Minisign::Signature signature = *Minisign::parseSignature(m_legacy).signature;
        QVERIFY(crypto.verifyEd25519(signature.signature, m_list, m_key.publicKey));
        QVERIFY(!crypto.verifyEd25519(signature.signature.chopped(1), m_list, m_key.publicKey));
        QVERIFY(!crypto.verifyEd25519(signature.signature + 'x', m_list, m_key.publicKey));
        QVERIFY(!crypto.verifyEd25519(signature.signature, m_list, m_key.publicKey.chopped(1)));
        QVERIFY(!crypto.verifyEd25519(signature.signature, m_list, m_key.publicKey + 'x'));
        QVERIFY(!crypto.verifyEd25519({}, m_list, {}));
    }

    void sha256Sums_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // empty: it parses
        QTest::addColumn<qsizetype>("line");
        QTest::addColumn<QByteArrayList>("paths"); // each listed with the sum of its own name's bytes

        // Each line's sum is the SHA-256 of its own path, so sha256Sums checks every entry without
        // a table.
        const auto line = [](const QByteArray& path, const char* mode = "  ") {
            return sumOf(path).toHex() + mode + path + '\n';
        };
        const auto ok = [](const char* name, const QByteArray& text, const QByteArrayList& paths) {
            QTest::newRow(name) << text << QString() << qsizetype(0) << paths;
        };
        const auto bad = [](const char* name, const QByteArray& text, qsizetype line, const QString& error) {
            QTest::newRow(name) << text << u"line %1: %2"_s.arg(line).arg(error) << line << QByteArrayList();
        };
        const QByteArray a = line("a.txt");
        const QByteArray b = line("data/b.bin");
        ok("two lines", a + b, { "a.txt", "data/b.bin" });
        ok("empty", {}, {});
        ok("binary marker", line("a.txt", " *"), { "a.txt" });
        ok("CR LF line ends", QByteArray(a + b).replace("\n", "\r\n"), { "a.txt", "data/b.bin" });
        ok("no line end after the last line", a + b.chopped(1), { "a.txt", "data/b.bin" });
        ok("upper-case hex", sumOf("a.txt").toHex().toUpper() + "  a.txt\n", { "a.txt" });
        ok("a name with blanks", line("sub dir/with  space.txt"), { "sub dir/with  space.txt" });
        ok("a name that is not UTF-8", line("odd\xff\xfe.bin"), { "odd\xff\xfe.bin" });
        ok("a backslash in a line without the escape mark taken as it is", line("a\\b"), { "a\\b" });
        // A line starting with a backslash has escaped names: backslash, LF and CR written as \\,
        // \n and \r.
        ok("escaped backslash, LF and CR",
            '\\' + sumOf(QByteArray("back\\slash\nnew\rcr")).toHex() + "  back\\\\slash\\nnew\\rcr\n",
            { "back\\slash\nnew\rcr" });
        // The escaped \r is part of the name; the real CR before the LF belongs to the line end
        // and is dropped.
        ok("escaped CR at the end of a name, then CR LF", '\\' + sumOf("cr\r").toHex() + "  cr\\r\r\n",
            { "cr\r" });
        // The same path twice with the same sum is kept twice, in order; with another sum, below,
        // it is refused.
        ok("listed twice with the same sum", a + b + a, { "a.txt", "data/b.bin", "a.txt" });
        // 64 digits, two blanks and 16318 letters make 16384 bytes before the LF, which is not
        // counted; one letter more is refused.
        ok("a line of 16384 bytes", line(QByteArray(16384 - 66, 'p')), { QByteArray(16384 - 66, 'p') });

        bad("one blank after the sum", a + sumOf("c").toHex() + " c\n", 2,
            u"no two blanks or blank and \"*\" after the sum"_s);
        bad("a tab after the sum", sumOf("c").toHex() + "\t c\n", 1,
            u"no two blanks or blank and \"*\" after the sum"_s);
        bad("a binary marker without its blank", sumOf("c").toHex() + "*c\n", 1,
            u"no two blanks or blank and \"*\" after the sum"_s);
        bad("63 hex digits", sumOf("c").toHex().chopped(1) + "  c\n", 1,
            u"does not start with 64 hex digits"_s);
        // The 65th digit stands where the blanks belong, so it is reported as a missing separator.
        bad("65 hex digits", sumOf("c").toHex() + "0  c\n", 1,
            u"no two blanks or blank and \"*\" after the sum"_s);
        bad("a letter that is not hex", "g" + sumOf("c").toHex().sliced(1) + "  c\n", 1,
            u"does not start with 64 hex digits"_s);
        bad("a short line", "abc\n", 1, u"does not start with 64 hex digits"_s);
        bad("the tagged form of sha256sum --tag", "SHA256 (c) = " + sumOf("c").toHex() + "\n", 1,
            u"does not start with 64 hex digits"_s);
        // a + "\n" + b puts the empty line second; a + b + "\n" ends with LF LF, an empty third
        // line.
        bad("an empty line between", a + "\n" + b, 2, u"empty"_s);
        bad("an empty line at the end", a + b + "\n", 3, u"empty"_s);
        bad("no path", sumOf("c").toHex() + "  \n", 1, u"no path"_s);
        // The escape mark with a single blank is reported as a bad separator.
        bad("only the escape mark on a name without escapes", '\\' + sumOf("c").toHex() + " \n", 1,
            u"no two blanks or blank and \"*\" after the sum"_s);
        // The backslash of an unknown escape is shown as \x5c.
        bad("an unknown escape", a + '\\' + sumOf("c").toHex() + "  c\\t\n", 2,
            uR"(unknown escape "\x5ct" in the path)"_s);
        bad("a lone backslash at the end of an escaped name", '\\' + sumOf("c").toHex() + "  c\\\n", 1,
            uR"(unknown escape "\x5c" in the path)"_s);
        bad("a zero byte in the path", sumOf("c").toHex() + QByteArray("  c\0d\n", 6), 1,
            u"a zero byte in the path"_s);
        bad("listed twice with another sum", a + b + sumOf("x").toHex() + "  a.txt\n", 3,
            u"\"a.txt\" listed again with another sum"_s);
        // The binary marker does not make a second listing with another sum acceptable.
        bad("listed twice with another sum, the second binary", a + sumOf("x").toHex() + " *a.txt\n", 2,
            u"\"a.txt\" listed again with another sum"_s);
        bad("a line of 16385 bytes", a + line(QByteArray(16385 - 66, 'p')), 2,
            u"16385 bytes, more than 16384"_s);
        QByteArray whole = a;
        while (whole.size() <= Sha256Sums::sizeLimit)
            whole += line("data/b.bin");
        QTest::newRow("larger than 4 MiB")
            << whole.first(Sha256Sums::sizeLimit + 1) << u"4194305 bytes, more than 4194304"_s << qsizetype(0)
            << QByteArrayList();
    }

    // Each entry's sum, and the lookup by its path, must equal the sum of the path's bytes, and
    // the paths must come in the order listed.
    void sha256Sums()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(qsizetype, line);
        QFETCH(QByteArrayList, paths);
        const Sha256SumsParse parse = Sha256Sums::parse(text);
        QCOMPARE(parse.error, error);
        QCOMPARE(parse.line, line);
        QCOMPARE(parse.ok(), error.isEmpty());
        if (!parse.ok())
            return;
        QByteArrayList listed;
        for (const Sha256Sums::Entry& entry : parse.sums->entries()) {
            listed << entry.path;
            QCOMPARE(entry.sha256.toHex(), sumOf(entry.path).toHex());
            QCOMPARE(parse.sums->sha256(entry.path), sumOf(entry.path));
        }
        QCOMPARE(listed, paths);
    }

    // Lookups compare the path's bytes as they stand: no folding of slashes or case, no leading ./
    // or /, no trimming, and the marker or blank before a name is not part of it; each of these
    // finds nothing.
    void sha256SumsLooksUpPathsAsBytes()
    {
        const Sha256SumsParse parse = Sha256Sums::parse(
            sumOf("data/b.bin").toHex() + "  data/b.bin\n" + sumOf("info.ver").toHex() + " *info.ver\n");
        QVERIFY(parse.ok());
        const Sha256Sums& sums = *parse.sums;
        QCOMPARE(sums.sha256("data/b.bin"), sumOf("data/b.bin"));
        QCOMPARE(sums.sha256("info.ver"), sumOf("info.ver"));
        for (const char* other : { "data\\b.bin", "./data/b.bin", "/data/b.bin", "data//b.bin", "DATA/b.bin",
                 "data/b.bin ", "data/b.bi", "data", "", "*info.ver", " info.ver" })
            QVERIFY2(!sums.sha256(other), other);
    }

    // sha256sum writes these names, including a backslash, LF and CR it has to escape, in text and
    // binary form; each output must parse, give every name's sum, and text() must return the
    // output byte for byte.
    void sha256SumsTextIsSha256sumsOwn()
    {
        // Names that sha256sum escapes and names it leaves as they are, in one folder.
        RawFolder dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArrayList names { "back\\slash", "new\nline", "cr\rx", "tab\tx", "odd\xff", "sp ace",
            "-dash", "trailing cr\r" };
        for (const QByteArray& name : names)
            QVERIFY(writeRaw(folder + '/' + name, name + " bytes"));
        // The shell passes the names' own bytes, which QProcess cannot for every one of them.
        const Ran text = runIn(dir.path(), u"sh"_s, { u"-c"_s, u"LC_ALL=C sha256sum -- *"_s });
        QCOMPARE(text.exitCode, 0);
        // -b writes " *" before each name instead of two blanks.
        const Ran binary = runIn(dir.path(), u"sh"_s, { u"-c"_s, u"LC_ALL=C sha256sum -b -- *"_s });
        QCOMPARE(binary.exitCode, 0);
        for (const QByteArray& written : { text.out, binary.out }) {
            const Sha256SumsParse parse = Sha256Sums::parse(written);
            QVERIFY2(parse.ok(), qPrintable(parse.error));
            QCOMPARE(parse.sums->entries().size(), names.size());
            for (const QByteArray& name : names)
                QCOMPARE(parse.sums->sha256(name), sumOf(name + " bytes"));
            QCOMPARE(parse.sums->text(), written);
        }
    }

    // The folder mixes nested, hidden, empty and odd-named files with a stale list and signature.
    // After the script, sha256sum -c and minisign must accept the result, every file must be
    // listed once with its own sum, and the signature must be prehashed with the default comment
    // for a time within the run.
    void signUpdateListsAndSignsTheFolder()
    {
        RawFolder dir;
        QVERIFY(dir.isValid());
        const QString server = dir.filePath(u"www"_s);
        const QByteArray root = QFile::encodeName(server);
        const QMap<QByteArray, QByteArray> files {
            { "info.ver", "2.0 data\\b.bin readme.txt\r\n1.0\r\n" },
            { "readme.txt", "new\r\n" },
            { "data/b.bin", QByteArray(100000, 'b') },
            { "data/maps/deep/forest.map", "forest" },
            { "sub dir/with space.txt", "space" },
            { "odd\xff name", "latin" },
            { "-starts with a dash", "dash" },
            { "back\\slash", "escaped" },
            { ".hidden", "hidden" },
            { "empty", "" },
        };
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeRaw(root + '/' + it.key(), it.value()));
        // A list and signature from before are replaced, never listed.
        QVERIFY(writeRaw(root + "/SHA256SUMS", "stale"));
        QVERIFY(writeRaw(root + "/SHA256SUMS.minisig", "stale"));

        const qint64 from = QDateTime::currentSecsSinceEpoch();
        const Ran ran = runIn(dir.path(), signUpdate(), { server, m_signer->secretKeyFile() });
        const qint64 until = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(ran.exitCode == 0, ran.err.constData());

        QCOMPARE(
            runIn(server, u"sha256sum"_s, { u"--quiet"_s, u"--strict"_s, u"-c"_s, u"SHA256SUMS"_s }).exitCode,
            0);
        QVERIFY(m_signer->verify(server + u"/SHA256SUMS"_s));

        const QByteArray list = readFile(server + u"/SHA256SUMS"_s);
        const Sha256SumsParse parse = Sha256Sums::parse(list);
        QVERIFY2(parse.ok(), qPrintable(parse.error));
        QByteArrayList listed;
        for (const Sha256Sums::Entry& entry : parse.sums->entries()) {
            listed << entry.path;
            QCOMPARE(entry.sha256, sumOf(files.value(entry.path)));
        }
        // Every file once, sorted by its bytes, the list and its signature left out.
        QByteArrayList expected = files.keys();
        // QMap keeps QByteArray keys in byte order already; the sort makes the expected order
        // explicit.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);

        const Minisign::Check check = Minisign::checkSignature(
            SodiumCrypto(), m_key, list, readFile(server + u"/SHA256SUMS.minisig"_s));
        QVERIFY2(check.ok(), qPrintable(check.error));
        QVERIFY(check.timestamp && *check.timestamp >= from && *check.timestamp <= until);
        QCOMPARE(check.trustedComment, MinisignCli::defaultTrustedComment(*check.timestamp, u"SHA256SUMS"_s));
        QCOMPARE(Minisign::parseSignature(readFile(server + u"/SHA256SUMS.minisig"_s)).signature->algorithm,
            Algorithm::Prehashed);

        // Nothing of the script's own is left in the folder.
        for (const QString& name :
            QDir(server).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(!name.startsWith(u".sign-update"_s), qPrintable(name));

        // A second run after a change lists the new file and signs anew.
        QVERIFY(writeRaw(root + "/data/new.bin", "new"));
        // After adding data/new.bin: one more entry with that file's sum, and a signature over the
        // new list.
        QCOMPARE(runIn(dir.path(), signUpdate(), { server, m_signer->secretKeyFile() }).exitCode, 0);
        const Sha256SumsParse again = Sha256Sums::parse(readFile(server + u"/SHA256SUMS"_s));
        QVERIFY(again.ok());
        QCOMPARE(again.sums->entries().size(), files.size() + 1);
        QCOMPARE(again.sums->sha256("data/new.bin"), sumOf("new"));
        QVERIFY(Minisign::checkSignature(SodiumCrypto(), m_key, readFile(server + u"/SHA256SUMS"_s),
            readFile(server + u"/SHA256SUMS.minisig"_s))
                    .ok());
    }

    // FOLDER and KEY are replaced by the server folder and the signer's secret key file. Exit code
    // 2 is for a wrong number of arguments, 1 for every other refusal.
    void signUpdateRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments"); // FOLDER: the server folder, KEY: the signer's key
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no arguments") << QStringList() << 2 << u"usage: "_s;
        QTest::newRow("one argument") << QStringList { u"FOLDER"_s } << 2 << u"usage: "_s;
        QTest::newRow("three arguments")
            << QStringList { u"FOLDER"_s, u"KEY"_s, u"x"_s } << 2 << u"usage: "_s;
        QTest::newRow("a missing folder") << QStringList { u"FOLDER/missing"_s, u"KEY"_s } << 1
                                          << u"sign-update: no folder FOLDER/missing"_s;
        QTest::newRow("a file for the folder") << QStringList { u"FOLDER/info.ver"_s, u"KEY"_s } << 1
                                               << u"sign-update: no folder FOLDER/info.ver"_s;
        QTest::newRow("a missing key") << QStringList { u"FOLDER"_s, u"FOLDER/missing.key"_s } << 1
                                       << u"sign-update: no secret key file FOLDER/missing.key"_s;
        QTest::newRow("a folder for the key")
            << QStringList { u"FOLDER"_s, u"FOLDER"_s } << 1 << u"sign-update: no secret key file FOLDER"_s;
        QTest::newRow("a folder without info.ver") << QStringList { u"FOLDER/data"_s, u"KEY"_s } << 1
                                                   << u"sign-update: FOLDER/data has no info.ver"_s;
        // info.ver given as the key passes the existence check, and minisign then refuses to sign
        // with it.
        QTest::newRow("a file that is no key") << QStringList { u"FOLDER"_s, u"FOLDER/info.ver"_s } << 1
                                               << u"sign-update: minisign could not sign with"_s;
    }

    // The server folder holds only info.ver and data/a.txt, so FOLDER/data is a folder without
    // info.ver.
    void signUpdateRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString server = dir.filePath(u"www"_s);
        QVERIFY(writeRaw(QFile::encodeName(server) + "/info.ver", "2.0 a.txt\r\n1.0\r\n"));
        QVERIFY(writeRaw(QFile::encodeName(server) + "/data/a.txt", "a"));
        for (QString& argument : arguments)
            argument.replace(u"FOLDER"_s, server).replace(u"KEY"_s, m_signer->secretKeyFile());
        const Ran ran = runIn(dir.path(), signUpdate(), arguments);
        QCOMPARE(ran.exitCode, exitCode);
        // The message is looked for anywhere in the error output, with FOLDER replaced in it as
        // well.
        QVERIFY2(QString::fromLocal8Bit(ran.err).contains(QString(message).replace(u"FOLDER"_s, server)),
            ran.err.constData());
        // Nothing is written when it refuses.
        QCOMPARE(QDir(server).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ u"data"_s, u"info.ver"_s }));
    }

private:
    // qFatal stops the whole program when the variable is unset or empty, instead of each test
    // failing alone.
    static QString signUpdate()
    {
        const QString script = qEnvironmentVariable("SIGN_UPDATE_SCRIPT");
        if (script.isEmpty())
            qFatal("SIGN_UPDATE_SCRIPT names no script");
        return script;
    }

    std::unique_ptr<MinisignCli> m_signer;
    std::unique_ptr<MinisignCli> m_other;
    // The signer's id and key, parsed from its public key line; ids are compared with it and
    // signatures checked against it.
    Minisign::Key m_key;
    QByteArray m_list;
    // The list in minisign's default prehashed form; most signature rows start from it.
    QByteArray m_prehashed;
    QByteArray m_legacy;
    QByteArray m_byOther;
    // A different body's signature with a trusted comment given in full; check_data takes its
    // lines apart.
    QByteArray m_ofAnotherFile;
};

// No GUI: only parsers, hashing and external programs are used.
QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
