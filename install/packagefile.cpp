#include "install/packagefile.h"

#include "platform/shellservices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

PackageFile::PackageFile(const QString &packageUrl)
    : dir(QDir::temp().filePath(QStringLiteral("installer-XXXXXX"))), fileName(nameFor(packageUrl))
{
    dir.setAutoRemove(true);
}

namespace {

// Linux takes at most 255 bytes in a name and Windows (without long paths switched on) 260
// characters in a whole path, of which the working folder takes about 60; the ".tmp" of the
// download comes on top. Presigned download addresses carry queries of 300 characters and
// more, so the name keeps its start and loses the rest.
const int MaxNameLength = 120;
const int MaxNameBytes = 240;

QString shortened(QString name)
{
    // Never half a character outside the Basic Multilingual Plane.
    const auto dropHalf = [&name] {
        if (!name.isEmpty() && name.at(name.size() - 1).isHighSurrogate())
            name.chop(1);
    };
    if (name.size() > MaxNameLength) {
        name.truncate(MaxNameLength);
        dropHalf();
    }
    while (name.toUtf8().size() > MaxNameBytes) {
        name.chop(1);
        dropHalf();
    }
    return name;
}

} // namespace

QString PackageFile::nameFor(const QString &packageUrl)
{
    const QString name = shortened(fileNameOf(packageUrl));
    // An address ending in "/" or in a dot segment names no file, and a backslash is a folder
    // separator on Windows: any of them would put the download beside, not inside, the
    // working folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')))
        return QStringLiteral("package.zip");
#ifdef Q_OS_WIN
    // Windows takes none of these in a file name, and a signed download address always has a
    // query ("?Expires=...&Signature=..."): kept as they are, the download could not even
    // create its file.
    static const QRegularExpression reserved(QStringLiteral("[<>:\"|?*\\x00-\\x1f]"));
    return QString(name).replace(reserved, QStringLiteral("_"));
#else
    return name;
#endif
}

bool PackageFile::isValid() const
{
    return dir.isValid();
}

QString PackageFile::folder() const
{
    return dir.isValid() ? dir.path() : QString();
}

QString PackageFile::path() const
{
    return dir.isValid() ? dir.filePath(fileName) : QString();
}

void PackageFile::removeFolder()
{
    if (dir.isValid())
        dir.remove();
}

namespace {

// Whether the file's SHA-256 digest is expected; reads in pieces, so the package is never held
// whole in memory, and stops early once cancelled is set.
bool sha256Matches(const QString &path, const QString &expected, const std::atomic_bool *cancelled)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString wanted = expected.trimmed();
    if (!hex.match(wanted).hasMatch() || path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        if (cancelled && cancelled->load())
            return false;
        const qint64 count = file.read(piece.data(), piece.size());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        hash.addData(piece.constData(), int(count));
    }
    return QString::fromLatin1(hash.result().toHex()) == wanted.toLower();
}

} // namespace

PackageFile::~PackageFile()
{
    cancelCheck();
}

bool PackageFile::hasSha256(const QString &expected) const
{
    return sha256Matches(path(), expected, nullptr);
}

void PackageFile::checkSha256(
    const QString &expected, QObject *context, std::function<void(bool)> done)
{
    cancelCheck();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    checkCancelled = cancelled;
    auto matches = std::make_shared<bool>(false);
    const QString file = path();
    QThread *thread = QThread::create([file, expected, cancelled, matches] {
        *matches = sha256Matches(file, expected, cancelled.get());
    });
    // The result travels as the thread's end, queued to context: a context that is gone takes
    // the connection with it.
    QObject::connect(thread, &QThread::finished, context, [cancelled, matches, done] {
        if (!cancelled->load())
            done(*matches);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void PackageFile::cancelCheck()
{
    if (checkCancelled)
        checkCancelled->store(true);
    checkCancelled.reset();
}
