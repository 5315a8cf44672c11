#include "app/error_hooks.h"
#include "app/start_up.h"

int main(int argc, char **argv)
{
    TerminalApplication app(argc, argv);
    return runTerminal(app);
}
