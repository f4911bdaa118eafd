/*
 * Finds a key's command by linear scan; the first match wins.
 */
#include "profile/profile.h"

Command command_for(const KeyTable &table, int key)
{
    for (int i = 0; i < table.count; i++)
        if (table.rows[i].key == key)
            return table.rows[i].command;
    return CMD_NONE;
}
