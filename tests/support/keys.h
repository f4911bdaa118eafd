// The first key bound to a command, so one test serves both programs.
#pragma once
#include "profile/profile.h"

inline int key_for(const KeyTable &table, Command command)
{
    for (int i = 0; i < table.count; i++)
        if (table.rows[i].command == command)
            return table.rows[i].key;
    return 0;
}
