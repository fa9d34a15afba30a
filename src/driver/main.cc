// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "driver/run.h"

int main(int argc, char** argv)
{
    return static_cast<int>(tandrel::run(argc, argv));
}
