#pragma once

#include <QString>

class QWidget;

/// The system's folder picker, modal over parent's window. GUI thread only.
namespace folderdialog {

/// Asks the user for a folder, opening at start (when it is empty, where the system opens);
/// returns the chosen folder's absolute path, or an empty string when the user cancelled.
QString choose(QWidget *parent, const QString &caption, const QString &start);

} // namespace folderdialog
