// The key, the handshake and the primary's reading of it. The test process is itself the
// primary of its own key, so every byte a test writes meets the real server and the signals can
// be watched in place.

#include "singleapplication/singleapplication.h"
#include "singleapplication/singleapplicationprivate.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The cast holds because main() builds a SingleApplication before any test runs, and Qt keeps one
// application object per process. It is both the signal source for the spies and the primary that
// the tests connect to.
SingleApplication *application()
{
    return static_cast<SingleApplication *>(QCoreApplication::instance());
}

// Part of this process's key, so a second run of this test beside the first is a primary of its
// own instead of handing over and passing without having tested anything.
QString processExtra()
{
    return QStringLiteral("test process ") + QString::number(QCoreApplication::applicationPid());
}

// These inputs must stay in step with what main() gives the application: the same extra string,
// version and scope. If one differs, this key names another server and connectToPrimary() finds
// nobody. Call it only while the application exists, because applicationFilePath() needs an
// instance.
QString ownKey()
{
    return SingleApplicationPrivate::computeInstanceKey(QCoreApplication::applicationName(),
        QCoreApplication::organizationName(), QCoreApplication::organizationDomain(),
        { processExtra() }, QCoreApplication::applicationVersion(),
        QCoreApplication::applicationFilePath(), SingleApplication::UserScope);
}

QByteArray handshake(const QString &key, qint8 kind, quint32 index)
{
    return SingleApplicationPrivate::handshakeMessage(key, kind, index);
}

// QDataStream writes big-endian by default, so header(11) is seven zero bytes followed by 0b. The
// caller appends the body, or leaves it out to test a length on its own.
QByteArray header(qint64 length)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << length;
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds each slot from its namesake
// ending in _data. Tests that talk to the primary open their own connection and spies, so none
// depends on what an earlier one sent.
class TestSingleApplicationPrivate final : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValue();
    void instanceKey_data();
    void instanceKey();
    void handshakeBytes();
    void receivedHandshake_data();
    void receivedHandshake();
    void headerByteByByte();
    void unreadBytesBeforeHandshakeAtClose();
    void notifyPrimarySendsOnce();
    void notifyPrimaryWithoutServer();

private:
    // Kept outside the slots section, since Qt Test would otherwise run it as a test.
    std::unique_ptr<QLocalSocket> connectToPrimary();
};

std::unique_ptr<QLocalSocket> TestSingleApplicationPrivate::connectToPrimary()
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(SingleApplicationPrivate::serverName(ownKey()));
    // A failed connection only warns and the socket is still returned, so a test that needs the
    // link compares state() with ConnectedState itself. The wait can succeed although the primary
    // shares this thread, because the system completes the connection before the server's event
    // loop picks it up.
    if (!socket->waitForConnected(5000))
        qWarning("cannot reach the primary: %s", qPrintable(socket->errorString()));
    return socket;
}

void TestSingleApplicationPrivate::crcCheckValue()
{
    // The block and the handshake rely on the ISO 3309 variant.
    QCOMPARE(qChecksum("123456789", 9), quint16(0x906E));
}

void TestSingleApplicationPrivate::instanceKey_data()
{
    // Each row below must stream its values in this column order and with these types. A plain
    // string literal is stored as a QString, which is why the literals fit the text columns.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("organization");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("extras");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("expected");

    const int user = SingleApplication::UserScope;
    // Shared by two rows whose paths differ only in letter case, so the test fails if the path's
    // case starts to affect the key. The fixed keys also catch a change in how the inputs are
    // combined, which would stop differently built instances from finding each other.
    const QString installerKey = "y3VxcVnYuScTMbQW3gbzA_vSC3fKDeNAVveB2kCGR2k=";
    QTest::newRow("installer") << "installer"
                               << ""
                               << "" << QStringList() << "1.0.0"
                               << "/opt/Setup/installer" << user << installerKey;
    QTest::newRow("same file, path in other case")
        << "installer"
        << ""
        << "" << QStringList() << "1.0.0"
        << "/OPT/setup/INSTALLER" << user << installerKey;
    QTest::newRow("copy in another folder")
        << "installer"
        << ""
        << "" << QStringList() << "1.0.0"
        << "/opt/other/installer" << user << "GNobJ7ieXrTx1xW+cMmcbvWYLhL0cqZ2NlIKJTRPQyg=";
    QTest::newRow("without version")
        << "installer"
        << ""
        << "" << QStringList() << "2.0.0"
        << "/opt/Setup/installer" << (user | SingleApplication::KeyWithoutVersion)
        << "DnOxbvLci5_HbA8yDi_jPd5d99xH8WWUe2k_N8eC3u8=";
    QTest::newRow("without path") << "installer"
                                  << ""
                                  << "" << QStringList() << "1.0.0"
                                  << "/elsewhere" << (user | SingleApplication::KeyWithoutPath)
                                  << "XnocDcJjc0mR7pa8lw6s6ulEIibDnVsHNA_i0Lq0+Bk=";
    QTest::newRow("organisation and extras")
        << "installer"
        << "Maker"
        << "maker.example" << QStringList { "a", "b" } << "1.0.0"
        << "/opt/Setup/installer" << user << "FsFlX5Zz8mXoSNBcDlm7EG6Ud8PvgxmThC3XOwGPH1w=";
    QTest::newRow("nothing but the salt")
        << ""
        << ""
        << "" << QStringList() << ""
        << "" << (SingleApplication::KeyWithoutVersion | SingleApplication::KeyWithoutPath)
        << "6spBGypMHDN2sYKL5LP+OUbt3c_HwGIh7TY1+gqOaas=";
}

void TestSingleApplicationPrivate::instanceKey()
{
    QFETCH(QString, name);
    QFETCH(QString, organization);
    QFETCH(QString, domain);
    QFETCH(QStringList, extras);
    QFETCH(QString, version);
    QFETCH(QString, path);
    QFETCH(int, options);
    QFETCH(QString, expected);

    const QString key = SingleApplicationPrivate::computeInstanceKey(
        name, organization, domain, extras, version, path, options);
    QCOMPARE(key, expected);
    // A 32-byte digest in Base64 takes 44 characters, the last one being padding. The slash is
    // ruled out because the key goes into serverName() and lockFilePath(), where it would act as a
    // directory separator; the expected keys show an underscore in its place while the plus sign
    // stays.
    QCOMPARE(key.size(), 44);
    QVERIFY(!key.contains('/'));
}

void TestSingleApplicationPrivate::handshakeBytes()
{
    // The lines are, in order: body length 0x37 = 55, key length 0x2c = 44, the 44 key characters
    // at one byte each, the kind, the four-byte index and the two-byte checksum. The body adds up
    // as 4 + 44 + 1 + 4 + 2 = 55, and the eight header bytes bring the message to 63.
    const QByteArray expected = QByteArray::fromHex(
        "0000000000000037"
        "0000002c"
        "303132333435363738396162636465663031323334353637383961626364656630313233343536373839613d"
        "01"
        "00000000"
        "b483");
    const QByteArray message = handshake(
        "0123456789abcdef0123456789abcdef0123456789a=", SingleApplicationPrivate::HandOver, 0);
    QCOMPARE(message.size(), 63);
    // Compared as hex so that a failure prints readable digits instead of raw bytes.
    QCOMPARE(message.toHex(), expected.toHex());
}

void TestSingleApplicationPrivate::receivedHandshake_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // How many instanceStarted signals the row must cause; closed says whether the primary must
    // drop the connection.
    QTest::addColumn<int>("started");
    QTest::addColumn<bool>("closed");
    // The message expected after the handshake, or as the connection closes; empty for none.
    QTest::addColumn<uint>("messageId");
    QTest::addColumn<QByteArray>("message");
    // A valid handshake is answered, whatever its kind; a refused one never is.

    const QString key = ownKey();
    const QByteArray valid = handshake(key, SingleApplicationPrivate::HandOver, 0);

    QTest::newRow("hand-over in one piece") << valid << 1 << false << 0u << QByteArray();
    QTest::newRow("five bytes after the handshake")
        << valid + "12345" << 1 << false << 0u << QByteArray("12345");
    // main() passes UserScope alone, so this kind must not emit instanceStarted. The index 7 has
    // to come back as the message id, and the trailing bytes give the test a signal to wait for.
    QTest::newRow("secondary start, primary without NotifySecondary")
        << handshake(key, SingleApplicationPrivate::SecondaryStart, 7) + "abc" << 0 << false << 7u
        << QByteArray("abc");
    QTest::newRow("unknown kind") << handshake(key, 9, 3) + "xyz" << 0 << false << 3u
                                  << QByteArray("xyz");

    QByteArray otherKey = valid;
    // Skips the 8-byte header and the 4-byte key length to reach the eleventh key character. The
    // choice between A and B makes sure the byte really changes, whatever this process's key holds
    // there.
    otherKey[8 + 4 + 10] = otherKey[8 + 4 + 10] == 'A' ? 'B' : 'A';
    QTest::newRow("one key character changed") << otherKey << 0 << true << 0u << QByteArray();

    QByteArray crcFlipped = valid;
    // Byte 62 is the last of the 63, the second half of the checksum, so key, kind and index stay
    // intact.
    crcFlipped[62] = char(crcFlipped[62] ^ 0x01);
    QTest::newRow("one checksum bit flipped") << crcFlipped << 0 << true << 0u << QByteArray();
    // Whatever followed a refused handshake is still delivered as the connection closes.
    QTest::newRow("refused handshake with bytes after it")
        << crcFlipped + "tail" << 0 << true << 0u << QByteArray("tail");

    QTest::newRow("declared length zero") << header(0) << 0 << true << 0u << QByteArray();
    QTest::newRow("negative length") << header(-1) << 0 << true << 0u << QByteArray();
    // Announces a 44-byte key in a body of 11 bytes.
    QTest::newRow("body runs past its end")
        << header(11) + valid.mid(8, 11) << 0 << true << 0u << QByteArray();
}

void TestSingleApplicationPrivate::receivedHandshake()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, started);
    QFETCH(bool, closed);
    QFETCH(uint, messageId);
    QFETCH(QByteArray, message);

    // The spies exist before the connection does, so no signal can slip past them. After the
    // write, the test waits for the last event its row expects, then checks the counts and what
    // the client got back.
    QSignalSpy startedSpy(application(), &SingleApplication::instanceStarted);
    QSignalSpy messageSpy(application(), &SingleApplication::receivedMessage);
    std::unique_ptr<QLocalSocket> client = connectToPrimary();
    QCOMPARE(client->state(), QLocalSocket::ConnectedState);
    QSignalSpy disconnected(client.get(), &QLocalSocket::disconnected);
    client->write(bytes);
    QVERIFY(client->waitForBytesWritten(5000));

    // The primary lives in this thread and reacts only when the event loop runs, which first
    // happens inside these waits. The disconnect therefore cannot have fired before wait() starts
    // listening for it.
    if (closed)
        QVERIFY2(disconnected.wait(5000), "the primary kept a bad handshake open");
    else if (!message.isEmpty())
        QTRY_COMPARE(messageSpy.count(), 1);
    else
        QTRY_COMPARE(startedSpy.count(), started);

    QCOMPARE(startedSpy.count(), started);
    if (message.isEmpty()) {
        QCOMPARE(messageSpy.count(), 0);
    } else {
        // For a refused handshake the wait above was for the close, so the message may still be on
        // its way here.
        QTRY_COMPARE(messageSpy.count(), 1);
        QCOMPARE(messageSpy.at(0).at(0).toUInt(), messageId);
        QCOMPARE(messageSpy.at(0).at(1).toByteArray(), message);
    }
    if (!closed) {
        QCOMPARE(client->state(), QLocalSocket::ConnectedState);
        // The answer may already have been buffered while the event loop ran above. Waiting for
        // new data alone would then time out, so the buffer is checked first.
        QVERIFY(client->bytesAvailable() > 0 || client->waitForReadyRead(5000));
        QCOMPARE(client->readAll(), QByteArray(1, SingleApplicationPrivate::Acknowledgement));
    } else {
        QCOMPARE(client->readAll(), QByteArray());
    }
}

// Shows that the primary gathers a handshake across many reads: the first 62 bytes must neither
// start anything nor close the connection, and the 63rd completes it.
void TestSingleApplicationPrivate::headerByteByByte()
{
    QSignalSpy startedSpy(application(), &SingleApplication::instanceStarted);
    QSignalSpy messageSpy(application(), &SingleApplication::receivedMessage);
    std::unique_ptr<QLocalSocket> client = connectToPrimary();
    QCOMPARE(client->state(), QLocalSocket::ConnectedState);

    const QByteArray bytes = handshake(ownKey(), SingleApplicationPrivate::HandOver, 0);
    for (int i = 0; i < bytes.size() - 1; ++i) {
        client->write(bytes.mid(i, 1));
        QVERIFY(client->waitForBytesWritten(5000));
        // A local socket hands the byte over on write, so these passes let the primary see it.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        QCOMPARE(startedSpy.count(), 0);
        QCOMPARE(client->state(), QLocalSocket::ConnectedState);
    }
    client->write(bytes.right(1));
    QVERIFY(client->waitForBytesWritten(5000));
    QVERIFY(startedSpy.wait(5000));
    QCOMPARE(startedSpy.count(), 1);
    QCOMPARE(messageSpy.count(), 0);
}

void TestSingleApplicationPrivate::unreadBytesBeforeHandshakeAtClose()
{
    QSignalSpy startedSpy(application(), &SingleApplication::instanceStarted);
    QSignalSpy messageSpy(application(), &SingleApplication::receivedMessage);
    std::unique_ptr<QLocalSocket> client = connectToPrimary();
    const QByteArray partial(20, 'p');
    // The header promises 100 bytes but only 20 follow, so the handshake can never complete. At
    // the close the primary must hand on those 20 bytes as a message with id 0, without the eight
    // header bytes.
    client->write(header(100) + partial);
    QVERIFY(client->waitForBytesWritten(5000));
    client->disconnectFromServer();

    QVERIFY(messageSpy.wait(5000));
    QCOMPARE(messageSpy.at(0).at(0).toUInt(), 0u);
    QCOMPARE(messageSpy.at(0).at(1).toByteArray(), partial);
    QCOMPARE(startedSpy.count(), 0);
}

void TestSingleApplicationPrivate::notifyPrimarySendsOnce()
{
    QSignalSpy startedSpy(application(), &SingleApplication::instanceStarted);
    QSignalSpy messageSpy(application(), &SingleApplication::receivedMessage);
    // The sender waits for the primary's answer, which this thread gives only from its event
    // loop: the sender runs on a thread of its own.
    bool first = false;
    bool second = false;
    bool pinged = false;
    // The sender is created inside the lambda so that its socket belongs to the thread that uses
    // it. The three flags are written there and read here only once the thread has finished.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleApplicationPrivate sender(nullptr);
        sender.instanceKey = ownKey();
        first = sender.notifyPrimary(5000, SingleApplicationPrivate::HandOver);
        // The second call must succeed on the existing connection without sending anything. The
        // proof comes at the end: one start signal, and a message that is exactly "ping".
        second = sender.notifyPrimary(5000, SingleApplicationPrivate::HandOver);
        // A second handshake would arrive ahead of this, as part of the message.
        if (second) {
            sender.clientSocket->write("ping");
            pinged = sender.clientSocket->waitForBytesWritten(5000);
        }
    }));
    thread->start();
    // This polls while running the event loop, which lets the primary answer. A plain
    // thread->wait() would block that answer and the sender would time out. The limit is the sum
    // of the three 5000 ms waits in the thread.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 15000);
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(pinged);
    QTRY_COMPARE(messageSpy.count(), 1);
    QCOMPARE(messageSpy.at(0).at(1).toByteArray(), QByteArray("ping"));
    QCOMPARE(startedSpy.count(), 1);
}

void TestSingleApplicationPrivate::notifyPrimaryWithoutServer()
{
    SingleApplicationPrivate sender(nullptr);
    sender.instanceKey = SingleApplicationPrivate::computeInstanceKey(
        "nobody listens", {}, {}, {}, {}, {}, SingleApplication::UserScope);
    QVERIFY(!sender.notifyPrimary(200, SingleApplicationPrivate::HandOver));
    // Reads the socket after the failure, so notifyPrimary() must leave one behind, unconnected,
    // even when nobody answers.
    QCOMPARE(sender.clientSocket->state(), QLocalSocket::UnconnectedState);
}

int main(int argc, char *argv[])
{
    // Set before the application is built because the version is part of the key; set later,
    // ownKey() would no longer match the key the primary took.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    SingleApplication app(argc, argv, false, SingleApplication::UserScope, 1000, processExtra());
    TestSingleApplicationPrivate test;
    const int result = QTest::qExec(&test, argc, argv);
    // Nothing waits on the election lock of this process any more.
    QFile::remove(SingleApplicationPrivate::lockFilePath(ownKey()));
    return result;
}

#include "tst_singleapplicationprivate.moc"
