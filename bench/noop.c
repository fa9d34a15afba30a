// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
/* The floor for a run that has nothing to change: a static program that
 * exits at once. Built with the same compiler, C library and flags as the
 * tool (static-pie, the same hardening), so its start-up, size and memory
 * are what any program built that way pays here. */
int main(void)
{
    return 0;
}
