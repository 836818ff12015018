#include "install/unattended.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>

// The lock between installations of one product, on the system's own lock (run natively on
// Linux and as the Windows build under Wine).
class tst_ProductLock final : public QObject
{
    Q_OBJECT

private slots:
    void onePerProduct();
    void anEarlierReleasesLockIsRespected();
    void aDeadHoldersLockIsTakenOver();
};

void tst_ProductLock::onePerProduct()
{
    auto first = std::make_unique<ProductLock>(QStringLiteral("ProductLockDemo"));
    QCOMPARE(first->tryLock(0), ProductLock::Locked);
    // Product names are compared without case, as Windows compares folder names.
    ProductLock second(QStringLiteral("productlockdemo"));
    QCOMPARE(second.path(), first->path());
    QCOMPARE(second.tryLock(0), ProductLock::Busy);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(second.tryLock(120), ProductLock::Busy);
    QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
    ProductLock other(QStringLiteral("AnotherProductLockDemo"));
    QCOMPARE(other.tryLock(0), ProductLock::Locked);
    first.reset();
    QCOMPARE(second.tryLock(0), ProductLock::Locked);
}

void tst_ProductLock::anEarlierReleasesLockIsRespected()
{
    // Earlier releases held a QLockFile of the same name, on every system.
    const QString path = ProductLock(QStringLiteral("EarlierDemo")).path();
    QLockFile earlier(path);
    earlier.setStaleLockTime(0);
    QVERIFY(earlier.tryLock(0));
    ProductLock lock(QStringLiteral("EarlierDemo"));
    QCOMPARE(lock.tryLock(0), ProductLock::Busy);
    earlier.unlock();
    QCOMPARE(lock.tryLock(0), ProductLock::Locked);
}

void tst_ProductLock::aDeadHoldersLockIsTakenOver()
{
    // Another process takes the lock and is killed, as an installer can be.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--hold"), QStringLiteral("DeadHolderDemo") });
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readAll().trimmed(), QByteArray("held"));
    ProductLock lock(QStringLiteral("DeadHolderDemo"));
    QCOMPARE(lock.tryLock(0), ProductLock::Busy);
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
#ifdef Q_OS_WIN
    // The system took the file away with the dead holder's handle: nothing is left to check.
    QTRY_VERIFY(!QFileInfo::exists(lock.path()));
#endif
    QCOMPARE(lock.tryLock(1000), ProductLock::Locked);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        QCoreApplication application(argc, argv);
        ProductLock lock(QString::fromLocal8Bit(argv[2]));
        if (lock.tryLock(0) != ProductLock::Locked)
            return 2;
        std::puts("held");
        std::fflush(stdout);
        QThread::sleep(120);
        return 0;
    }
    QCoreApplication application(argc, argv);
    tst_ProductLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productlock.moc"
