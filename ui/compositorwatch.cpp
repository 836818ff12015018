/*
 * Keeps the last known answer and compares it with the platform's once a second, emitting
 * activeChanged() when the two differ.
 */
#include "ui/compositorwatch.h"

#include <QCoreApplication>
#include <QTimer>

CompositorWatch::CompositorWatch(QObject *parent)
    : QObject(parent), m_active(compositingManagerRunning()), m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { poll(); });
    // Elsewhere the answer is fixed: no wake-up every second for nothing.
    if (compositingCanChange())
        m_timer->start();
}

CompositorWatch::~CompositorWatch() = default;

CompositorWatch *CompositorWatch::instance()
{
    static CompositorWatch *watch = nullptr;
    if (!watch) {
        watch = new CompositorWatch(QCoreApplication::instance());
        // The watch dies with the application that owns it; clearing the pointer lets a later one
        // get its own.
        connect(watch, &QObject::destroyed, [] { watch = nullptr; });
    }
    return watch;
}

bool CompositorWatch::isActive() const
{
    return m_active;
}

void CompositorWatch::poll()
{
    const bool active = compositingManagerRunning();
    if (active == m_active)
        return;
    // Stored before the signal, so a slot that calls isActive() sees the new state.
    m_active = active;
    emit activeChanged(active);
}
