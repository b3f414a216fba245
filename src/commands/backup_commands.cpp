#include "commands/command.h"

namespace cmd {

void register_backup_commands(CommandTable& table)
{
    (void)table;
}

} // namespace cmd
