#include "language/startup_flags.h"

int make_all = 0;
int explain_make = 0;
int make_after_load = 0;
int start_hidden = 0;
int test_make = 0;
int exit_when_done = 0;
int exit_check_pending = 0;
int last_session_failed = 0;
int makefile_named = 0;
int busy = 0;

char makefile_name[name_buffer_size] = {};
char include_name[name_buffer_size] = {};
