#pragma once

#include <QString>

class QFrame;
class QVBoxLayout;
class QWidget;
class TitleBar;

/// The chrome that Window and Dialog share: the style-sheet-drawn shadow filling the
/// top-level widget, the outer layout whose margin of the shadow width surrounds the
/// background, and optionally a title bar with its system bar at the top of the background.
/// Built once in the widget's constructor; the widget owns every part. GUI thread only.
struct FramelessChrome
{
    enum class Title {
        None,
        // The system bar ends the title bar's row, right after the stretch.
        Plain,
        // As Plain, with a leading spacing as wide as the system bar, which keeps the title
        // centred between the icon and the buttons.
        Balanced,
    };

    /// Builds the chrome of `widget`, naming its parts after `name`: "<name>_shadow",
    /// "<name>_background", and `name` for the title bar and its system bar. The system bar has
    /// a close button alone when the widget is fixed-size (Qt::MSWindowsFixedSizeDialogHint),
    /// else minimize, maximize and close. Also gives the widget its edge resizing.
    static FramelessChrome build(
        QWidget *widget, const QString &name, Title title, int shadowWidth);

    QFrame *shadow = nullptr;
    QFrame *background = nullptr;
    QVBoxLayout *layout = nullptr;
    // Set only with a title bar: the background's layout, which holds it.
    QVBoxLayout *backgroundLayout = nullptr;
    TitleBar *titleBar = nullptr;
};
