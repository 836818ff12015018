#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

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
    // Why the working folder could not be created, as the system says it.
    QString errorString() const { return dir.errorString(); }
    QString folder() const;
    QString name() const { return fileName; }
    QString path() const;

    // Removes the working folder with the package, the download's ".tmp" and the unpacked
    // tree; links in it are removed as links. path() and folder() stay as they were.
    void removeFolder();

    // Whether the package's SHA-256 digest is the hexadecimal text expected (letter case and
    // surrounding blanks aside). A malformed expectation vouches for nothing: false.
    bool hasSha256(const QString &expected) const;
    // The same check on a thread of its own, so that the GUI thread keeps answering (a large
    // package takes seconds): done(matches) runs later on context's thread, never from inside
    // this call, and not at all once context is gone, cancelCheck() was called or this object
    // went away. One check at a time: a new one cancels the one before.
    void checkSha256(const QString &expected, QObject *context, std::function<void(bool)> done);
    void cancelCheck();

    ~PackageFile();

private:
    QTemporaryDir dir;
    QString fileName;
    std::shared_ptr<std::atomic_bool> checkCancelled;
};
