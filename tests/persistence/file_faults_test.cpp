// Saves on a file system with one step made to fail.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "persistence/saved_state_file.hpp"
#include "platform/text.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

enum class Step { CreateDirectories, CreateNew, AdoptPermissions, Write, Flush, Close, Replace, RenameNew };

// The real file system with one step made to fail.
class FaultyFileSystem final : public test::ForwardingFileSystem {
public:
    explicit FaultyFileSystem(Step failing) : failing_(failing) {}

    std::error_code create_directories(const fs::path& d) override {
        return fault(Step::CreateDirectories) ? injected() : ForwardingFileSystem::create_directories(d);
    }
    std::error_code create_new(const fs::path& p, Handle& out) override {
        return fault(Step::CreateNew) ? injected() : ForwardingFileSystem::create_new(p, out);
    }
    std::error_code adopt_permissions(Handle f, const fs::path& model) override {
        return fault(Step::AdoptPermissions) ? injected() : ForwardingFileSystem::adopt_permissions(f, model);
    }
    std::error_code write(Handle f, std::string_view bytes) override {
        if (!fault(Step::Write)) return ForwardingFileSystem::write(f, bytes);
        (void)ForwardingFileSystem::write(f, bytes.substr(0, bytes.size() / 2));  // a torn write
        return injected();
    }
    std::error_code flush(Handle f) override { return fault(Step::Flush) ? injected() : ForwardingFileSystem::flush(f); }
    std::error_code close(Handle f) override {
        const std::error_code error = ForwardingFileSystem::close(f);
        return fault(Step::Close) ? injected() : error;
    }
    std::error_code replace(const fs::path& from, const fs::path& to) override {
        return fault(Step::Replace) ? injected() : ForwardingFileSystem::replace(from, to);
    }
    std::error_code rename_new(const fs::path& from, const fs::path& to) override {
        return fault(Step::RenameNew) ? injected() : ForwardingFileSystem::rename_new(from, to);
    }

private:
    bool fault(Step step) const { return step == failing_; }
    static std::error_code injected() { return std::make_error_code(std::errc::io_error); }

    Step failing_;
};

TEST(Faults, AFailingStepLeavesTheOldFileIntactAndNoTemporaryFile) {
    for (const Step step : {Step::CreateDirectories, Step::CreateNew, Step::AdoptPermissions, Step::Write, Step::Flush,
                            Step::Close, Step::Replace}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        ASSERT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);

        FaultyFileSystem faulty{step};
        const SaveResult result = save_saved_state_at(file, generated_state(20), ExistingFile::Replace, faulty);
        EXPECT_EQ(result, SaveError::File) << static_cast<int>(step);
        // The system's reason, for the window: no path in it.
        EXPECT_EQ(result.value_or(SaveError::Format).reason, error_text(std::make_error_code(std::errc::io_error)));
        EXPECT_EQ(bytes_of(file), test::kExampleText) << static_cast<int>(step);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"}) << static_cast<int>(step);
    }
}

TEST(Faults, UnreadableFileThatCannotBePreservedStaysAndTheSaveFails) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, "not json");
    FaultyFileSystem faulty{Step::RenameNew};
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Preserve, faulty), SaveError::File);
    EXPECT_EQ(bytes_of(file), "not json");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

}  // namespace
}  // namespace nabri
