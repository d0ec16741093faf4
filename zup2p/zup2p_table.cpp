/*
 * Gathers the library's functions in one constant table, in the field order of Zup2pTable, and
 * returns its address, valid for the whole run.
 */
#include "zup2p_table.h"

#include "zuconf.h"
#include "zup2p.h"

extern "C" const Zup2pTable* zup2p_linked_table(void) {
    static const Zup2pTable table = {ZUP2P_TABLE_VERSION, zup2pEntry,           zup2p_wait_ready,
                                     zup2p_main_context,  zup2p_request_exit,   zup2p_admit_app_port,
                                     zup2p_allow_receive_folder, zup2p_set_servers, zup2p_servers};
    return &table;
}
