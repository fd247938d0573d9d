/*
 * Decides whether a run trusts a release's SHA256SUMS. signingFor turns the build's key line into
 * a Signing. checkSignedList checks, in this order, the signature, the signed time against the
 * newest time the folder accepted, the list's syntax and the hash of info.ver, stopping at the
 * first failure with a message for the log. acceptedTimeText and readAcceptedTime write and read
 * back that accepted time.
 */
#include "core/SignedList.h"

#include "core/Crypto.h"
#include "core/Text.h"
#include "core/VersionFiles.h"

#include <QDateTime>

namespace {

QString shownTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// Whether a line of info.ver starts with version. A line that ends in LF alone counts too, so that such a
// file is refused for its line ends, as the run reads it, not for a version it may well name.
bool namesVersion(QByteArrayView infoVer, const QString& version)
{
    QByteArray bytes = infoVer.toByteArray();
    // A UTF-8 byte order mark is dropped so that it cannot hide a version on the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    LineReader reader(std::move(bytes));
    // An empty version never matches, so nothing is read for it.
    while (!version.isEmpty() && !reader.atEnd()) {
        // Each line read is split again at LF, and the text up to its first blank is compared, so
        // "1.2 notes" names version 1.2.
        for (const QString& line : reader.readLine().split(QLatin1Char('\n'))) {
            if (line.section(QLatin1Char(' '), 0, 0) == version)
                return true;
        }
    }
    return false;
}

}

Signing signingFor(const Crypto* crypto, QByteArrayView publicKeyLine)
{
    Signing signing;
    signing.crypto = crypto;
    // A blank key line means no signing: key and keyError both stay empty, so required() is false.
    if (publicKeyLine.trimmed().isEmpty())
        return signing;
    const Minisign::KeyParse parse = Minisign::parseKey(publicKeyLine);
    // Missing crypto takes precedence over a bad key, so the parse error is kept only when crypto
    // exists.
    if (!crypto)
        signing.keyError = QStringLiteral("no means to check signatures");
    else if (!parse.ok())
        signing.keyError = parse.error;
    else
        signing.key = parse.key;
    return signing;
}

SignedList checkSignedList(const Crypto& crypto, const Minisign::Key& key, QByteArrayView sums,
    QByteArrayView signature, qint64 acceptedTime, QByteArrayView infoVer, const QString& installedVersion)
{
    SignedList list;
    // The signature is checked before the list is parsed, so unsigned bytes are never read as a
    // list.
    const Minisign::Check check = Minisign::checkSignature(crypto, key, sums, signature);
    if (!check.ok()) {
        list.error = QStringLiteral("SHA256SUMS is not signed by the game's maker (") + check.error
            + QLatin1Char(')');
        return list;
    }
    if (!check.timestamp) {
        list.error = QStringLiteral("SHA256SUMS has no signed time");
        return list;
    }
    list.time = *check.timestamp;
    // Equal times pass, so the list accepted last can be accepted again. Only an older one is
    // refused.
    if (list.time < acceptedTime) {
        list.error = QStringLiteral(
            "SHA256SUMS was signed at %1, before the list this game folder accepted last (%2)")
                         .arg(shownTime(list.time), shownTime(acceptedTime));
        return list;
    }
    Sha256SumsParse parse = Sha256Sums::parse(sums);
    if (!parse.ok()) {
        list.error = QStringLiteral("SHA256SUMS cannot be read (") + parse.error + QLatin1Char(')');
        return list;
    }
    const std::optional<QByteArray> listed = parse.sums->sha256("info.ver");
    if (!listed) {
        list.error = QStringLiteral("info.ver is not in the signed list");
        return list;
    }
    const std::unique_ptr<Sha256> hash = crypto.sha256();
    hash->add(infoVer);
    if (hash->finish() != *listed) {
        list.error = QStringLiteral("info.ver does not match the signed list");
        return list;
    }
    if (acceptedTime == 0 && !namesVersion(infoVer, installedVersion)) {
        list.error = QStringLiteral("info.ver does not name the installed version %1, and this game folder "
                                    "keeps no signed time (update/.signed-list) to tell an older release "
                                    "from a newer one")
                         .arg(installedVersion);
        return list;
    }
    list.sums = std::move(parse.sums);
    return list;
}

QByteArray acceptedTimeText(qint64 time)
{
    return QByteArray::number(time) + '\n';
}

qint64 readAcceptedTime(QByteArrayView text)
{
    if (text.endsWith('\n'))
        text.chop(1);
    // Any result below zero becomes 0, the value that means none.
    return std::max<qint64>(decimalNumber(text), 0);
}
