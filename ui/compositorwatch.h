#pragma once

#include <QObject>

class QTimer;

/// Whether the windowing system blends translucent windows with what lies below them. Without
/// a compositing manager on X11 it does not, and a transparent pixel shows black: the frameless
/// windows and dialogs then fill their shadow margin with an opaque picture instead. Looked at
/// again every second, so that a compositor that starts or ends later is followed. One watch per
/// application, owned by it; GUI thread only.
class CompositorWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompositorWatch)
public:
    /// The application's watch, made on first use.
    static CompositorWatch *instance();

    /// True where translucency is blended: always on Windows, Wayland and the offscreen
    /// platform; on X11 while the screen's compositing manager selection has an owner.
    bool isActive() const;

signals:
    void activeChanged(bool active);

private:
    explicit CompositorWatch(QObject *parent);
    ~CompositorWatch() override;

    void poll();

    bool m_active = true;
    QTimer *m_timer = nullptr;
};

/// The platform's answer to CompositorWatch::isActive(), asked anew on each call.
bool compositingManagerRunning();
/// Whether that answer can change while the program runs; only then is it asked again.
bool compositingCanChange();
