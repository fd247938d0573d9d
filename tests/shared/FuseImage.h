#pragma once

#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A FAT32 or exFAT file system in an image file in a test's folder, mounted through FUSE (fusefat,
// exfat-fuse) while this lives: a game folder on a USB stick. Needs root and /dev/fuse.
class FuseImage {
public:
    enum class Kind { Fat32, ExFat };

    FuseImage() = default;
    ~FuseImage() { unmount(); }
    FuseImage(const FuseImage&) = delete;
    FuseImage& operator=(const FuseImage&) = delete;

    // Why a test cannot use one here (no root, no /dev/fuse, a tool missing); empty when it can.
    static QString unavailable(Kind kind);
    // A test's "kind" column, with a row for each kind.
    static void addKindRows();
    // Makes the image in folder, formats it and mounts it on folder/mount; why not, when it fails.
    QString mount(Kind kind, const QString& folder);
    // The same in a temporary folder that goes with this.
    QString mount(Kind kind);
    QString mountPoint() const { return m_point; }
    void unmount();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QProcess m_daemon;
    QString m_point;
};

Q_DECLARE_METATYPE(FuseImage::Kind)

// Gives the process a mount namespace of its own, so that its mounts vanish with it, also when it is
// killed. Call first in main(), before any thread starts; false when the system refuses.
bool ownMountNamespace();
// For a test's main(): run as root, the test takes a mount namespace of its own; false, with a line on
// standard error, when the system refuses.
bool mountsOfItsOwn();
