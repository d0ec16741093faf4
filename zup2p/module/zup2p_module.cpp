// The tunnel library as a shared module: its only exported name is the
// table the program loads it by (every symbol of the static archives behind
// it stays local to the module).
#include "zup2p_table.h"

extern "C" __attribute__((visibility("default"))) const Zup2pTable* zup2p_module_table(void) {
    return zup2p_linked_table();
}
