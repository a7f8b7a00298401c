// velqor-admin: administers a database server over its administration port.
// See admin_tool.h.

#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/server/admin_tool/admin_tool.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return velqor::RunAdminTool(arguments, std::cin, std::cout, std::cerr);
}
