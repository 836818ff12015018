#pragma once

#include <QString>
#include <QTemporaryDir>

/// The package file of one installation, in a working folder of its own: a new folder in the
/// system temporary directory that only the user can enter (mode 0700 on Linux), holding the
/// package under the name its address gives, the download's ".tmp" beside it and the unpack
/// folder. Nothing another account does in the shared temporary directory can reach it, so
/// the file that is checked is the file that is unpacked. Nothing in it is read again once the
/// installation has ended, so the folder goes with everything in it when the installation ends
/// (removeFolder()) or, at the latest, with the object. Created by the install page, which hands
/// path() to the download, the checksum and the worker.
class PackageFile final
{
    Q_DISABLE_COPY_MOVE(PackageFile)
public:
    explicit PackageFile(const QString &packageUrl);

    // The file name the package of packageUrl is stored under: the address's last path
    // segment, query included.
    static QString nameFor(const QString &packageUrl);

    // False when the working folder could not be created; path() and folder() are then empty.
    bool isValid() const;
    QString folder() const;
    QString name() const { return fileName; }
    QString path() const;

    // Removes the working folder with the package, the download's ".tmp" and the unpacked
    // tree; links in it are removed as links. path() and folder() stay as they were.
    void removeFolder();

    // Whether the package's SHA-256 digest is the hexadecimal text expected (letter case and
    // surrounding blanks aside). A malformed expectation vouches for nothing: false.
    bool hasSha256(const QString &expected) const;

private:
    QTemporaryDir dir;
    QString fileName;
};
