// The election between real processes: copies of a helper program that starts like the
// installer race, hand over, die and find the block in every state a real machine can leave it.

#include "singleapplication/instancelock.h"
#include "singleapplication/singleapplication.h"
#include "singleapplication/singleapplicationprivate.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr uid_t NobodyId = 65534;
constexpr uid_t DaemonId = 1;
constexpr char ForeignMark = 0x5a;

QString helperPath()
{
    return QFileInfo(QStringLiteral(SINGLEAPPLICATION_HELPER)).canonicalFilePath();
}

// The key the helper derives for itself: its file name, the version it sets and its path.
QString keyFor(const QString &program)
{
    const QFileInfo info(program);
    return SingleApplicationPrivate::computeInstanceKey(info.fileName(), {}, {}, {},
        QStringLiteral("1.0.0"), info.canonicalFilePath(), SingleApplication::UserScope);
}

quint16 blockCrc(const InstanceBlock *block)
{
    return qChecksum(reinterpret_cast<const char *>(block), offsetof(InstanceBlock, blockCrc));
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0.
char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

void writeBlock(InstanceBlock *block, qint64 processId, bool validCrc)
{
    std::memset(block, 0, sizeof(InstanceBlock));
    block->primaryRunning = 1;
    block->primaryProcessId = processId;
    block->blockCrc = blockCrc(block) ^ (validCrc ? 0 : 1);
}

// A segment of 152 bytes under key, made by nobody and filled with ForeignMark; its id, or -1.
int occupyAsNobody(key_t key)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
            ::_exit(1);
        const int id = ::shmget(key, sizeof(InstanceBlock), IPC_CREAT | IPC_EXCL | 0600);
        void *memory = id < 0 ? reinterpret_cast<void *>(-1) : ::shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void *>(-1))
            ::_exit(1);
        std::memset(memory, ForeignMark, sizeof(InstanceBlock));
        ::shmdt(memory);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return -1;
    return ::shmget(key, 0, 0);
}

// Nothing of the test's own environment but the search path: the guard's folders follow HOME,
// TMPDIR and (where a test sets it) XDG_RUNTIME_DIR alone.
QProcessEnvironment bareEnvironment(const QString &home, const QString &temporary)
{
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", home);
    environment.insert("TMPDIR", temporary);
    return environment;
}

bool handTo(const QString &path, uid_t user, QFileDevice::Permissions permissions)
{
    return ::chown(QFile::encodeName(path).constData(), user, user) == 0
        && QFile::setPermissions(path, permissions);
}

} // namespace

class TestSingleApplication final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void firstStartIsPrimary();
    void secondStartHandsOver();
    void copiesInTwoFoldersBothRun();
    void simultaneousStartsElectOnePrimary();
    void killedPrimaryIsReplaced();
    void notifierSendsHandshake();
    void unreachablePrimaryIsReplaced_data();
    void unreachablePrimaryIsReplaced();
    void livePrimaryIsWaitedFor_data();
    void livePrimaryIsWaitedFor();
    void inconsistentBlockIsReset();
    void allowedSecondaryNotifies();
    void usersDoNotShareInstances();
    void foreignObjectsAreAvoided_data();
    void foreignObjectsAreAvoided();
    void homeTooDeepForASocket();

private:
    QProcess *start(
        const QString &program, const QStringList &arguments = {}, bool asNobody = false);
    // Starts program as the given user in exactly the given environment.
    QProcess *startAs(const QString &program, uid_t user, const QProcessEnvironment &environment);
    QByteArray output(QProcess *process);
    QByteArray errors(QProcess *process);
    bool isPrimary(QProcess *process);
    // True once the helper has ended by itself; it may have done so already.
    bool finishes(QProcess *process);
    // What a helper said so far, for failure messages.
    QByteArray describe(QProcess *process);
    void quit(QProcess *process);
    // The test's own view of a program's block; it keeps the segment alive while held.
    QSharedMemory *attachBlock(const QString &program);
    // A block made by the test, as a dead or silent primary would leave it.
    QSharedMemory *createBlock(const QString &program);

    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<std::unique_ptr<QSharedMemory>> m_blocks;
    QMap<QProcess *, QByteArray> m_output;
    QMap<QProcess *, QByteArray> m_errors;
    // Keys of every program a test ran, for removing their lock files afterwards.
    QSet<QString> m_keys;
    std::unique_ptr<QTemporaryDir> m_nobodyHome;
    // System V segments the test made as another account, removed after each test.
    std::vector<int> m_foreignSegments;
};

QProcess *TestSingleApplication::start(
    const QString &program, const QStringList &arguments, bool asNobody)
{
    if (asNobody) {
        if (!m_nobodyHome) {
            m_nobodyHome = std::make_unique<QTemporaryDir>();
            const QByteArray path = QFile::encodeName(m_nobodyHome->path());
            if (::chown(path.constData(), NobodyId, NobodyId) != 0)
                qWarning("cannot hand %s to nobody", path.constData());
        }
        // Its guard files land in a folder it makes there, which goes with the home.
        return startAs(
            program, NobodyId, bareEnvironment(m_nobodyHome->path(), m_nobodyHome->path()));
    }
    auto process = std::make_unique<QProcess>();
    process->start(program, arguments);
    m_keys.insert(keyFor(program));
    QProcess *started = process.get();
    m_processes.push_back(std::move(process));
    return started;
}

QProcess *TestSingleApplication::startAs(
    const QString &program, uid_t user, const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    if (user == ::geteuid()) {
        process->start(program, QStringList());
    } else {
        const QString id = QString::number(user);
        process->start(
            "setpriv", QStringList { "--reuid", id, "--regid", id, "--clear-groups", program });
    }
    m_keys.insert(keyFor(program));
    QProcess *started = process.get();
    m_processes.push_back(std::move(process));
    return started;
}

QByteArray TestSingleApplication::output(QProcess *process)
{
    m_output[process] += process->readAllStandardOutput();
    return m_output[process];
}

QByteArray TestSingleApplication::errors(QProcess *process)
{
    m_errors[process] += process->readAllStandardError();
    return m_errors[process];
}

bool TestSingleApplication::finishes(QProcess *process)
{
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(StartTimeoutMs))
        return false;
    return process->error() != QProcess::FailedToStart;
}

QByteArray TestSingleApplication::describe(QProcess *process)
{
    return "exit code " + QByteArray::number(process->exitCode()) + ", stdout: " + output(process)
        + ", stderr: " + errors(process);
}

bool TestSingleApplication::isPrimary(QProcess *process)
{
    return output(process).startsWith("primary " + QByteArray::number(process->processId()));
}

void TestSingleApplication::quit(QProcess *process)
{
    process->write("quit\n");
    if (!finishes(process))
        qWarning("the helper did not quit: %s", describe(process).constData());
}

QSharedMemory *TestSingleApplication::attachBlock(const QString &program)
{
    auto block = std::make_unique<QSharedMemory>();
    SingleApplicationPrivate::setBlockKey(block.get(), keyFor(program), 0);
    if (!block->attach(QSharedMemory::ReadOnly)) {
        qWarning("cannot attach: %s", qPrintable(block->errorString()));
        return nullptr;
    }
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

QSharedMemory *TestSingleApplication::createBlock(const QString &program)
{
    auto block = std::make_unique<QSharedMemory>();
    SingleApplicationPrivate::setBlockKey(block.get(), keyFor(program), 0);
    if (!block->create(int(sizeof(InstanceBlock)))) {
        qWarning("cannot create: %s", qPrintable(block->errorString()));
        return nullptr;
    }
    m_keys.insert(keyFor(program));
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

void TestSingleApplication::cleanup()
{
    for (const std::unique_ptr<QProcess> &process : m_processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->closeWriteChannel();
        if (!process->waitForFinished(StartTimeoutMs)) {
            process->kill();
            process->waitForFinished();
        }
    }
    m_processes.clear();
    m_output.clear();
    m_errors.clear();
    // The last process to detach removes the segment.
    m_blocks.clear();
    for (const QString &key : qAsConst(m_keys))
        QFile::remove(SingleApplicationPrivate::lockFilePath(key));
    m_keys.clear();
    m_nobodyHome.reset();
    for (const int id : m_foreignSegments)
        ::shmctl(id, IPC_RMID, nullptr);
    m_foreignSegments.clear();
}

void TestSingleApplication::firstStartIsPrimary()
{
    QProcess *first = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(first), StartTimeoutMs);

    QSharedMemory *block = attachBlock(helperPath());
    QVERIFY(block);
    QCOMPARE(block->size(), int(sizeof(InstanceBlock)));
    const auto *inst = static_cast<const InstanceBlock *>(block->constData());
    QCOMPARE(inst->primaryRunning, quint8(1));
    QCOMPARE(inst->primaryProcessId, first->processId());
    QCOMPARE(inst->secondaryCount, 0u);
    QCOMPARE(inst->primaryTag[0], '\0');
    QCOMPARE(inst->blockCrc, blockCrc(inst));

    quit(first);
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    // The primary gave the block back on its way out.
    QCOMPARE(inst->primaryRunning, quint8(0));
    QCOMPARE(inst->primaryProcessId, qint64(-1));
    QCOMPARE(inst->blockCrc, blockCrc(inst));

    QProcess *next = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(next), StartTimeoutMs);
    QCOMPARE(inst->primaryProcessId, next->processId());
}

void TestSingleApplication::secondStartHandsOver()
{
    QProcess *first = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(first), StartTimeoutMs);

    QProcess *second = start(helperPath());
    QVERIFY2(finishes(second), describe(second).constData());
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // It never got as far as showing its window.
    QCOMPARE(output(second), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(output(first).count("started\n"), 1, StartTimeoutMs);

    QSharedMemory *block = attachBlock(helperPath());
    QVERIFY(block);
    const auto *inst = static_cast<const InstanceBlock *>(block->constData());
    QCOMPARE(inst->primaryProcessId, first->processId());
    QCOMPARE(inst->secondaryCount, 0u);
}

void TestSingleApplication::copiesInTwoFoldersBothRun()
{
    QTemporaryDir folders(QStringLiteral(TESTS_BINARY_DIR "/singleapplication-XXXXXX"));
    QVERIFY2(folders.isValid(), qPrintable(folders.errorString()));
    QStringList copies;
    for (const QString &folder : { QStringLiteral("one"), QStringLiteral("two") }) {
        QVERIFY(QDir(folders.path()).mkdir(folder));
        const QString copy = folders.filePath(folder + "/singleapplicationhelper");
        QVERIFY(QFile::copy(helperPath(), copy));
        copies.append(copy);
    }
    QVERIFY(keyFor(copies[0]) != keyFor(copies[1]));

    QProcess *one = start(copies[0]);
    QProcess *two = start(copies[1]);
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(one), StartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(two), StartTimeoutMs);

    QProcess *again = start(copies[0]);
    QVERIFY2(finishes(again), describe(again).constData());
    QCOMPARE(again->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(one).count("started\n"), 1, StartTimeoutMs);
    QCOMPARE(output(two).count("started\n"), 0);
}

void TestSingleApplication::simultaneousStartsElectOnePrimary()
{
    constexpr int Starts = 20;
    for (int round = 0; round < 3; ++round) {
        std::vector<QProcess *> racers;
        for (int i = 0; i < Starts; ++i)
            racers.push_back(start(helperPath()));
        const auto finished = [&racers] {
            return std::count_if(racers.begin(), racers.end(),
                [](QProcess *p) { return p->state() == QProcess::NotRunning; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(finished(), Starts - 1, 60000);

        QProcess *primary = nullptr;
        for (QProcess *racer : racers) {
            if (racer->state() != QProcess::NotRunning) {
                primary = racer;
                continue;
            }
            QCOMPARE(racer->error(), QProcess::UnknownError);
            QCOMPARE(racer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(racer->exitCode(), 0);
            QCOMPARE(output(racer), QByteArray());
        }
        QVERIFY(primary);
        QTRY_VERIFY_WITH_TIMEOUT(isPrimary(primary), StartTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(output(primary).count("started\n"), Starts - 1, StartTimeoutMs);
        quit(primary);
        QCOMPARE(primary->state(), QProcess::NotRunning);
        QCOMPARE(primary->exitCode(), 0);
    }
}

void TestSingleApplication::killedPrimaryIsReplaced()
{
    QProcess *first = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(first), StartTimeoutMs);
    QCOMPARE(::kill(pid_t(first->processId()), SIGKILL), 0);
    QVERIFY2(finishes(first), describe(first).constData());

    QProcess *second = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(second), StartTimeoutMs);
    QVERIFY2(errors(second).contains("SingleApplication: "), errors(second).constData());

    // The dead primary's socket file is no obstacle to the new one's server.
    QProcess *third = start(helperPath());
    QVERIFY2(finishes(third), describe(third).constData());
    QCOMPARE(third->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(second).count("started\n"), 1, StartTimeoutMs);
}

void TestSingleApplication::notifierSendsHandshake()
{
    // The test plays the primary: its own process in the block and its own server.
    QSharedMemory *block = createBlock(helperPath());
    QVERIFY(block);
    writeBlock(
        static_cast<InstanceBlock *>(block->data()), QCoreApplication::applicationPid(), true);
    const QString key = keyFor(helperPath());
    const QString name = SingleApplicationPrivate::serverName(key);
    QLocalServer::removeServer(name);
    QLocalServer server;
    QVERIFY2(server.listen(name), qPrintable(server.errorString()));

    QProcess *notifier = start(helperPath());
    QSignalSpy connected(&server, &QLocalServer::newConnection);
    QVERIFY(connected.wait(StartTimeoutMs));
    QLocalSocket *socket = server.nextPendingConnection();
    QVERIFY(socket);
    QTRY_VERIFY(socket->bytesAvailable() >= 63 || socket->state() != QLocalSocket::ConnectedState);

    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream << quint32(44);
    body += key.toLatin1();
    body += QByteArray::fromHex("0100000000");
    const quint16 crc = qChecksum(body.constData(), uint(body.size()));
    body += char(crc >> 8);
    body += char(crc & 0xff);
    const QByteArray expected = QByteArray::fromHex("0000000000000037") + body;
    QCOMPARE(socket->readAll().toHex(), expected.toHex());

    // Answered, the notifier leaves without a window.
    socket->write(QByteArray(1, SingleApplicationPrivate::Acknowledgement));
    QVERIFY(socket->waitForBytesWritten(StartTimeoutMs));
    QVERIFY2(finishes(notifier), describe(notifier).constData());
    QCOMPARE(notifier->exitCode(), 0);
    QCOMPARE(output(notifier), QByteArray());
}

void TestSingleApplication::unreachablePrimaryIsReplaced_data()
{
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QByteArray>("warning");
    // A zombie has ended: it is replaced at once, without trying to reach it first.
    QTest::newRow("zombie primary") << "zombie" << QByteArray("no longer exists");
    QTest::newRow("recorded id of an unrelated live process")
        << "unrelated" << QByteArray("cannot be reached");
    QTest::newRow("live primary without a server")
        << "no server" << QByteArray("cannot be reached");
    // Whoever listens under the primary's name as another account is told nothing.
    QTest::newRow("server of another account")
        << "foreign server" << QByteArray("The instance server belongs to another account.");
}

void TestSingleApplication::unreachablePrimaryIsReplaced()
{
    QFETCH(QString, primary);
    QFETCH(QByteArray, warning);
    const QString key = keyFor(helperPath());
    QProcess *zombieParent = nullptr;
    QProcess *foreign = nullptr;
    if (primary == "foreign server" && ::geteuid() != 0)
        QSKIP("a server of another account can only be made as root");
    if (primary == "zombie") {
        // The shell becomes a program that never waits, so the killed helper stays a zombie.
        zombieParent = start(QStringLiteral("/bin/sh"),
            { "-c", "exec 3<&0; \"$0\" <&3 3<&- & exec sleep 600", helperPath() });
        m_keys.insert(key);
        QTRY_VERIFY_WITH_TIMEOUT(output(zombieParent).startsWith("primary "), StartTimeoutMs);
        const pid_t pid = pid_t(output(zombieParent).mid(8).trimmed().toInt());
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QTRY_COMPARE(processState(pid), 'Z');
    } else {
        QSharedMemory *block = createBlock(helperPath());
        QVERIFY(block);
        qint64 pid = QCoreApplication::applicationPid();
        if (primary == "unrelated") {
            QProcess *sleeper = start(QStringLiteral("sleep"), { "600" });
            QVERIFY(sleeper->waitForStarted());
            pid = sleeper->processId();
        }
        QLocalServer::removeServer(SingleApplicationPrivate::serverName(key));
        if (primary == "foreign server") {
            // Bound by root in the private folder, listened on as nobody: the kernel names
            // nobody as the server to whoever connects.
            foreign = start(QStringLiteral("python3"),
                { "-c",
                    "import os, socket, sys\n"
                    "s = socket.socket(socket.AF_UNIX)\n"
                    "s.bind(sys.argv[1])\n"
                    "os.setgid(65534); os.setuid(65534)\n"
                    "s.listen(5)\n"
                    "print('listening', flush=True)\n"
                    "c, _ = s.accept()\n"
                    "n = 0\n"
                    "while True:\n"
                    "    b = c.recv(4096)\n"
                    "    if not b: break\n"
                    "    n += len(b)\n"
                    "print('received', n, flush=True)\n"
                    "sys.stdin.read()\n",
                    SingleApplicationPrivate::serverName(key) });
            QTRY_VERIFY2_WITH_TIMEOUT(output(foreign).contains("listening"),
                describe(foreign).constData(), StartTimeoutMs);
            pid = foreign->processId();
        }
        writeBlock(static_cast<InstanceBlock *>(block->data()), pid, true);
    }

    QProcess *newcomer = start(helperPath());
    QTRY_VERIFY2_WITH_TIMEOUT(isPrimary(newcomer), describe(newcomer).constData(), StartTimeoutMs);
    QVERIFY2(errors(newcomer).contains("SingleApplication: The primary instance"),
        errors(newcomer).constData());
    QVERIFY2(errors(newcomer).contains(warning), errors(newcomer).constData());
    if (foreign)
        QTRY_VERIFY2_WITH_TIMEOUT(output(foreign).contains("received 0\n"),
            describe(foreign).constData(), StartTimeoutMs);
    QSharedMemory *block = attachBlock(helperPath());
    QVERIFY(block);
    const auto *inst = static_cast<const InstanceBlock *>(block->constData());
    QCOMPARE(inst->primaryProcessId, newcomer->processId());
    QCOMPARE(inst->blockCrc, blockCrc(inst));

    // The guard works again: the next start hands over to the newcomer.
    QProcess *next = start(helperPath());
    QVERIFY2(finishes(next), describe(next).constData());
    QCOMPARE(next->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(newcomer).count("started\n"), 1, StartTimeoutMs);
    if (zombieParent) {
        zombieParent->kill();
        QVERIFY(zombieParent->waitForFinished());
    }
}

void TestSingleApplication::livePrimaryIsWaitedFor_data()
{
    QTest::addColumn<QString>("primary");
    // Its GUI thread blocked for three times the hand-over's budget, as by checking a large
    // package: the next start must wait for its answer, not take over.
    QTest::newRow("primary busy on its GUI thread") << "busy";
    // A live process that accepted the connection but never answers: waited for until it ends.
    QTest::newRow("silent server of a live process") << "silent";
}

void TestSingleApplication::livePrimaryIsWaitedFor()
{
    QFETCH(QString, primary);
    const QString key = keyFor(helperPath());
    QProcess *first = nullptr;
    if (primary == "busy") {
        first = start(helperPath());
        QTRY_VERIFY_WITH_TIMEOUT(isPrimary(first), StartTimeoutMs);
        first->write("busy 3000\n");
        QTRY_VERIFY_WITH_TIMEOUT(output(first).contains("busy\n"), StartTimeoutMs);
    } else {
        // A process of its own listens on the primary's socket and takes connections, and the
        // block names it.
        first = start(QStringLiteral("python3"),
            { "-c",
                "import socket, sys\n"
                "s = socket.socket(socket.AF_UNIX)\n"
                "s.bind(sys.argv[1]); s.listen(5)\n"
                "print('listening', flush=True)\n"
                "c, _ = s.accept()\n"
                "print('accepted', flush=True)\n"
                "sys.stdin.read()\n",
                SingleApplicationPrivate::serverName(key) });
        m_keys.insert(key);
        QVERIFY(first->waitForStarted());
        QSharedMemory *block = createBlock(helperPath());
        QVERIFY(block);
        QLocalServer::removeServer(SingleApplicationPrivate::serverName(key));
        writeBlock(static_cast<InstanceBlock *>(block->data()), first->processId(), true);
        QTRY_VERIFY_WITH_TIMEOUT(output(first).contains("listening"), StartTimeoutMs);
    }

    QProcess *second = start(helperPath());
    if (primary == "busy") {
        QVERIFY2(finishes(second), describe(second).constData());
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(output(second), QByteArray());
        QVERIFY2(!errors(second).contains("SingleApplication: "), errors(second).constData());
        QTRY_COMPARE_WITH_TIMEOUT(output(first).count("started\n"), 1, StartTimeoutMs);
        QSharedMemory *block = attachBlock(helperPath());
        QVERIFY(block);
        QCOMPARE(static_cast<const InstanceBlock *>(block->constData())->primaryProcessId,
            first->processId());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(output(first).contains("accepted"), StartTimeoutMs);
    // Well past the budget of 1000 ms, the start still waits.
    QTest::qWait(2500);
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(output(second), QByteArray());
    // The server's end ends the wait, and the start takes over.
    const qint64 server = first->processId();
    first->kill();
    QVERIFY(first->waitForFinished());
    QTRY_VERIFY2_WITH_TIMEOUT(isPrimary(second), describe(second).constData(), StartTimeoutMs);
    // Its connection may close while the process is still on its way out: either warning.
    QVERIFY2(errors(second).contains(
                 "SingleApplication: The primary instance (process " + QByteArray::number(server)),
        errors(second).constData());
}

void TestSingleApplication::inconsistentBlockIsReset()
{
    QSharedMemory *block = createBlock(helperPath());
    QVERIFY(block);
    auto *inst = static_cast<InstanceBlock *>(block->data());
    writeBlock(inst, QCoreApplication::applicationPid(), false);

    QProcess *newcomer = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(newcomer), StartTimeoutMs);
    QVERIFY2(errors(newcomer).contains("SingleApplication: Shared memory block has been in an "
                                       "inconsistent state from more than 5s. Assuming primary "
                                       "instance failure."),
        errors(newcomer).constData());
    QCOMPARE(inst->primaryRunning, quint8(1));
    QCOMPARE(inst->primaryProcessId, newcomer->processId());
    QCOMPARE(inst->blockCrc, blockCrc(inst));
}

void TestSingleApplication::allowedSecondaryNotifies()
{
    const QStringList arguments { "--secondary", "--notify-secondary" };
    QProcess *first = start(helperPath(), arguments);
    QTRY_VERIFY_WITH_TIMEOUT(output(first).startsWith("running "), StartTimeoutMs);
    QSharedMemory *block = attachBlock(helperPath());
    QVERIFY(block);
    const auto *inst = static_cast<const InstanceBlock *>(block->constData());
    QCOMPARE(inst->primaryProcessId, first->processId());

    QProcess *second = start(helperPath(), arguments);
    QTRY_VERIFY_WITH_TIMEOUT(output(second).startsWith("running "), StartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(output(first).count("started\n"), 1, StartTimeoutMs);
    QCOMPARE(inst->secondaryCount, 1u);
    QCOMPARE(inst->primaryProcessId, first->processId());

    // A secondary leaves the block alone; the primary clears itself but keeps the count.
    quit(second);
    QCOMPARE(inst->primaryProcessId, first->processId());
    quit(first);
    QCOMPARE(inst->primaryRunning, quint8(0));
    QCOMPARE(inst->primaryProcessId, qint64(-1));
    QCOMPARE(inst->secondaryCount, 1u);
    QCOMPARE(inst->blockCrc, blockCrc(inst));
}

void TestSingleApplication::usersDoNotShareInstances()
{
    if (::geteuid() != 0)
        QSKIP("starting a process as another user needs root");

    QProcess *mine = start(helperPath());
    QTRY_VERIFY_WITH_TIMEOUT(isPrimary(mine), StartTimeoutMs);

    QProcess *theirs = start(helperPath(), {}, true);
    QTRY_VERIFY2_WITH_TIMEOUT(output(theirs).startsWith("primary "),
        (output(theirs) + errors(theirs)).constData(), StartTimeoutMs);

    QProcess *theirSecond = start(helperPath(), {}, true);
    QVERIFY2(finishes(theirSecond), describe(theirSecond).constData());
    QCOMPARE(theirSecond->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(theirs).count("started\n"), 1, StartTimeoutMs);

    QProcess *mySecond = start(helperPath());
    QVERIFY2(finishes(mySecond), describe(mySecond).constData());
    QCOMPARE(mySecond->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(mine).count("started\n"), 1, StartTimeoutMs);
    QCOMPARE(output(theirs).count("started\n"), 1);
}

void TestSingleApplication::foreignObjectsAreAvoided_data()
{
    QTest::addColumn<uint>("victim");
    QTest::addColumn<QString>("taken");
    QTest::newRow("root, its key's segment") << uint(0) << "segment";
    QTest::newRow("user, its key's segment") << uint(DaemonId) << "segment";
    QTest::newRow("root, its folder in the temporary directory") << uint(0) << "folder";
    QTest::newRow("user, its folder in the temporary directory") << uint(DaemonId) << "folder";
    // A runtime folder others can enter, and every name the temporary directory could offer
    // taken: the guard keeps to the home folder, which nobody else can write.
    QTest::newRow("root, runtime folder shared, every temporary name taken")
        << uint(0) << "folders";
    QTest::newRow("user, runtime folder shared, every temporary name taken")
        << uint(DaemonId) << "folders";
}

void TestSingleApplication::foreignObjectsAreAvoided()
{
    if (::geteuid() != 0)
        QSKIP("objects of another account can only be made as root");
    QFETCH(uint, victim);
    QFETCH(QString, taken);

    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions own
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // A copy every account can run: the build tree may lie where another cannot reach.
    QTemporaryDir place;
    QVERIFY(QFile::setPermissions(place.path(), open));
    const QString program = place.filePath("singleapplicationhelper");
    QVERIFY(QFile::copy(helperPath(), program));
    QVERIFY(QFile::setPermissions(program, open));
    // The victim's temporary directory, shared by every account like /tmp.
    QTemporaryDir shared;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);

    QProcessEnvironment environment = bareEnvironment(shared.path(), shared.path());
    int foreign = -1;
    QStringList foreignFolders;
    if (taken == "segment") {
        // A key file left in the victim's runtime folder by an earlier run, whose System V key
        // another account's segment holds.
        const QString runtime = shared.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(handTo(runtime, victim, own));
        environment.insert("XDG_RUNTIME_DIR", runtime);
        const QString keyFile = SingleApplicationPrivate::blockKeyFile(
            runtime, keyFor(program) + '-' + QString::number(victim), 0);
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(handTo(keyFile, victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        foreign = occupyAsNobody(::ftok(QFile::encodeName(keyFile).constData(), 'Q'));
        QVERIFY(foreign >= 0);
        m_foreignSegments.push_back(foreign);
    } else {
        // No runtime folder, or one others can enter, and the names the victim could pick in
        // the temporary directory are another account's.
        const int names = taken == "folders" ? 4 : 1;
        for (int i = 0; i < names; ++i) {
            const QString name = shared.filePath("singleinstance-" + QString::number(victim)
                + (i > 0 ? "." + QString::number(i) : QString()));
            QVERIFY(QDir().mkdir(name));
            QVERIFY(handTo(name, NobodyId, own));
            foreignFolders << name;
        }
        if (taken == "folders") {
            const QString runtime = shared.filePath("runtime");
            QVERIFY(QDir().mkdir(runtime));
            QVERIFY(handTo(runtime, victim, open));
            environment.insert("XDG_RUNTIME_DIR", runtime);
        }
    }

    QProcess *first = startAs(program, victim, environment);
    QTRY_VERIFY2_WITH_TIMEOUT(isPrimary(first), describe(first).constData(), StartTimeoutMs);
    if (taken == "segment")
        QVERIFY2(errors(first).contains("belongs to another account"), errors(first).constData());
    // The way round is the same for every start, so the next one finds the first.
    QProcess *second = startAs(program, victim, environment);
    QVERIFY2(finishes(second), describe(second).constData());
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(output(first).count("started\n"), 1, StartTimeoutMs);

    for (const QString &folder : qAsConst(foreignFolders))
        QVERIFY2(
            QDir(folder).isEmpty(), qPrintable("the other account's folder was used: " + folder));
    if (taken != "segment") {
        // The guard's files are in the victim's own cache folder.
        const QString guard = shared.filePath(".cache/singleinstance");
        QVERIFY2(QFileInfo(guard).isDir(), qPrintable(describe(first)));
        QFileInfo info(guard);
        QCOMPARE(info.ownerId(), victim);
        QVERIFY2(!QDir(guard).entryList(QDir::Files | QDir::System | QDir::Hidden).isEmpty(),
            "nothing of the guard's in the cache folder");
    }
    if (foreign >= 0) {
        struct shmid_ds info = {};
        QCOMPARE(::shmctl(foreign, IPC_STAT, &info), 0);
        QCOMPARE(info.shm_perm.uid, NobodyId);
        const auto *bytes = static_cast<const char *>(::shmat(foreign, nullptr, SHM_RDONLY));
        QVERIFY(bytes != reinterpret_cast<const char *>(-1));
        const bool untouched = std::all_of(
            bytes, bytes + sizeof(InstanceBlock), [](char c) { return c == ForeignMark; });
        ::shmdt(bytes);
        QVERIFY2(untouched, "the other account's segment was written to");
    }
    quit(first);
    QCOMPARE(first->exitCode(), 0);
}

void TestSingleApplication::homeTooDeepForASocket()
{
    // A socket's address holds 107 bytes; a home folder deeper than that leaves room for the
    // guard's files but not for its socket, which then lives in a folder of a random name in
    // the temporary directory, found through the private folder.
    QTemporaryDir root;
    QString home = root.path();
    while (home.size() < 120)
        home += QStringLiteral("/deeper-and-deeper");
    QVERIFY(QDir().mkpath(home));
    QTemporaryDir temporary;
    const QProcessEnvironment environment = bareEnvironment(home, temporary.path());

    for (int round = 0; round < 2; ++round) {
        QProcess *first = startAs(helperPath(), ::geteuid(), environment);
        QTRY_VERIFY2_WITH_TIMEOUT(isPrimary(first), describe(first).constData(), StartTimeoutMs);
        const QStringList folders
            = QDir(temporary.path())
                  .entryList({ QStringLiteral("singleinstance-*") }, QDir::Dirs | QDir::Hidden);
        // The second round finds the first one's folder again.
        QCOMPARE(folders.size(), 1);
        QCOMPARE(QFileInfo(temporary.filePath(folders.at(0))).permissions()
                & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                    | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
        QProcess *second = startAs(helperPath(), ::geteuid(), environment);
        QVERIFY2(finishes(second), describe(second).constData());
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(output(second), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(output(first).count("started\n"), 1, StartTimeoutMs);
        quit(first);
    }
}

QTEST_GUILESS_MAIN(TestSingleApplication)

#include "tst_singleapplication.moc"
