#include "app/error_hooks.h"
#include "app/start_up.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // The web certificate-authority page runs in the browser engine, which shares its GL
    // contexts with the window; this must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TerminalApplication app(argc, argv);
    return runTerminal(app);
}
