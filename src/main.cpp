#include "app/error_hooks.h"
#include "app/start_up.h"

#include <ravlen_mds/util/tls_exit.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // Quitting right after a sign-in must not corrupt the heap on the way out.
    mds::keepTlsLibraryUntilExit();
    // The web certificate-authority page runs in the browser engine, which shares its GL
    // contexts with the window; this must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TerminalApplication app(argc, argv);
    return runTerminal(app);
}
