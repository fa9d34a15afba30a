// SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
// SPDX-License-Identifier: MIT
#include "scene.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tandrel::test {

Scene::Scene()
{
    make_dirs(store.adapter(kAdapterText));
}

Scene& Scene::key(size_t slot, const Address& device, const LinkKey& key)
{
    bond.add_device(slot, device, key);
    return *this;
}

std::string Scene::device_dir(const Address& device) const
{
    return store.device(kAdapterText, address_text(device));
}

std::string Scene::add_info(const Address& device, const std::string& content, mode_t mode)
{
    return store.add_info(kAdapterText, address_text(device), content, mode);
}

std::vector<std::string> Scene::arguments() const
{
    const std::string& given = bond_argument.empty() ? bond_path : bond_argument;
    if (check_mode)
        return {"--check", given};
    return {given, root_argument.empty() ? store.root() : root_argument};
}

Explanation Scene::explain(const HciConfig& hci)
{
    if (write_bond)
        bond.write_to(bond_path);
    return test::explain(arguments(), hci, store.root(), runner);
}

RunResult Scene::run(RunOptions options)
{
    if (write_bond)
        bond.write_to(bond_path);
    const std::vector<std::string> args = arguments();
    // What the companion cannot foresee: calls made to fail, a kill, files
    // planted as the program starts or changed while it runs.
    const bool foreseeable =
        options.faults.empty() && options.kill_at == 0 && !options.before_exec && !options.at_call;
    // Only a run that dies, or whose removal of its own file fails, may
    // leave that file behind.
    const bool may_leave_temporary =
        options.kill_at > 0 ||
        std::any_of(options.faults.begin(), options.faults.end(), [](const Fault& f) { return f.call == "unlinkat"; });

    const Snapshot before = snapshot(store.root());
    predicted = foreseeable ? test::explain(args, options.hci, store.root(), runner) : Explanation{};
    const RunResult result = run_as(runner, program.empty() ? TANDREL_BINARY : program, args, options);
    const Snapshot after = snapshot(store.root());

    if (options.kill_at == 0) {
        EXPECT_GE(result.exit_status, 0) << "killed by signal " << result.term_signal;
    }
    if (foreseeable)
        expect_agreement(predicted, result.exit_status, before, after, "var/lib/bluetooth/" + kAdapterText);
    if (!may_leave_temporary) {
        // Those of an earlier, killed run may stay; none may be added.
        const std::vector<std::string> had = temporary_files(before);
        for (const std::string& path : temporary_files(after))
            EXPECT_NE(std::find(had.begin(), had.end(), path), had.end()) << "left behind: " << path;
    }
    return result;
}

std::vector<std::string> temporary_files(const Snapshot& tree)
{
    std::vector<std::string> found;
    for (const auto& [path, state] : tree) {
        const size_t slash = path.rfind('/');
        if (path.compare(slash == std::string::npos ? 0 : slash + 1, 9, ".tandrel-") == 0)
            found.push_back(path);
    }
    return found;
}

}  // namespace tandrel::test
