#pragma once

#include "singleapplication/singleapplication.h"

/// The installer's application object and single-instance guard. Constructing it in a process
/// that is not the primary instance hands over to the primary and ends the process. Lives on
/// main()'s stack; main thread only.
class Application final : public SingleApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)
public:
    Application(int &argc, char *argv[], bool secondaryAllowed, int optionBits, int timeoutMs,
        const QString &extraKeyData);

    /// Loads the resources, shows the installer window and runs the event loop; returns its
    /// exit code.
    int run();

    /// Installs the translations and the style pack found beside the executable.
    void loadResources();
};
