#pragma once

class QFrame;
class QLayout;
class QResizeEvent;
class QWidget;

/// The shadow margin of a frameless top-level widget (Window, Dialog): the outer layout's
/// margin of the shadow width, with the style-sheet-drawn `shadowFrame` filling the widget
/// behind the content. A maximized widget has neither. The widget owns the layout and the
/// frame; these only keep them in step. GUI thread only.
namespace ShadowMargin {

/// Sets the margin to `width`, unless the widget is maximized: then the next state change
/// applies it.
void setWidth(QWidget *widget, QLayout *layout, int width);

/// Keeps the shadow frame as large as the widget and below its content.
void fitShadow(QFrame *shadowFrame, const QResizeEvent *event);

/// Keeps the shadow frame's "opaque" property true while no compositor blends translucent
/// windows (CompositorWatch), so that the style sheet fills the margin with an opaque picture
/// instead of pixels that would show black; back to false when one runs.
void followCompositor(QFrame *shadowFrame);

/// Follows a window state change: no margin and no shadow while maximized, else both back.
void followState(QWidget *widget, QLayout *layout, QFrame *shadowFrame, int width);

} // namespace ShadowMargin
