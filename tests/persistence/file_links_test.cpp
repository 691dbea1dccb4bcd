// Saves through symbolic links, and the permission bits a save keeps.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

// nabri.json as a link, in the forms a person makes: the saves go to the file
// it leads to, beside which the temporary files are made and cleaned up, and
// the link stays a link.
TEST(Links, ASaveWritesWhereTheLinkLeadsAndKeepsTheLink) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // in data/: name, what it holds
        bool target_exists;
    } cases[] = {
        {"relative", {{"nabri.json", "../real/list.json"}}, true},
        {"absolute", {{"nabri.json", "@/real/list.json"}}, true},
        {"chain", {{"nabri.json", "hop.json"}, {"hop.json", "../real/list.json"}}, true},
        {"dangling", {{"nabri.json", "../real/list.json"}}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path data = dir.path() / "data";
        const fs::path real = dir.path() / "real";
        fs::create_directories(data);
        fs::create_directories(real);
        const fs::path target = real / "list.json";
        if (c.target_exists) put(target, test::kExampleText);
        put(real / "list.json.tmp-0123abcd", "torn");
        std::set<std::string> links;
        for (const auto& [name, to] : c.links) {
            fs::create_symlink(to[0] == '@' ? dir.path().string() + to.substr(1) : to, data / name);
            links.insert(name);
        }
        const fs::path file = data / "nabri.json";

        remove_stale_temporaries(file);
        EXPECT_EQ(names_in(real), c.target_exists ? std::set<std::string>{"list.json"} : std::set<std::string>{})
            << c.name;
        const SavedState state = generated_state(3);
        ASSERT_EQ(save_saved_state_at(file, state, ExistingFile::Replace), std::nullopt) << c.name;
        EXPECT_EQ(bytes_of(target), *write_saved_state(state)) << c.name;
        EXPECT_EQ(names_in(real), std::set<std::string>{"list.json"}) << c.name;
        EXPECT_EQ(names_in(data), links) << c.name;
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(data / name)) << c.name;
        }
        EXPECT_EQ(loaded(load_saved_state_at(file)), state) << c.name;
    }
}

TEST(Links, AnUnreadableFileBehindALinkIsSetAsideBesideIt) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    put(dir.path() / "real" / "list.json", "not json");
    const fs::path file = dir.path() / "nabri.json";
    fs::create_symlink("real/list.json", file);

    const LoadOutcome outcome = load_saved_state_at(file);
    ASSERT_EQ(outcome.existing, ExistingFile::Preserve);
    ASSERT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    const auto names = names_in(dir.path() / "real");
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(bytes_of(dir.path() / "real" / *std::next(names.begin())), "not json");  // list.json.unreadable-...
}

TEST(Modes, TheNewFileKeepsTheOldFilesPermissionBits) {
    for (const auto mode : {fs::perms{0600}, fs::perms{0640}, fs::perms{0604}}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        put(file, test::kExampleText);
        fs::permissions(file, mode);
        ASSERT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
        EXPECT_EQ(fs::status(file).permissions(), mode) << static_cast<unsigned>(mode);

        // Through a link, the file it leads to keeps its bits.
        const fs::path link = dir.path() / "link.json";
        fs::create_symlink("nabri.json", link);
        ASSERT_EQ(save_saved_state_at(link, generated_state(3), ExistingFile::Replace), std::nullopt);
        EXPECT_EQ(fs::status(file).permissions(), mode) << static_cast<unsigned>(mode);
    }
}

}  // namespace
}  // namespace nabri

#endif
