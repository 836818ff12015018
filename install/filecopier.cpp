#include "install/filecopier.h"

#include "install/filecopier_p.h"
#include "platform/shellservices.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QVector>

#include <vector>

using filecopier::Folder;
using filecopier::Kind;
using filecopier::Outcome;

const QString FileCopier::RecordName = QStringLiteral(".installer-update");

namespace {

// One step of an update in the record: a file or folder of the package in a folder that was
// there already. What lies inside a new folder needs no step of its own: the folder is filled
// under a passing name and moves into place whole.
struct Item
{
    enum Action { NewFolder, NewFile, Replace };
    Action action = NewFile;
    QString parent; // relative to the install directory, '/'-separated, empty for itself
    QString name;
    QString source; // in the unpacked tree; empty for an item read back from a record
    bool folder = false;
    bool readOnly = false;
};

enum class State { Staging, Committing, Undoing };

const char *const Header = "installer-update 1\n";

// The passing names of an item, in its own folder: hidden and unique to one update.
QString newName(const QString &token, int index)
{
    return QLatin1Char('.') + token + QLatin1Char('-') + QString::number(index)
        + QStringLiteral(".new");
}

QString oldName(const QString &token, int index)
{
    return QLatin1Char('.') + token + QLatin1Char('-') + QString::number(index)
        + QStringLiteral(".old");
}

QString joined(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
}

// Opens a folder by its path relative to the install directory, one name after the other, so
// that no link on the way is followed.
std::unique_ptr<Folder> openRelative(const Folder &root, const QString &relative)
{
    std::unique_ptr<Folder> folder = root.openChild(QStringLiteral("."));
    for (const QString &name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!folder)
            break;
        folder = folder->openChild(name);
    }
    return folder;
}

// Keeps the folder of the last item open while the next ones are in it too.
class FolderCache final
{
public:
    explicit FolderCache(const Folder &root) : m_root(root) { }
    const Folder *get(const QString &relative)
    {
        if (!m_folder || relative != m_relative) {
            m_folder = openRelative(m_root, relative);
            m_relative = relative;
        }
        return m_folder.get();
    }

private:
    const Folder &m_root;
    QString m_relative;
    std::unique_ptr<Folder> m_folder;
};

QFileInfoList entriesOf(const QString &dir)
{
    // Hidden entries too: names starting with a dot are ordinary files of the package.
    return QDir(dir).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::NoSort);
}

QByteArray recordText(const QString &token, const std::vector<Item> &items)
{
    static const char *const actions[] = { "folder", "file", "replace" };
    QByteArray text = Header;
    text += "token " + token.toUtf8() + '\n';
    for (const Item &item : items) {
        text += actions[item.action];
        text += item.folder ? " d " : " f ";
        // Percent-encoded, so that no name of the package can break a line.
        text += joined(item.parent, item.name).toUtf8().toPercentEncoding("/") + '\n';
    }
    text += "end\n";
    return text;
}

// Reads back what recordText() wrote and the state lines appended after it; false for a
// record that is not one.
bool parseRecord(const QByteArray &text, QString *token, std::vector<Item> *items, State *state)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.at(0) + '\n' != Header || !lines.at(1).startsWith("token "))
        return false;
    *token = QString::fromUtf8(lines.at(1).mid(6));
    if (token->isEmpty() || token->contains(QLatin1Char('/')))
        return false;
    int line = 2;
    for (; line < lines.size() && lines.at(line) != "end"; ++line) {
        const QList<QByteArray> fields = lines.at(line).split(' ');
        if (fields.size() != 3)
            return false;
        Item item;
        if (fields.at(0) == "folder")
            item.action = Item::NewFolder;
        else if (fields.at(0) == "file")
            item.action = Item::NewFile;
        else if (fields.at(0) == "replace")
            item.action = Item::Replace;
        else
            return false;
        item.folder = fields.at(1) == "d";
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(2)));
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        item.parent = slash < 0 ? QString() : path.left(slash);
        item.name = path.mid(slash + 1);
        if (item.name.isEmpty() || item.name == QLatin1String(".")
            || item.name == QLatin1String("..") || path.split(QLatin1Char('/')).contains(".."))
            return false;
        items->push_back(item);
    }
    if (line >= lines.size())
        return false; // cut off while it was written: nothing was staged yet
    // Each state line is appended whole and flushed before its step begins; a line cut off
    // by a kill means that step never began.
    *state = State::Staging;
    for (++line; line < lines.size(); ++line) {
        if (lines.at(line) == "commit")
            *state = State::Committing;
        else if (lines.at(line) == "undo")
            *state = State::Undoing;
    }
    return true;
}

// Moves one item into place, keeping what it replaces under its old name. When the backup is
// there already (an update completed after a kill), it is not taken again.
Outcome commitItem(const Folder &folder, const QString &token, int index, Item &item)
{
    const QString staged = newName(token, index);
    const QString backup = oldName(token, index);
    const Kind kind = folder.kindOf(item.name);
    if (item.action == Item::Replace && kind != Kind::Absent
        && folder.kindOf(backup) == Kind::Absent) {
        // A folder cannot move over what it replaces, which has to step aside instead.
        const Outcome backedUp = folder.backUp(item.name, backup, !item.folder, &item.readOnly);
        if (backedUp != Outcome::Done)
            return backedUp;
    }
    // A folder does not move over a file; a file over one that was only a second name of the
    // old file does.
    const bool replace = item.action == Item::Replace && !item.folder;
    return folder.rename(staged, item.name, replace);
}

// Puts back what one item replaced, and removes what it brought.
bool undoItem(const Folder &folder, const QString &token, int index, const Item &item, State state)
{
    const QString staged = newName(token, index);
    const QString backup = oldName(token, index);
    bool ok = true;
    if (state != State::Staging) {
        const bool stagedThere = folder.kindOf(staged) != Kind::Absent;
        const bool backupThere = folder.kindOf(backup) != Kind::Absent;
        // The new item is in place when its passing name is gone; a replaced one only while
        // the backup is there to take its place again.
        if (!stagedThere && (item.action != Item::Replace || backupThere)
            && (item.folder || item.action != Item::Replace))
            ok = folder.removeTree(item.name);
        if (backupThere) {
            ok = folder.rename(backup, item.name, true) == Outcome::Done && ok;
            if (item.readOnly)
                folder.setReadOnly(item.name);
            // Both names of one file: the rename leaves them as they are.
            if (folder.kindOf(backup) != Kind::Absent)
                ok = folder.removeTree(backup) && ok;
        }
    }
    return folder.removeTree(staged) && ok;
}

// Settles an update as its record says: one that began moving its files is completed (every
// new file was complete and durable before the first moved), any other is undone.
bool settle(const Folder &root, const QString &token, std::vector<Item> &items, State state)
{
    bool ok = true;
    FolderCache folders(root);
    if (state == State::Committing) {
        for (int index = 0; index < int(items.size()); ++index) {
            Item &item = items[size_t(index)];
            const Folder *folder = folders.get(item.parent);
            if (!folder)
                continue; // its folder is gone: nothing of it is left to settle
            if (folder->kindOf(newName(token, index)) != Kind::Absent)
                ok = commitItem(*folder, token, index, item) == Outcome::Done && ok;
        }
        if (!ok)
            return false;
        for (int index = 0; index < int(items.size()); ++index) {
            if (const Folder *folder = folders.get(items[size_t(index)].parent))
                ok = folder->removeTree(oldName(token, index)) && ok;
        }
    } else {
        for (int index = int(items.size()) - 1; index >= 0; --index) {
            const Item &item = items[size_t(index)];
            if (const Folder *folder = folders.get(item.parent))
                ok = undoItem(*folder, token, index, item, state) && ok;
        }
    }
    return ok;
}

bool recoverIn(const Folder &root)
{
    if (root.kindOf(FileCopier::RecordName) == Kind::Absent)
        return true;
    QByteArray text;
    if (!root.readFile(FileCopier::RecordName, &text))
        return false;
    QString token;
    std::vector<Item> items;
    State state = State::Staging;
    if (parseRecord(text, &token, &items, &state) && !settle(root, token, items, state)) {
        qWarning() << "Could not settle the unfinished update; it is tried again next time";
        return false;
    }
    return root.removeTree(FileCopier::RecordName) && root.flushNames();
}

// What an update writes and moves, worked out before anything is written.
class Plan final
{
public:
    Plan(const Folder &root, FileCopier::Flush flush) : m_root(root), m_flush(flush) { }

    bool make(const QString &source)
    {
        note(m_root, QString());
        return walk(m_root, source, QString());
    }

    // Makes what was written so far durable: each folder that was there already and gets new
    // names, or each file system once, through the first such folder on it.
    bool flush(const Folder &root, const FileCopier::FlushFunction &function) const
    {
        bool ok = true;
        for (const QString &relative : m_flushed) {
            const std::unique_ptr<Folder> folder = openRelative(root, relative);
            if (!folder)
                ok = false;
            else if (m_flush == FileCopier::Flush::EachFile)
                ok = folder->flushNames() && ok;
            else
                ok = folder->flushFileSystem(function) && ok;
        }
        return ok;
    }

    // Gives the folders that make() had to open for writing their own modes back.
    void restoreModes(const Folder &root) const
    {
        for (auto it = m_modes.crbegin(); it != m_modes.crend(); ++it) {
            if (const std::unique_ptr<Folder> folder = openRelative(root, it->first))
                folder->restoreMode(it->second);
        }
    }

    std::vector<Item> items;
    // Where and why make() failed.
    QString failedPath;
    QString failure;

private:
    bool fail(const QString &relative, const QString &reason)
    {
        failedPath = relative;
        failure = reason;
        qWarning().noquote() << relative << reason;
        return false;
    }

    bool walk(const Folder &target, const QString &sourceDir, const QString &relative)
    {
        for (const QFileInfo &entry : entriesOf(sourceDir)) {
            Item item;
            item.parent = relative;
            item.name = entry.fileName();
            item.source = sourceDir + QLatin1Char('/') + item.name;
            item.folder = entry.isDir();
            if (!item.folder && !entry.isFile())
                continue; // the unpacked tree holds nothing else
            const Kind kind = target.kindOf(item.name);
            if (item.folder && kind == Kind::Folder) {
                const std::unique_ptr<Folder> child = target.openChild(item.name);
                if (!child)
                    return fail(joined(relative, item.name), filecopier::systemError());
                const QString path = joined(relative, item.name);
                note(*child, path);
                if (!walk(*child, item.source, path))
                    return false;
                continue;
            }
            // Neither is replaced by the other: a folder of the installation may hold files of
            // the user's, and a link where the package has a folder may lead anywhere.
            if (!item.folder && kind == Kind::Folder)
                return fail(joined(relative, item.name),
                    QStringLiteral("The package has a file where the install dir has a folder."));
            if (item.folder && kind != Kind::Absent)
                return fail(joined(relative, item.name),
                    QStringLiteral(
                        "The package has a folder where the install dir has something else."));
            if (kind == Kind::Absent)
                item.action = item.folder ? Item::NewFolder : Item::NewFile;
            else
                item.action = Item::Replace;
            items.push_back(item);
        }
        return true;
    }

    void note(const Folder &folder, const QString &relative)
    {
        const int mode = folder.makeWritable();
        if (mode >= 0)
            m_modes.push_back({ relative, mode });
        if (m_flush == FileCopier::Flush::EachFile)
            m_flushed.push_back(relative);
        else if (!m_devices.contains(folder.device()))
            m_flushed.push_back(relative);
        m_devices.insert(folder.device());
    }

    const Folder &m_root;
    FileCopier::Flush m_flush;
    std::vector<QString> m_flushed;
    std::vector<std::pair<QString, int>> m_modes;
    QSet<quint64> m_devices;
};

// Writes the new files under their passing names.
class Stager final
{
public:
    // With take, what can move from the source moves (made durable by the flush of the file
    // system, never one by one).
    Stager(FileCopier::Flush flush, bool take, const FileCopier::Step &step)
        : m_flush(flush), m_take(take && flush == FileCopier::Flush::FileSystem), m_step(step)
    {
    }

    bool stage(const Folder &folder, const QString &name, const Item &item)
    {
        if (!item.folder)
            return file(folder, name, item.source, item.name);
        if (m_take && folder.takeFolder(name, item.source)) {
            // The reports a copy of it would have given.
            std::vector<std::pair<QString, qint64>> reports;
            folder.listTree(name, &reports);
            for (const auto &report : reports) {
                if (!next(report.first, report.second))
                    return false;
            }
            return next(item.name, 0);
        }
        if (!folder.makeFolder(name))
            return fail(item.source);
        const std::unique_ptr<Folder> inside = folder.openChild(name);
        if (!inside || !fill(*inside, item.source)
            || (m_flush == FileCopier::Flush::EachFile && !inside->flushNames())
            || !folder.setModeOf(name, item.source))
            return fail(item.source);
        return next(item.name, 0);
    }

    bool cancelled = false;
    // The file of the unpacked tree whose copy failed, and why.
    QString failedSource;
    QString failure;

private:
    bool fill(const Folder &target, const QString &sourceDir)
    {
        for (const QFileInfo &entry : entriesOf(sourceDir)) {
            const QString name = entry.fileName();
            const QString source = sourceDir + QLatin1Char('/') + name;
            if (entry.isDir()) {
                if (!target.makeFolder(name))
                    return fail(source);
                const std::unique_ptr<Folder> inside = target.openChild(name);
                if (!inside || !fill(*inside, source) || !target.setModeOf(name, source)
                    || (m_flush == FileCopier::Flush::EachFile && !inside->flushNames()))
                    return fail(source);
                if (!next(name, 0))
                    return false;
            } else if (entry.isFile() && !file(target, name, source, name)) {
                return false;
            }
        }
        return true;
    }

    // Writes source as name into target; shown is its name in the package.
    bool file(
        const Folder &target, const QString &name, const QString &source, const QString &shown)
    {
        qint64 size = 0;
        if (!(m_take && target.takeFile(name, source, &size))
            && !target.writeFile(name, source, m_flush == FileCopier::Flush::EachFile, &size))
            return fail(source);
        return next(shown, size);
    }

    // Keeps the innermost failure: the folders around it fail after it.
    bool fail(const QString &source)
    {
        if (failedSource.isEmpty()) {
            failure = filecopier::systemError();
            failedSource = source;
        }
        return false;
    }

    bool next(const QString &name, qint64 size)
    {
        if (!m_step || m_step(name, size))
            return true;
        cancelled = true;
        return false;
    }

    FileCopier::Flush m_flush;
    bool m_take;
    const FileCopier::Step &m_step;
};

} // namespace

FileCopier::FileCopier(Flush flush) : m_flush(flush) { }

FileCopier::~FileCopier() = default;

bool FileCopier::recover(const QString &target)
{
    const std::unique_ptr<Folder> root = Folder::openRoot(target);
    // No folder, no update of it to settle.
    return !root || recoverIn(*root);
}

QString FileCopier::pathIn(const QString &target, const QString &relative)
{
    return QDir::toNativeSeparators(relative.isEmpty() ? target : joined(target, relative));
}

FileCopier::Result FileCopier::fail(Result result, const QString &path, const QString &reason)
{
    if (m_errorString.isEmpty())
        m_errorString = path + QStringLiteral(": ") + reason;
    return result;
}

FileCopier::Result FileCopier::copyTree(
    const QString &source, const QString &target, const Step &step)
{
    m_errorString.clear();
    const std::unique_ptr<Folder> root = Folder::openRoot(target);
    if (!root)
        return fail(Result::Failed, pathIn(target, QString()), filecopier::systemError());
    if (!recoverIn(*root))
        return fail(Result::Failed, pathIn(target, RecordName), filecopier::systemError());

    Plan plan(*root, m_flush);
    const auto restoreModes = qScopeGuard([&plan, &root] { plan.restoreModes(*root); });
    if (!plan.make(source))
        return fail(Result::Failed, pathIn(target, plan.failedPath), plan.failure);
    std::vector<Item> &items = plan.items;
    const QString token = uuidString().left(16);
    if (!root->createFile(RecordName, recordText(token, items)))
        return fail(Result::Failed, pathIn(target, RecordName), filecopier::systemError());

    State state = State::Staging;
    Result result = Result::Copied;
    // Every new file and folder under its passing name, then durable.
    Stager stager(m_flush, m_takeSource, step);
    {
        FolderCache folders(*root);
        for (int index = 0; index < int(items.size()) && result == Result::Copied; ++index) {
            const Item &item = items[size_t(index)];
            const Folder *folder = folders.get(item.parent);
            if (!folder) {
                result
                    = fail(Result::Failed, pathIn(target, item.parent), filecopier::systemError());
            } else if (!stager.stage(*folder, newName(token, index), item)) {
                result = stager.cancelled
                    ? Result::Cancelled
                    : fail(Result::Failed,
                        pathIn(target, stager.failedSource.mid(source.size() + 1)), stager.failure);
            }
        }
    }
    if (result == Result::Copied && !plan.flush(*root, m_flushFunction)) {
        result = fail(Result::Failed, pathIn(target, QString()), filecopier::systemError());
        qWarning().noquote() << "Could not make the new files durable:" << m_errorString;
    }

    // Into place, one after the other; the record says so first, so that a kill from here on
    // completes the update on the next start.
    if (result == Result::Copied) {
        if (!root->appendFile(RecordName, "commit\n")) {
            result = fail(Result::Failed, pathIn(target, RecordName), filecopier::systemError());
        } else {
            state = State::Committing;
            FolderCache folders(*root);
            for (int index = 0; index < int(items.size()); ++index) {
                Item &item = items[size_t(index)];
                const Folder *folder = folders.get(item.parent);
                const Outcome moved
                    = folder ? commitItem(*folder, token, index, item) : Outcome::Failed;
                if (moved != Outcome::Done) {
                    const QString path = pathIn(target, joined(item.parent, item.name));
                    result = fail(moved == Outcome::InUse ? Result::InUse : Result::Failed, path,
                        filecopier::systemError());
                    qWarning().noquote() << "Could not put" << m_errorString
                                         << "into place; the earlier files are put back";
                    break;
                }
            }
            // The new names must be on the disk before the old files go.
            if (result == Result::Copied && !plan.flush(*root, m_flushFunction)) {
                result = fail(Result::Failed, pathIn(target, QString()), filecopier::systemError());
                qWarning() << "Could not make the moved files durable in" << target
                           << "; the earlier files are put back";
            }
            if (result != Result::Copied) {
                state = State::Undoing;
                if (!root->appendFile(RecordName, "undo\n"))
                    return result; // the next start finds the update half done and completes it
            }
        }
    }

    if (!settle(*root, token, items, state)) {
        qWarning() << "Could not settle the update of" << target
                   << "; the record is left for the next start";
        return result == Result::Copied
            ? fail(Result::Failed, pathIn(target, QString()), filecopier::systemError())
            : result;
    }
    if (!root->removeTree(RecordName))
        return fail(Result::Failed, pathIn(target, RecordName), filecopier::systemError());
    root->flushNames();
    return result;
}
