#include "commands/command.h"

namespace cmd {

void register_profile_commands(CommandTable& table)
{
    (void)table;
}

} // namespace cmd
