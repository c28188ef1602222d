// Program-wide fatal exit.
#pragma once

// Ends the program with `code` as its exit status after recording why.
[[noreturn]] void halt_program(int code, const char* file, int line, const char* text);

#define HALT(code, text) halt_program((code), __FILE__, __LINE__, (text))
