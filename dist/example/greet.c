/*
 * Prints one greeting line and returns printf's result; NDEBUG selects the wording.
 */
#include "greet.h"

#include <stdio.h>

int greet(const char *name)
{
#ifdef NDEBUG
    return printf("Hello, %s.\n", name);
#else
    return printf("Hello, %s (debug build).\n", name);
#endif
}
