/* Greeting text for the example program that the Talven makefile builds. */
#ifndef GREET_H
#define GREET_H

/* Writes a greeting for name to standard output; returns the characters written. */
int greet(const char *name);

#endif
