#pragma once
/// For builds with the leak checker: the font library under Cairo loses one
/// font pattern per process, which is not ours to free (it is unreachable
/// before our code sees it). A program or test that draws includes this
/// header in exactly one of its files.

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Quietly: the messages on standard error are the program's own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
