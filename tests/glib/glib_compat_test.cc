// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
// The Bluetooth daemon reads a device's info file with GLib's key-file
// parser. These tests run the real program in sync mode (under the HCI
// emulator) on info files written in the ways that parser accepts, then
// read every rewritten file back with GKeyFile: each group, key, value and
// comment must read as it did before, except [LinkKey] Key, which must read
// as the new key. And on files where rewriting the Key= line would not give
// the daemon the new key: each must be left exactly as it was. Each run is
// preceded by tandrel-explain, whose prediction must hold.
#include <glib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene.h"

using namespace tandrel::test;

namespace {

const std::string kOldKeyText = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// What GLib makes of a key file, one line per group and per key, in the
// order it lists them, with the comments it attaches to each.
struct KeyFileView {
    bool loaded = false;
    std::string error;
    std::vector<std::string> lines;
};

std::string comment_of(GKeyFile* file, const char* group, const char* key)
{
    gchar* comment = g_key_file_get_comment(file, group, key, nullptr);
    std::string text = comment ? comment : "";
    g_free(comment);
    return text;
}

KeyFileView read_with_glib(const std::string& content, const std::string& new_key = "")
{
    KeyFileView view;
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_data(file, content.data(), content.size(), G_KEY_FILE_KEEP_COMMENTS,
                                   &error)) {
        view.error = error->message;
        g_error_free(error);
        g_key_file_free(file);
        return view;
    }
    view.loaded = true;
    view.lines.push_back("top comment <" + comment_of(file, nullptr, nullptr) + ">");
    gchar** groups = g_key_file_get_groups(file, nullptr);
    for (gchar** group = groups; *group; ++group) {
        view.lines.push_back("[" + std::string(*group) + "] comment <" +
                             comment_of(file, *group, nullptr) + ">");
        gchar** keys = g_key_file_get_keys(file, *group, nullptr, nullptr);
        for (gchar** key = keys; keys && *key; ++key) {
            gchar* value = g_key_file_get_value(file, *group, *key, nullptr);
            std::string shown = value ? value : "(none)";
            g_free(value);
            // The view of the file before the run, with the value the
            // daemon must find after it.
            if (!new_key.empty() && std::string(*group) == "LinkKey" && std::string(*key) == "Key")
                shown = new_key;
            view.lines.push_back("[" + std::string(*group) + "] " + *key + " = <" + shown +
                                 "> comment <" + comment_of(file, *group, *key) + ">");
        }
        g_strfreev(keys);
    }
    g_strfreev(groups);
    g_key_file_free(file);
    return view;
}

std::string with_old_key(std::string text)
{
    for (size_t at; (at = text.find("{KEY}")) != std::string::npos;)
        text.replace(at, 5, kOldKeyText);
    return text;
}

struct InfoCase {
    const char* name;
    std::string content;
};

// One device per case, all in one bond record file and one store.
struct Store : Scene {
    std::vector<std::string> device_dirs;
    std::vector<std::string> new_keys;

    explicit Store(const std::vector<InfoCase>& cases)
    {
        for (size_t i = 0; i < cases.size(); ++i) {
            Address device{static_cast<uint8_t>(i + 1), 0x10, 0x20, 0x30, 0x40, 0x50};
            LinkKey new_key = key_from_seed(static_cast<uint8_t>(i + 1));
            key(i, device, new_key);
            add_info(device, cases[i].content);
            device_dirs.push_back(device_dir(device));
            new_keys.push_back(key_text(new_key));
        }
    }
};

// Checks one device after the run: GLib must read the rewritten info file as
// it read the old one, with the new key in place of the old.
void expect_reads_back(const InfoCase& c, const std::string& dir, const std::string& new_key)
{
    KeyFileView expected = read_with_glib(c.content, new_key);
    ASSERT_TRUE(expected.loaded) << c.name << ": GLib rejects the file itself: " << expected.error;
    KeyFileView after = read_with_glib(read_file(dir + "/info"));
    ASSERT_TRUE(after.loaded) << c.name << ": GLib rejects the rewritten file: " << after.error;
    EXPECT_EQ(after.lines, expected.lines) << c.name;
}

}  // namespace

// Files the program must take: each is rewritten, and GLib reads every
// group, key and comment of it as before, with the new key.
TEST(GlibReadsRewrittenInfo, EveryGroupAndKeyAsBeforeWithTheNewKey)
{
    const std::string typical = info_with_key("{KEY}");
    const std::vector<InfoCase> cases = {
        {"typical", with_old_key(typical)},
        {"CRLF line endings", with_crlf(with_old_key(typical))},
        {"CRLF on some lines only",
         with_old_key("[General]\r\nName=Pad\nTrusted=true\r\n\n[LinkKey]\r\nKey={KEY}\r\nType=4\nPINLength=0\r\n")},
        {"comments everywhere",
         with_old_key("# written by hand\n#Key=FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n\n[General]\n# the name\nName=Pad\n\n"
                      "[LinkKey]\n# the key below is replaced\nKey={KEY}\n#Type=5\nType=4\n"
                      "# PIN\nPINLength=0\n# trailing comment\n")},
        {"[LinkKey] first, groups after",
         with_old_key("[LinkKey]\nKey={KEY}\nType=4\nPINLength=0\n\n[General]\nName=Pad\n"
                      "[DeviceID]\nSource=2\nVendor=1356\n[ServiceRecords]\n0x00010000=3601920900000A000100\n")},
        {"Type before Key, no final newline",
         with_old_key("[General]\nName=Pad\n[LinkKey]\nType=4\nPINLength=0\nKey={KEY}")},
        {"Key= lines in other groups",
         with_old_key("[LongTermKey]\nKey=00112233445566778899AABBCCDDEEFF\nType=4\n[LinkKey]\nKey={KEY}\nType=4\n"
                      "[IdentityResolvingKey]\nKey=FFEEDDCCBBAA99887766554433221100\n")},
        {"keys that start like Key",
         with_old_key("[LinkKey]\nKeyLength=16\nKey[en]=0\nKey={KEY}\nType=4\nTypeName=x\n")},
        {"blank lines, spaced values, UTF-8 and escapes",
         with_old_key("\n\n[General]\nName = Manette \xE2\x80\x9C" "sans fil\xE2\x80\x9D  \nAlias=a\\sb\\tc\\n\n"
                      "Services=0000110e-0000-1000-8000-00805f9b34fb;00001124-0000-1000-8000-00805f9b34fb;\n\n\n"
                      "[LinkKey]\n\nKey={KEY}\n\nType=4\n\n")},
    };
    ASSERT_LE(cases.size(), 32u);
    Store store(cases);
    EXPECT_EQ(store.status(), 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(exists(store.device_dirs[i] + "/info.before-tandrel")) << "not rewritten";
        expect_reads_back(cases[i], store.device_dirs[i], store.new_keys[i]);
        // The comparison alone would also pass if GLib saw no link key at all.
        KeyFileView after = read_with_glib(read_file(store.device_dirs[i] + "/info"));
        size_t new_key_lines = 0;
        for (const std::string& line : after.lines)
            new_key_lines += line.rfind("[LinkKey] Key = <" + store.new_keys[i] + ">", 0) == 0;
        EXPECT_EQ(new_key_lines, 1u);
    }
}

// Files the program must leave alone, one of each kind: GLib cannot load
// them, or reads from them another Key or Type than the line "Key={KEY}"
// and "Type=4" that a line-by-line reader would take.
TEST(GlibReadsRewrittenInfo, FilesTheDaemonReadsOtherwiseAreLeftAlone)
{
    const std::string other = "00112233445566778899AABBCCDDEEFF";
    const std::string head = "[General]\nName=Pad\n[LinkKey]\nKey={KEY}\nType=4\n";
    const std::vector<InfoCase> cases = {
        // GLib reads another key or type.
        {"a second Key indented", with_old_key(head + " Key=" + other + "\n")},
        {"a second Key with a blank before =", with_old_key(head + "Key =" + other + "\n")},
        {"a second Key with a blank after =", with_old_key(head + "Key= " + other + "\n")},
        {"a second [LinkKey] with a blank after it", with_old_key(head + "[LinkKey] \nKey=" + other + "\n")},
        {"a second [LinkKey] indented", with_old_key(head + " [LinkKey]\nKey=" + other + "\n")},
        {"a second Type indented", with_old_key(head + " Type=3\n")},
        {"a last line ending in CR alone", with_old_key("[General]\nName=Pad\n[LinkKey]\nType=4\nKey={KEY}\r")},
        // GLib cannot load the file.
        {"a line that is no pair", with_old_key(head + "garbage\n")},
        {"a name alone", with_old_key(head + "Key\n")},
        {"an empty name", with_old_key(head + "=x\n")},
        {"an empty group name", with_old_key("[]\n" + head)},
        {"a bracket after the group", with_old_key("[A]b]\n" + head)},
        {"a pair before any group", with_old_key("Name=Pad\n" + head)},
        {"another encoding", with_old_key("[General]\nEncoding=ISO-8859-1\n[LinkKey]\nKey={KEY}\nType=4\n")},
    };
    ASSERT_LE(cases.size(), 32u);
    for (const InfoCase& c : cases) {
        const KeyFileView view = read_with_glib(c.content);
        const bool reads_the_key_line =
            view.loaded &&
            std::count(view.lines.begin(), view.lines.end(), "[LinkKey] Key = <" + kOldKeyText + "> comment <>") == 1 &&
            std::count(view.lines.begin(), view.lines.end(), "[LinkKey] Type = <4> comment <>") == 1;
        EXPECT_FALSE(reads_the_key_line) << c.name << ": GLib reads the file as a line-by-line reader would";
    }
    Store store(cases);
    const Snapshot before = snapshot(store.store.root());
    EXPECT_EQ(store.status(), 3) << "no device should be handled";
    EXPECT_TRUE(snapshot(store.store.root()) == before) << "a file was changed, added or removed";
}
