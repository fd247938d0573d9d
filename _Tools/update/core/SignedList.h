#pragma once

#include "core/Minisign.h"
#include "core/Sha256Sums.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

class Crypto;

// What lets a run install only what the game's maker signed: the maker's key, from the build's
// updatePublicKey, and the crypto to check with. Without a key the run installs whatever arrives.
struct Signing {
    const Crypto* crypto = nullptr;
    std::optional<Minisign::Key> key;
    // The build's key is set but is no minisign key: every run refuses.
    QString keyError;

    bool required() const { return key.has_value() || !keyError.isEmpty(); }
};

// The build's key line; empty means no key.
Signing signingFor(const Crypto* crypto, QByteArrayView publicKeyLine);

// The maker's signed list of a release, checked against what the run fetched.
struct SignedList {
    std::optional<Sha256Sums> sums;
    qint64 time = 0; // the signature's timestamp
    // Empty when the list holds; else what is wrong, for the log, naming the file.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Checks SHA256SUMS and its signature with the key, its time against acceptedTime (the newest list this
// game folder accepted, 0 for none), and info.ver's bytes against the list. With no accepted time, an
// older release cannot be told from a newer one but by its info.ver: it must name installedVersion.
SignedList checkSignedList(const Crypto& crypto, const Minisign::Key& key, QByteArrayView sums,
    QByteArrayView signature, qint64 acceptedTime, QByteArrayView infoVer, const QString& installedVersion);

// The time a game folder keeps of the newest list it accepted, as written and read back; 0 for none.
QByteArray acceptedTimeText(qint64 time);
qint64 readAcceptedTime(QByteArrayView text);
