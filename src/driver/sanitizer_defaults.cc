// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// Linked into the program in the sanitizer build only. A report ends the
// process at once with status 86, which the program never returns itself,
// so a test expecting 0, 1, 2 or 3 cannot take it for an answer. Built in so
// that it holds however the program is started; ASAN_OPTIONS and
// UBSAN_OPTIONS can still override it.
extern "C" const char* __asan_default_options()
{
    return "exitcode=86:halt_on_error=1:detect_leaks=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "exitcode=86:halt_on_error=1:print_stacktrace=1";
}
