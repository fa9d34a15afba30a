# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# What the VM tests must know about each Debian release and each
# architecture they boot, one place per fact: adding a release is a change
# of the release matrix, adding an architecture a new branch of
# vm_arch_facts, not a copy of a test.
# Sourced by lib.sh; a test picks its platform with vm_platform RELEASE ARCH
# (the host's release on amd64 unless it says otherwise).

# Facts of a Debian release, from the release matrix
# (scripts/lib/debian-matrix.sh): its suite name and how its kernel package
# lays out the kernel and its modules. Modules that a kernel has built in
# are read from its modules.builtin, not listed.
vm_release_facts() { # RELEASE
    local facts
    facts=$(matrix_value "$MATRIX_KERNELS" "$1") || die "unknown Debian release $1"
    VM_SUITE=$1
    IFS=: read -r VM_MODULE_DIR VM_MODULE_SUFFIX VM_KERNEL_COMPRESSION <<<"$facts"
}

# Facts of an architecture: the emulator that runs it, the machine and
# console it offers, the kernel package and how it is booted, and how a
# virtual Bluetooth controller reaches that kernel.
vm_arch_facts() { # ARCH
    case $1 in
    amd64)
        VM_QEMU=qemu-system-x86_64
        VM_QEMU_PACKAGE=qemu-system-x86
        VM_MACHINE=(-machine pc -accel tcg)
        VM_CONSOLE=ttyS0
        VM_KERNEL_PACKAGE=linux-image-amd64
        # Booted unpacked by its PVH entry (see vm_boot_kernel).
        VM_KERNEL_ENTRY=pvh
        VM_BINFMT= # this machine's own
        VM_UNIT_START_TIMEOUT= # the unit's own
        VM_BT_TRANSPORT=hci_vhci # the kernel's virtual HCI driver, /dev/vhci
        VM_RESPONDER_OPTIONS=
        VM_RESULT_PORT=ttyS1     # the second serial port (-serial)
        VM_RESULT_MODULES=()
        ;;
    arm64)
        VM_QEMU=qemu-system-aarch64
        VM_QEMU_PACKAGE=qemu-system-arm
        # Pointer authentication with QEMU's own cipher: Debian's arm64
        # code signs every return address, and emulating the architected
        # cipher for each one makes a boot many times slower.
        VM_MACHINE=(-machine virt -cpu max,pauth-impdef=on -accel tcg)
        VM_CONSOLE=ttyAMA0
        VM_KERNEL_PACKAGE=linux-image-arm64
        # QEMU unpacks the gzip'd Image itself, before the guest runs.
        VM_KERNEL_ENTRY=image
        # The handler that runs its programs here, for chroots of its base.
        VM_BINFMT=qemu-aarch64
        # Emulated, a unit's sandbox alone can take longer than the unit's
        # 30 s to set up while the rest of the system boots: the real-system
        # test gives its units this long to start and to stop.
        VM_UNIT_START_TIMEOUT=300s
        # Debian's arm64 kernel has no hci_vhci: the controller is a
        # pseudo-terminal with the hci_uart line discipline (H4).
        VM_BT_TRANSPORT=hci_uart
        VM_RESPONDER_OPTIONS=--hci-uart # vhci-responder's side of it
        # The virt machine has one serial port: results go over a virtio
        # console.
        VM_RESULT_PORT=hvc0
        VM_RESULT_MODULES=(virtio_mmio virtio_console)
        ;;
    *) die "unknown architecture $1" ;;
    esac
    # Every guest's kernel command line. A task stuck in the kernel (an I/O
    # that never completes) panics the guest after the kernel's 120 s, with
    # the stacks of every stuck task on the console, so such a hang fails
    # within minutes and shows where it is, not at the test's bound; the
    # panic powers the guest off (-no-reboot).
    VM_KERNEL_ARGS="console=$VM_CONSOLE panic=-1 loglevel=4 cryptomgr.notests hung_task_panic=1"
}

vm_platform() { # RELEASE ARCH
    VM_RELEASE=$1
    VM_ARCH=$2
    vm_release_facts "$1"
    vm_arch_facts "$2"
}
