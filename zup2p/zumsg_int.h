// zumsg internals shared with the tests.
#pragma once

#include <stddef.h>

typedef struct _GOutputStream GOutputStream;

// Runs one message from the program (length counting its NUL) through the
// ordered command list.
void zumsg_on_command(const char* message, size_t length);

// Makes out the program's connection for zumsg_send (a reference is taken;
// NULL forgets it).  Lets tests read the replies of zumsg_on_command.
void zumsg_set_app_output(GOutputStream* out);
