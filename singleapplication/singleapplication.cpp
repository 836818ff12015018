#include "singleapplication/singleapplication.h"

#include "platform/startuptrace.h"
#include "singleapplication/instancelock.h"
#include "singleapplication/singleapplicationprivate.h"

#include <QSharedMemory>

#include <cstdlib>

namespace {

// Hand-overs tried when the primary changes under a start whose hand-over failed.
constexpr int HandOverRounds = 3;

} // namespace

SingleApplication::SingleApplication(int &argc, char *argv[], bool secondaryAllowed, int optionBits,
    int timeoutMs, const QString &extraKeyData)
    : QApplication(argc, argv), d(new SingleApplicationPrivate(this))
{
    startupTrace("QApplication");
    d->optionBits = optionBits;
    if (!extraKeyData.isEmpty())
        d->addKeyExtra(extraKeyData);
    d->deriveInstanceKey();
    SingleApplicationPrivate::pauseRandomly();

    d->electionLock = new InstanceLock(SingleApplicationPrivate::lockFilePath(d->instanceKey));
    // Taken before the block is opened, so that creating or attaching it never races another
    // start; on Linux it is the block's only lock.
    d->electionLock->lock();
    if (!d->openBlock()) {
        // Other accounts' objects must never keep the user from installing: run without a
        // block, still handing over to a primary that answers.
        d->electionLock->unlock();
        if (!secondaryAllowed && d->notifyPrimary(timeoutMs, SingleApplicationPrivate::HandOver)) {
            delete d;
            d = nullptr;
            std::exit(EXIT_SUCCESS);
        }
        qWarning("SingleApplication: No shared memory block of this user's own can be had. "
                 "Running as primary without one.");
        d->startServer();
        return;
    }

    d->waitForConsistentBlock();
    d->resetIfPrimaryGone();

    const auto *inst = static_cast<const InstanceBlock *>(d->block->constData());
    if (inst->primaryRunning == 0) {
        d->becomePrimary();
        d->unlockBlockOrLog("SingleApplication: Unable to unlock memory after primary start.");
        return;
    }

    if (secondaryAllowed) {
        d->becomeSecondary();
        if (optionBits & NotifySecondary)
            d->notifyPrimary(timeoutMs, SingleApplicationPrivate::SecondaryStart);
        d->unlockBlockOrLog("SingleApplication: Unable to unlock memory after secondary start.");
        return;
    }

    for (int round = 1;; ++round) {
        const qint64 unreachable = inst->primaryProcessId;
        d->unlockBlockOrLog("SingleApplication: Unable to unlock memory at end of execution.");
        if (d->notifyPrimary(timeoutMs, SingleApplicationPrivate::HandOver, unreachable)) {
            delete d;
            d = nullptr;
            std::exit(EXIT_SUCCESS);
        }

        // Nobody took the hand-over: the primary ended, or no server, a refused connection or
        // a closed one. A primary that cannot be reached is no primary, unless another start
        // has replaced it meanwhile.
        if (!d->lockBlock()) {
            qCritical("SingleApplication: Unable to lock memory after the hand-over failed.");
            d->failFatally();
        }
        d->waitForConsistentBlock();
        d->resetIfPrimaryGone();
        if (inst->primaryRunning != 0 && inst->primaryProcessId != unreachable
            && round < HandOverRounds)
            continue;
        if (inst->primaryRunning != 0)
            qWarning("SingleApplication: The primary instance (process %lld) cannot be reached. "
                     "Resetting the shared memory block.",
                static_cast<long long>(inst->primaryProcessId));
        d->resetBlock();
        d->becomePrimary();
        d->unlockBlockOrLog("SingleApplication: Unable to unlock memory after primary start.");
        return;
    }
}

SingleApplication::~SingleApplication()
{
    delete d;
}
