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
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr uid_t NobodyId = 65534;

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

void writeBlock(InstanceBlock *block, qint64 processId, bool validCrc)
{
    std::memset(block, 0, sizeof(InstanceBlock));
    block->primaryRunning = 1;
    block->primaryProcessId = processId;
    block->blockCrc = blockCrc(block) ^ (validCrc ? 0 : 1);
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
    void notifierWithoutAnsweringPrimaryExits();
    void inconsistentBlockIsReset();
    void allowedSecondaryNotifies();
    void usersDoNotShareInstances();

private:
    QProcess *start(
        const QString &program, const QStringList &arguments = {}, bool asNobody = false);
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
};

QProcess *TestSingleApplication::start(
    const QString &program, const QStringList &arguments, bool asNobody)
{
    auto process = std::make_unique<QProcess>();
    if (asNobody) {
        if (!m_nobodyHome) {
            m_nobodyHome = std::make_unique<QTemporaryDir>();
            const QByteArray path = QFile::encodeName(m_nobodyHome->path());
            if (::chown(path.constData(), NobodyId, NobodyId) != 0)
                qWarning("cannot hand %s to nobody", path.constData());
        }
        QProcessEnvironment environment;
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", m_nobodyHome->path());
        process->setProcessEnvironment(environment);
        const QString id = QString::number(NobodyId);
        process->start("setpriv",
            QStringList { "--reuid", id, "--regid", id, "--clear-groups", program } + arguments);
    } else {
        process->start(program, arguments);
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
    auto block = std::make_unique<QSharedMemory>(
        SingleApplicationPrivate::nativeObjectName(keyFor(program)));
    if (!block->attach(QSharedMemory::ReadOnly)) {
        qWarning("cannot attach: %s", qPrintable(block->errorString()));
        return nullptr;
    }
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

QSharedMemory *TestSingleApplication::createBlock(const QString &program)
{
    auto block = std::make_unique<QSharedMemory>(
        SingleApplicationPrivate::nativeObjectName(keyFor(program)));
    if (!block->create(int(sizeof(InstanceBlock)))
        && !(block->error() == QSharedMemory::AlreadyExists && block->attach())) {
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
    for (const QString &key : qAsConst(m_keys)) {
        QFile::remove(InstanceLock(SingleApplicationPrivate::nativeObjectName(key)).path());
        QFile::remove(QDir::tempPath() + "/singleinstance-" + key + '-' + QString::number(NobodyId)
            + ".lock");
    }
    m_keys.clear();
    m_nobodyHome.reset();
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
    const QString name = SingleApplicationPrivate::nativeObjectName(key);
    QLocalServer::removeServer(name);
    QLocalServer server;
    QVERIFY2(server.listen(name), qPrintable(server.errorString()));

    QProcess *notifier = start(helperPath());
    QSignalSpy connected(&server, &QLocalServer::newConnection);
    QVERIFY(connected.wait(StartTimeoutMs));
    QLocalSocket *socket = server.nextPendingConnection();
    QVERIFY(socket);
    QVERIFY2(finishes(notifier), describe(notifier).constData());
    QCOMPARE(notifier->exitCode(), 0);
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
}

void TestSingleApplication::notifierWithoutAnsweringPrimaryExits()
{
    // A primary that is alive (this process) but has no server: nobody ever answers.
    QSharedMemory *block = createBlock(helperPath());
    QVERIFY(block);
    auto *inst = static_cast<InstanceBlock *>(block->data());
    writeBlock(inst, QCoreApplication::applicationPid(), true);
    QLocalServer::removeServer(SingleApplicationPrivate::nativeObjectName(keyFor(helperPath())));

    QProcess *notifier = start(helperPath());
    QVERIFY2(finishes(notifier), describe(notifier).constData());
    QCOMPARE(notifier->exitStatus(), QProcess::NormalExit);
    QCOMPARE(notifier->exitCode(), 0);
    QCOMPARE(output(notifier), QByteArray());
    QCOMPARE(inst->primaryProcessId, QCoreApplication::applicationPid());
    QCOMPARE(inst->blockCrc, blockCrc(inst));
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

QTEST_GUILESS_MAIN(TestSingleApplication)

#include "tst_singleapplication.moc"
