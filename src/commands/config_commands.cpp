#include "commands/command.h"

namespace cmd {

void register_config_commands(CommandTable& table)
{
    (void)table;
}

} // namespace cmd
