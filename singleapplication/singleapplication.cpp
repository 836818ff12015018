#include "singleapplication/singleapplication.h"

#include "singleapplication/instancelock.h"
#include "singleapplication/singleapplicationprivate.h"

#include <QElapsedTimer>
#include <QSharedMemory>

#include <cstdlib>

namespace {

constexpr qint64 InconsistencyLimitMs = 5000;

void logUnlockFailure(const char *message, const QSharedMemory *block)
{
    qDebug("%s", message);
    qDebug("%s", qPrintable(block->errorString()));
}

} // namespace

SingleApplication::SingleApplication(int &argc, char *argv[], bool secondaryAllowed, int optionBits,
    int timeoutMs, const QString &extraKeyData)
    : QApplication(argc, argv), d(new SingleApplicationPrivate(this))
{
    d->optionBits = optionBits;
    if (!extraKeyData.isEmpty())
        d->addKeyExtra(extraKeyData);
    d->deriveInstanceKey();
    SingleApplicationPrivate::pauseRandomly();

    const QString nativeName = SingleApplicationPrivate::nativeObjectName(d->instanceKey);
    d->block = new QSharedMemory(nativeName);
    d->electionLock = new InstanceLock(nativeName);

    // Taken before create(): on Linux every create() attempt resets the toolkit's semaphore.
    d->electionLock->lock();
    if (d->block->create(int(sizeof(InstanceBlock)), QSharedMemory::ReadWrite)) {
        if (!d->block->lock()) {
            qCritical("SingleApplication: Unable to lock memory block after create.");
            d->failFatally();
        }
        d->resetBlock();
    } else if (d->block->error() == QSharedMemory::AlreadyExists) {
        if (!d->block->attach(QSharedMemory::ReadWrite)) {
            qCritical("SingleApplication: Unable to attach to shared memory block.");
            d->failFatally();
        }
        if (!d->block->lock()) {
            qCritical("SingleApplication: Unable to lock memory block after attach.");
            d->failFatally();
        }
    } else {
        qCritical("SingleApplication: Unable to create block.");
        d->failFatally();
    }

    // A writer that died between its writes leaves a wrong checksum; give a live one time to
    // finish, then take the block over.
    QElapsedTimer timer;
    timer.start();
    while (d->computeBlockCrc()
        != static_cast<const InstanceBlock *>(d->block->constData())->blockCrc) {
        if (timer.elapsed() > InconsistencyLimitMs) {
            qWarning("SingleApplication: Shared memory block has been in an inconsistent state "
                     "from more than 5s. Assuming primary instance failure.");
            d->resetBlock();
        }
        if (!d->unlockBlock())
            logUnlockFailure(
                "SingleApplication: Unable to unlock memory for random wait.", d->block);
        SingleApplicationPrivate::pauseRandomly();
        if (!d->lockBlock()) {
            qCritical("SingleApplication: Unable to lock memory after random wait.");
            d->failFatally();
        }
    }

    d->resetIfPrimaryGone();

    if (static_cast<const InstanceBlock *>(d->block->constData())->primaryRunning == 0) {
        d->becomePrimary();
        if (!d->unlockBlock())
            logUnlockFailure(
                "SingleApplication: Unable to unlock memory after primary start.", d->block);
        return;
    }

    if (secondaryAllowed) {
        d->becomeSecondary();
        if (optionBits & NotifySecondary)
            d->notifyPrimary(timeoutMs, SingleApplicationPrivate::SecondaryStart);
        if (!d->unlockBlock())
            logUnlockFailure(
                "SingleApplication: Unable to unlock memory after secondary start.", d->block);
        return;
    }

    if (!d->unlockBlock())
        logUnlockFailure(
            "SingleApplication: Unable to unlock memory at end of execution.", d->block);
    d->notifyPrimary(timeoutMs, SingleApplicationPrivate::HandOver);
    delete d;
    d = nullptr;
    std::exit(EXIT_SUCCESS);
}

SingleApplication::~SingleApplication()
{
    delete d;
}
