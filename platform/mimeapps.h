#pragma once

// The freedesktop mimeapps.list, where desktops look up the default application of a MIME type
// (and of a URL scheme, as x-scheme-handler/<scheme>). Portable and stateless, beside the
// desktop entries it names.

#include <QString>

// Makes entry (a desktop entry's file name) the default for mimeType in the mimeapps.list at
// path, keeping every other line (comments, other groups, other types) as it was. The file and
// its folder are made when missing; false when they cannot be written.
bool setDefaultApplication(const QString &path, const QString &mimeType, const QString &entry);
