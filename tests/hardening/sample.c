// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
/* The hardening check's test subject: as small as a program can be and still
 * have what the check looks for in the real ones, a function with a local
 * array (a stack canary) and a print into it whose size the compiler knows
 * (a size-checked call). It is built once fully hardened and once without
 * each property in turn. */
#include <stdio.h>

int main(int argc, char **argv) {
    char text[32];
    snprintf(text, sizeof text, "%d %s", argc, argv[0]);
    return text[0] == '\0';
}
