#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>

class InstanceLock;
class QLocalServer;
class QLocalSocket;
class QSharedMemory;
class SingleApplication;

// The shared block as every instance of one executable sees it. The widths are fixed and the
// padding explicit, so 32- and 64-bit builds agree on the layout byte for byte.
struct InstanceBlock
{
    quint8 primaryRunning;
    quint8 alignment1[3];
    quint32 secondaryCount;
    qint64 primaryProcessId;
    char primaryTag[128];
    quint16 blockCrc;
    quint8 alignment2[6];
};

static_assert(offsetof(InstanceBlock, primaryRunning) == 0, "InstanceBlock layout");
static_assert(offsetof(InstanceBlock, secondaryCount) == 4, "InstanceBlock layout");
static_assert(offsetof(InstanceBlock, primaryProcessId) == 8, "InstanceBlock layout");
static_assert(offsetof(InstanceBlock, primaryTag) == 16, "InstanceBlock layout");
static_assert(offsetof(InstanceBlock, blockCrc) == 144, "InstanceBlock layout");
static_assert(sizeof(InstanceBlock) == 152, "InstanceBlock layout");

/// The election and the hand-over protocol behind SingleApplication. Owned by it; main thread.
class SingleApplicationPrivate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleApplicationPrivate)
public:
    enum ConnectionKind : qint8 {
        HandOver = 1,
        SecondaryStart = 2,
    };

    // The primary's answer to a valid handshake: a start that gets none has reached nobody.
    static constexpr char Acknowledgement = '\x06';
    // How often a start waiting for the primary's answer looks whether it still lives.
    static constexpr int AliveCheckMs = 100;
    // Keys tried before a start gives up on having a block of its own.
    static constexpr int BlockAttempts = 4;

    enum Stage : quint8 {
        AwaitHeader = 0,
        AwaitBody = 1,
        Established = 2,
    };

    struct ClientState
    {
        qint64 declaredLength = 0;
        quint32 clientNumber = 0;
        quint8 stage = AwaitHeader;
    };

    explicit SingleApplicationPrivate(SingleApplication *application);
    ~SingleApplicationPrivate() override;

    // The key from its inputs; deriveInstanceKey() feeds it what the running application reports.
    static QString computeInstanceKey(const QString &applicationName,
        const QString &organizationName, const QString &organizationDomain,
        const QStringList &extras, const QString &version, const QString &executablePath,
        int optionBits);
    // The 8-byte header and the body a process sends to announce itself to the primary.
    static QByteArray handshakeMessage(const QString &key, qint8 kind, quint32 index);
    // The name of the block and of the server for a key. On Linux it carries the user id, so
    // users neither share nor block each other's objects; the key itself stays the same.
    static QString nativeObjectName(const QString &key);
    // The folder that holds the guard's files, one only this user can write; empty where the
    // objects are no files (Windows) or no such folder can be had.
    static QString privateFolder();
    // The election lock's file; empty where none is needed or none can be had.
    static QString lockFilePath(const QString &key);
    // The file whose System V key names the block; attempt counts the keys tried so far.
    static QString blockKeyFile(const QString &folder, const QString &nativeName, int attempt);
    // Points memory at the block of the given attempt; false when there is no such key.
    static bool setBlockKey(QSharedMemory *memory, const QString &key, int attempt);
    // True when the existing block under memory's key is another account's.
    static bool ownedByAnotherAccount(const QSharedMemory *memory);
    // The primary's server; empty when none can be offered safely. listening: asked by the
    // primary, which may make what the name needs.
    static QString serverName(const QString &key, bool listening = false);
    // False when the server on the other end of a connected socket is another account's;
    // processId: the server's process where the system tells it, else 0.
    static bool serverIsOurs(QLocalSocket *socket, qint64 *processId);

    void addKeyExtra(const QString &text);
    void deriveInstanceKey();
    static void pauseRandomly();
    quint16 computeBlockCrc() const;
    void resetBlock();
    void becomePrimary();
    void becomeSecondary();
    // Hands over to the primary: true once it acknowledged. Connecting is bounded by timeoutMs
    // (and ends at once when primaryProcessId, the recorded primary, has ended); once connected,
    // the answer is awaited as long as the serving process lives.
    bool notifyPrimary(int timeoutMs, qint8 kind, qint64 primaryProcessId = 0);
    [[noreturn]] void failFatally();

    // Opens or creates this user's block, locked; false when every key is another account's
    // (or there is no private folder), so the process must run without a block.
    bool openBlock();
    // With the lock held: waits for a block that a writer left half-written, or resets it.
    void waitForConsistentBlock();
    // The server part of becoming primary.
    void startServer();
    bool lockBlock();
    bool unlockBlock();
    // unlockBlock(), with message and the block's error in the debug output when it fails:
    // nothing can be done about it but telling.
    void unlockBlockOrLog(const char *message);
    // A block that names a primary which no longer exists (left behind by a killed process) is
    // emptied, so the newcomer can take over.
    void resetIfPrimaryGone();

    void readHeader(QLocalSocket *socket);
    void readHandshake(QLocalSocket *socket);

    SingleApplication *owner = nullptr;
    QSharedMemory *block = nullptr;
    QLocalSocket *clientSocket = nullptr;
    QLocalServer *localServer = nullptr;
    quint32 instanceIndex = 0;
    QString instanceKey;
    int optionBits = 0;
    QMap<QLocalSocket *, ClientState> clients;
    QStringList keyExtras;
    InstanceLock *electionLock = nullptr;

public slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket *socket, uint instanceId);
    void slotClientConnectionClosed(QLocalSocket *socket, uint instanceId);

private:
    InstanceBlock *instanceBlock() const;
    static bool processExists(qint64 processId);
};
