// Starting helper programs: fork and exec of an argument vector, never a shell command line.
#ifndef ZEB_INSTALLER_RUN_PROGRAM_H
#define ZEB_INSTALLER_RUN_PROGRAM_H

// Runs argv[0] with the null-terminated argument vector and waits for it. Answers its exit
// status, 128 + the signal that ended it, or -1 when it could not be started.
int run_program(const char* const* argv);

#endif
