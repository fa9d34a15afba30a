// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// tandrel_fuzz_seeds DIR
// Writes the seed corpora DIR/bond_record and DIR/info_check from the test
// fixtures: the usual shapes of both files, and a few that are rejected, so
// that fuzzing starts from inputs that already reach deep into each check.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bond_input.h"
#include "bond_record.h"
#include "store_tree.h"

using namespace tandrel::test;
using namespace tandrel::fuzz;

namespace {

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void write(const std::string& path, const std::string& text)
{
    write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void bond_seeds(const std::string& dir)
{
    // Whole files, passed on as they are.
    for (uint8_t base = 0; base < 4; ++base)
        write(dir + "/file-base" + std::to_string(base), base_file(static_cast<BondBase>(base)));
    BondRecordBuilder newest;
    newest.add_device(4, {1, 2, 3, 4, 5, 6}, key_from_seed(4)).set_u32(bond::kSourceVersion, 1402);
    write(dir + "/file-newest-source", newest.bytes());
    BondRecordBuilder duplicate;
    duplicate.add_device(1, {1, 2, 3, 4, 5, 6}, key_from_seed(1)).add_device(2, {1, 2, 3, 4, 5, 6}, key_from_seed(2));
    write(dir + "/file-duplicate", duplicate.bytes());
    BondRecordBuilder free_with_payload;
    free_with_payload.add_device(0, {1, 2, 3, 4, 5, 6}, key_from_seed(1)).set_slot_u8(9, 600, 1);
    write(dir + "/file-free-slot-payload", free_with_payload.bytes());

    // Recipes: each base alone, with and without the recount.
    for (uint8_t selector = 0; selector < 8; ++selector)
        write(dir + "/patch-base" + std::to_string(selector), std::vector<uint8_t>{selector});
    // A second device with the first one's address (rejected as a duplicate).
    std::vector<uint8_t> dup{static_cast<uint8_t>(BondBase::SeveralDevices)};
    append_patch(dup, 7, bond::kAddress, 0x10, 0x22);
    write(dir + "/patch-duplicate", dup);
    // A free slot made occupied and eligible by hand, count fixed up.
    std::vector<uint8_t> occupy{static_cast<uint8_t>(static_cast<uint8_t>(BondBase::OneDevice) | kRecountFlag)};
    append_patch(occupy, 5, bond::kSlotStatus, 0, 0);
    append_patch(occupy, 5, bond::kSlotStatus + 2, 0, 0);
    append_patch(occupy, 5, bond::kAddress, 0xAA, 0xBB);
    append_patch(occupy, 5, bond::kLinkKey, 0xCC, 0xDD);
    append_patch(occupy, 5, bond::kFlags, 0x00, 0x20);
    append_patch(occupy, 5, bond::kVendor, 0x4C, 0x05);
    append_patch(occupy, 5, bond::kProduct, 0xCC, 0x09);
    append_patch(occupy, 5, bond::kMarker, 2, 0);
    write(dir + "/patch-occupy", occupy);
    // Header fields one by one.
    std::vector<uint8_t> header{static_cast<uint8_t>(BondBase::FullTable)};
    append_patch(header, kHeaderPlace, bond::kSourceVersion, 0x7A, 0x05);
    write(dir + "/patch-header-version", header);
}

void info_seeds(const std::string& dir)
{
    const std::string wanted = key_text(key_from_seed(1));
    const std::string other = key_text(key_from_seed(2));
    std::string lower = wanted;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    const std::string link_key_only = "[LinkKey]\nKey=" + other + "\nType=4\nPINLength=0\n";

    struct Seed {
        const char* name;
        std::string content;
    };
    const Seed seeds[] = {
        {"current", info_with_key(wanted)},
        {"differs", info_with_key(other)},
        {"lower-case", info_with_key(lower)},
        {"crlf", with_crlf(info_with_key(other))},
        {"crlf-current", with_crlf(info_with_key(wanted))},
        {"key-at-end", "[LinkKey]\nType=4\nKey=" + other},
        {"key-at-end-cr", "[LinkKey]\r\nType=4\r\nKey=" + other + "\r"},
        {"no-section", "[General]\nName=x\nKey=" + other + "\nType=4\n"},
        {"two-sections", link_key_only + link_key_only},
        {"two-keys", "[LinkKey]\nKey=" + other + "\nKey=" + wanted + "\nType=4\n"},
        {"type-0", "[LinkKey]\nKey=" + other + "\nType=0\n"},
        {"no-type", "[LinkKey]\nKey=" + other + "\n"},
        {"short-key", "[LinkKey]\nKey=" + other.substr(1) + "\nType=4\n"},
        {"not-hex", "[LinkKey]\nKey=" + other.substr(1) + "G\nType=4\n"},
        {"empty", ""},
    };
    for (const Seed& seed : seeds)
        write(dir + "/" + seed.name, wanted + seed.content);
    // Shorter than a key: all file, against the fuzzer's fixed key.
    write(dir + "/short", std::string("[LinkKey]\nType=4\n"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string bond = std::string(argv[1]) + "/bond_record";
    const std::string info = std::string(argv[1]) + "/info_check";
    for (const std::string& dir : {std::string(argv[1]), bond, info})
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(dir.c_str());
            return 1;
        }
    bond_seeds(bond);
    info_seeds(info);
    return 0;
}
