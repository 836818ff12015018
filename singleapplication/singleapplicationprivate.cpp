#include "singleapplication/singleapplicationprivate.h"

#include "singleapplication/instancelock.h"
#include "singleapplication/singleapplication.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSharedMemory>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Part of every key, so the keys of this guard never meet another program's names.
constexpr char KeySalt[] = "SingleInstanceKey";
static_assert(sizeof(KeySalt) - 1 == 17, "the salt is 17 bytes");

constexpr int BlockCrcBytes = int(offsetof(InstanceBlock, blockCrc));
constexpr qint64 InconsistencyLimitMs = 5000;
constexpr int HeaderBytes = 8;

quint16 crc16(const char *data, int size)
{
    return qChecksum(data, uint(size), Qt::ChecksumIso3309);
}

} // namespace

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication *application)
    : owner(application)
{
}

SingleApplicationPrivate::~SingleApplicationPrivate()
{
    if (clientSocket) {
        clientSocket->close();
        delete clientSocket;
        clientSocket = nullptr;
    }
    // Held until the block is gone: detaching the last user removes the segment, which must
    // not happen under a start that is just attaching to it; and a start must not find the
    // server closed while the block still names this process.
    if (block)
        lockBlock();
    const bool wasPrimary = localServer != nullptr;
    if (localServer) {
        localServer->close();
        delete localServer;
        localServer = nullptr;
    }
    if (block) {
        InstanceBlock *inst = instanceBlock();
        // A primary that stalled for long enough to be replaced must not erase its successor.
        if (wasPrimary && inst->primaryProcessId == QCoreApplication::applicationPid()) {
            inst->primaryRunning = 0;
            inst->primaryProcessId = -1;
            inst->primaryTag[0] = '\0';
            inst->blockCrc = computeBlockCrc();
        }
        unlockBlock();
        delete block;
        block = nullptr;
    }
    delete electionLock;
    electionLock = nullptr;
}

QString SingleApplicationPrivate::computeInstanceKey(const QString &applicationName,
    const QString &organizationName, const QString &organizationDomain, const QStringList &extras,
    const QString &version, const QString &executablePath, int optionBits)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(KeySalt, int(sizeof(KeySalt) - 1));
    hash.addData(applicationName.toUtf8());
    hash.addData(organizationName.toUtf8());
    hash.addData(organizationDomain.toUtf8());
    if (!extras.isEmpty())
        hash.addData(extras.join(QString()).toUtf8());
    if (!(optionBits & SingleApplication::KeyWithoutVersion))
        hash.addData(version.toUtf8());
    // Lower case, so that one file reached through differently cased paths on a
    // case-insensitive file system keeps one key.
    if (!(optionBits & SingleApplication::KeyWithoutPath))
        hash.addData(executablePath.toLower().toUtf8());
    // The key names files and pipes, where "/" cannot stand.
    return QString::fromLatin1(hash.result().toBase64())
        .replace(QLatin1Char('/'), QLatin1Char('_'));
}

QByteArray SingleApplicationPrivate::handshakeMessage(const QString &key, qint8 kind, quint32 index)
{
    QByteArray body;
    {
        QDataStream stream(&body, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_6);
        stream << key.toLatin1() << kind << qint32(index);
        stream << crc16(body.constData(), body.size());
    }
    QByteArray header;
    {
        QDataStream stream(&header, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_6);
        stream << qint64(body.size());
    }
    return header + body;
}

void SingleApplicationPrivate::addKeyExtra(const QString &text)
{
    keyExtras.append(text);
}

void SingleApplicationPrivate::deriveInstanceKey()
{
    instanceKey = computeInstanceKey(QCoreApplication::applicationName(),
        QCoreApplication::organizationName(), QCoreApplication::organizationDomain(), keyExtras,
        QCoreApplication::applicationVersion(), QCoreApplication::applicationFilePath(),
        optionBits);
}

void SingleApplicationPrivate::pauseRandomly()
{
    // Staggers starts that arrive together, so they do not retry in lockstep.
    const quint64 value = QRandomGenerator::system()->generate();
    QThread::msleep(8 + ((value * 10) >> 32));
}

quint16 SingleApplicationPrivate::computeBlockCrc() const
{
    return crc16(static_cast<const char *>(block->constData()), BlockCrcBytes);
}

void SingleApplicationPrivate::resetBlock()
{
    InstanceBlock *inst = instanceBlock();
    inst->primaryRunning = 0;
    inst->secondaryCount = 0;
    inst->primaryProcessId = -1;
    inst->primaryTag[0] = '\0';
    inst->blockCrc = computeBlockCrc();
}

void SingleApplicationPrivate::becomePrimary()
{
    InstanceBlock *inst = instanceBlock();
    inst->primaryRunning = 1;
    inst->primaryProcessId = QCoreApplication::applicationPid();
    const QByteArray tag = QString().toUtf8();
    const int tagBytes = std::min(tag.size(), int(sizeof(inst->primaryTag)) - 1);
    std::memcpy(inst->primaryTag, tag.constData(), size_t(tagBytes));
    inst->primaryTag[tagBytes] = '\0';
    inst->blockCrc = computeBlockCrc();
    instanceIndex = 0;
    // Still under the lock: a start that finds a primary in the block finds it listening.
    startServer();
}

void SingleApplicationPrivate::startServer()
{
    const QString name = serverName(instanceKey, true);
    if (name.isEmpty())
        return;
    QLocalServer::removeServer(name);
    localServer = new QLocalServer();
    localServer->setSocketOptions((optionBits & SingleApplication::UserScope)
            ? QLocalServer::UserAccessOption
            : QLocalServer::WorldAccessOption);
    localServer->listen(name);
    connect(localServer, &QLocalServer::newConnection, this,
        &SingleApplicationPrivate::slotConnectionEstablished);
}

void SingleApplicationPrivate::becomeSecondary()
{
    InstanceBlock *inst = instanceBlock();
    inst->secondaryCount += 1;
    inst->blockCrc = computeBlockCrc();
    instanceIndex = inst->secondaryCount;
}

bool SingleApplicationPrivate::notifyPrimary(int timeoutMs, qint8 kind, qint64 primaryProcessId)
{
    QElapsedTimer timer;
    timer.start();
    const auto remaining
        = [&timer, timeoutMs] { return int(std::max<qint64>(0, timeoutMs - timer.elapsed())); };

    if (!clientSocket)
        clientSocket = new QLocalSocket();
    if (clientSocket->state() == QLocalSocket::ConnectedState)
        return true;

    const QString name = serverName(instanceKey);
    if (name.isEmpty())
        return false;
    for (;;) {
        pauseRandomly();
        if (clientSocket->state() != QLocalSocket::ConnectingState)
            clientSocket->connectToServer(name, QIODevice::ReadWrite);
        if (clientSocket->state() == QLocalSocket::ConnectingState) {
            const int left = remaining();
            if (left > 0)
                clientSocket->waitForConnected(left);
        }
        if (clientSocket->state() == QLocalSocket::ConnectedState)
            break;
        // A primary that has ended will never listen again: waiting out the budget for it
        // would only keep the user waiting.
        if (timer.elapsed() >= timeoutMs
            || (primaryProcessId > 0 && !processExists(primaryProcessId))) {
            clientSocket->abort();
            return false;
        }
    }

    qint64 server = 0;
    if (!serverIsOurs(clientSocket, &server)) {
        qWarning("SingleApplication: The instance server belongs to another account.");
        clientSocket->abort();
        return false;
    }
    if (server <= 0)
        server = primaryProcessId;
    // The process that accepted the connection is the primary however long its event loop is
    // busy (checking a large package takes seconds): replacing it would let two installers
    // write into one folder. Only its end, or its closing the connection, ends the wait; where
    // the system cannot tell who serves the socket, the budget does.
    const auto serverLives = [this, server, &timer, timeoutMs] {
        if (clientSocket->state() != QLocalSocket::ConnectedState)
            return false;
        if (server <= 0)
            return timer.elapsed() < timeoutMs;
        return server == QCoreApplication::applicationPid() || processExists(server);
    };
    clientSocket->write(handshakeMessage(instanceKey, kind, instanceIndex));
    bool acknowledged = true;
    while (acknowledged && clientSocket->bytesToWrite() > 0) {
        acknowledged = serverLives();
        if (acknowledged)
            clientSocket->waitForBytesWritten(AliveCheckMs);
    }
    // A socket that accepts the bytes may belong to a primary that hangs or is stopped; only
    // its answer shows that somebody took the hand-over.
    while (acknowledged && clientSocket->bytesAvailable() == 0) {
        acknowledged = serverLives();
        if (acknowledged)
            clientSocket->waitForReadyRead(AliveCheckMs);
    }
    if (acknowledged)
        acknowledged = clientSocket->read(1) == QByteArray(1, Acknowledgement);
    if (!acknowledged)
        clientSocket->abort();
    return acknowledged;
}

void SingleApplicationPrivate::failFatally()
{
    qCritical("SingleApplication: %d %s", int(block->error()), qPrintable(block->errorString()));
    owner->d = nullptr;
    delete this;
    std::exit(EXIT_FAILURE);
}

bool SingleApplicationPrivate::lockBlock()
{
    // The election lock comes first and goes last, so the toolkit's semaphore is only ever
    // touched by one start at a time. A block opened by its native key has no semaphore: the
    // election lock is all there is.
    const bool held = electionLock->lock();
    if (block->key().isEmpty())
        return held;
    if (block->lock())
        return true;
    electionLock->unlock();
    return false;
}

bool SingleApplicationPrivate::unlockBlock()
{
    const bool unlocked = block->key().isEmpty() || block->unlock();
    electionLock->unlock();
    return unlocked;
}

void SingleApplicationPrivate::unlockBlockOrLog(const char *message)
{
    if (unlockBlock())
        return;
    qDebug("%s", message);
    qDebug("%s", qPrintable(block->errorString()));
}

bool SingleApplicationPrivate::openBlock()
{
    for (int attempt = 0;; ++attempt) {
        auto candidate = std::make_unique<QSharedMemory>();
        if (!setBlockKey(candidate.get(), instanceKey, attempt))
            return false;
        if (candidate->create(int(sizeof(InstanceBlock)), QSharedMemory::ReadWrite)) {
            block = candidate.release();
            if (!lockBlock()) {
                qCritical("SingleApplication: Unable to lock memory block after create.");
                failFatally();
            }
            resetBlock();
            return true;
        }
        if (candidate->error() != QSharedMemory::AlreadyExists) {
            block = candidate.release();
            qCritical("SingleApplication: Unable to create block.");
            failFatally();
        }
        // A failed create() leaves the object unable to attach; a fresh one can.
        candidate = std::make_unique<QSharedMemory>();
        setBlockKey(candidate.get(), instanceKey, attempt);
        if (ownedByAnotherAccount(candidate.get())
            || (!candidate->attach(QSharedMemory::ReadWrite)
                && candidate->error() == QSharedMemory::PermissionDenied)) {
            // Deterministic: every start of this user passes over the same keys in the same
            // order, so they all meet on the first one that is free.
            qWarning("SingleApplication: The shared memory block %s belongs to another account; "
                     "trying another key.",
                qPrintable(
                    candidate->nativeKey().isEmpty() ? candidate->key() : candidate->nativeKey()));
            continue;
        }
        block = candidate.release();
        if (!block->isAttached()) {
            qCritical("SingleApplication: Unable to attach to shared memory block.");
            failFatally();
        }
        if (!lockBlock()) {
            qCritical("SingleApplication: Unable to lock memory block after attach.");
            failFatally();
        }
        // Anything smaller would be read and written beyond its end.
        if (block->size() < int(sizeof(InstanceBlock))) {
            qCritical("SingleApplication: The shared memory block is smaller than expected.");
            failFatally();
        }
        return true;
    }
}

void SingleApplicationPrivate::waitForConsistentBlock()
{
    // A writer that died between its writes leaves a wrong checksum; give a live one time to
    // finish, then take the block over.
    QElapsedTimer timer;
    timer.start();
    while (computeBlockCrc() != instanceBlock()->blockCrc) {
        if (timer.elapsed() > InconsistencyLimitMs) {
            qWarning("SingleApplication: Shared memory block has been in an inconsistent state "
                     "from more than 5s. Assuming primary instance failure.");
            resetBlock();
        }
        unlockBlockOrLog("SingleApplication: Unable to unlock memory for random wait.");
        pauseRandomly();
        if (!lockBlock()) {
            qCritical("SingleApplication: Unable to lock memory after random wait.");
            failFatally();
        }
    }
}

void SingleApplicationPrivate::resetIfPrimaryGone()
{
    const InstanceBlock *inst = instanceBlock();
    if (inst->primaryRunning == 0 || processExists(inst->primaryProcessId))
        return;
    qWarning("SingleApplication: The primary instance (process %lld) no longer exists. "
             "Resetting the shared memory block.",
        static_cast<long long>(inst->primaryProcessId));
    resetBlock();
}

void SingleApplicationPrivate::readHeader(QLocalSocket *socket)
{
    const auto entry = clients.find(socket);
    if (entry == clients.end())
        return;
    if (socket->bytesAvailable() < HeaderBytes)
        return;

    QDataStream stream(socket);
    stream.setVersion(QDataStream::Qt_5_6);
    qint64 length = 0;
    stream >> length;
    entry->stage = AwaitBody;
    entry->declaredLength = length;

    if (socket->bytesAvailable() >= length)
        readHandshake(socket);
}

void SingleApplicationPrivate::readHandshake(QLocalSocket *socket)
{
    const auto entry = clients.find(socket);
    if (entry == clients.end())
        return;
    const qint64 length = entry->declaredLength;
    if (socket->bytesAvailable() < length)
        return;

    // A length of zero or less holds no handshake; it must not reach read() either.
    const QByteArray bytes = length > 0 ? socket->read(length) : QByteArray();
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_6);
    QByteArray key;
    qint8 kind = 0;
    qint32 number = 0;
    quint16 receivedCrc = 0;
    stream >> key >> kind >> number >> receivedCrc;
    const quint16 computedCrc = bytes.size() >= 2 ? crc16(bytes.constData(), bytes.size() - 2) : 0;

    if (stream.status() != QDataStream::Ok) {
        socket->close();
        return;
    }
    if (QString::fromLatin1(key.constData()) != instanceKey || receivedCrc != computedCrc) {
        socket->close();
        return;
    }

    const quint32 clientNumber = quint32(number);
    entry->clientNumber = clientNumber;
    entry->stage = Established;
    socket->write(QByteArray(1, Acknowledgement));
    socket->flush();

    if (kind == HandOver
        || (kind == SecondaryStart && (optionBits & SingleApplication::NotifySecondary)))
        emit owner->instanceStarted();
    if (socket->bytesAvailable() > 0)
        emit owner->receivedMessage(clientNumber, socket->readAll());
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    QLocalSocket *socket = localServer->nextPendingConnection();
    if (!socket)
        return;
    clients.insert(socket, ClientState());

    connect(
        socket, &QLocalSocket::aboutToClose, this,
        [this, socket] { slotClientConnectionClosed(socket, clients.value(socket).clientNumber); },
        Qt::DirectConnection);
    connect(socket, &QLocalSocket::disconnected, socket, &QLocalSocket::deleteLater);
    connect(
        socket, &QObject::destroyed, this, [this, socket] { clients.remove(socket); },
        Qt::DirectConnection);
    connect(
        socket, &QLocalSocket::readyRead, this,
        [this, socket] {
            const auto entry = clients.constFind(socket);
            if (entry == clients.constEnd())
                return;
            switch (entry->stage) {
            case AwaitHeader:
                readHeader(socket);
                break;
            case AwaitBody:
                readHandshake(socket);
                break;
            case Established:
                slotDataAvailable(socket, entry->clientNumber);
                break;
            }
        },
        Qt::DirectConnection);
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket *socket, uint instanceId)
{
    emit owner->receivedMessage(instanceId, socket->readAll());
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket *socket, uint instanceId)
{
    if (socket->bytesAvailable() > 0)
        emit owner->receivedMessage(instanceId, socket->readAll());
}

InstanceBlock *SingleApplicationPrivate::instanceBlock() const
{
    return static_cast<InstanceBlock *>(block->data());
}
