#pragma once

#include <QLabel>

/// A short notice centred over a widget that closes and deletes itself after a given time.
/// Each toast is a child of the widget it is shown over. GUI thread only.
class ToastLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToastLabel)
public:
    ~ToastLabel() override;

    /// Shows `text` over `parent` (or, when null, the active window) for `msec` milliseconds;
    /// does nothing when there is neither. An empty objectName leaves the label unnamed.
    static void showToast(
        const QString &text, QWidget *parent, int msec, const QString &objectName = {});

private:
    ToastLabel(const QString &text, QWidget *parent);
};
