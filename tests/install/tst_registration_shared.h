#pragma once

// What the registration tests of both systems share: the product they register and a listing
// of what landed where.

#include "config/installerconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace registrationtest {

// Every file and link below dir, relative to it, sorted.
inline QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The product the tests register: its names differ from one another, so a value written under
// the wrong one shows; 1 MiB and 1000 bytes make 1024 KiB.
inline InstallerConfig demoConfig(const QString &installDir, const QString &programName)
{
    InstallerConfig config;
    config.productName = QStringLiteral("DemoProduct");
    config.productText = QStringLiteral("Demo Product 2.0");
    config.productVersion = QStringLiteral("2.3.0");
    config.publisher = QStringLiteral("Example Publisher");
    config.protocolDescription = QStringLiteral("Demo link");
    config.programName = programName;
    config.supportUrl = QStringLiteral("https://example.org/support");
    config.packageUrl = QStringLiteral("http://127.0.0.1:1/files/demo.zip");
    config.installDir = installDir;
    config.bytesTotal = 1048576 + 1000;
    return config;
}

} // namespace registrationtest
