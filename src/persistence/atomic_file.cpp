#include "persistence/atomic_file.hpp"
#include "persistence/side_file.hpp"

#include <chrono>
#include <cstdio>

#include "core/uuid.hpp"
#include "persistence/text_forms.hpp"
#include "platform/text.hpp"

namespace nabri {

namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
    const Uuid id = random_uuid_v4();
    return to_string(id).substr(0, kTemporarySuffixDigits);
}

}  // namespace

bool means_absent(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

SaveError save_failure(const std::error_code& error) { return {SaveError::File, error_text(error)}; }

fs::path sibling(const fs::path& path, const std::string& suffix) {
    fs::path name = path.filename();
    name += suffix;
    return path.parent_path() / name;
}

std::string utc_stamp(const OffsetDateTime& taken) {
    using namespace std::chrono;
    const sys_days local_day{year{taken.date.year} / month{taken.date.month} / day{taken.date.day}};
    const auto utc = local_day + hours{taken.time.hour} + minutes{taken.time.minute} + seconds{taken.time.second} -
                     seconds{taken.offset_seconds};
    const auto day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss clock{utc - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

SaveResult write_temporary(FileSystem& fs, const fs::path& path, const fs::path& model, const Producer& produce,
                           fs::path& temporary) {
    std::error_code error;
    FileSystem::Handle file;
    bool created = false;
    // Streamed in pieces: no second copy of a large text in memory.
    produce([&](std::string_view piece) {
        if (!created) {
            const fs::path dir = path.parent_path();
            if (!dir.empty()) error = fs.create_directories(dir);
            for (int attempt = 0; !error && attempt < 4; ++attempt) {
                temporary = sibling(path, std::string{kTemporaryMark} + random_suffix());
                error = fs.create_new(temporary, file);
                if (error != std::errc::file_exists) break;
            }
            if (error) return false;
            created = true;
            // Before any byte: the text is never more readable than the file it replaces.
            error = fs.adopt_permissions(file, model);
            if (error) return false;
        }
        error = fs.write(file, piece);
        return !error;
    });
    if (!created) {
        if (error) return save_failure(error);
        return SaveError{SaveError::Format, "列表中有无法写成文本的值"};
    }
    if (!error) error = fs.flush(file);
    const std::error_code closed = fs.close(file);
    if (!error) error = closed;
    if (!error) return std::nullopt;
    fs.remove(temporary);
    return save_failure(error);
}

SaveResult put_in_place(FileSystem& fs, const fs::path& temporary, const fs::path& target) {
    if (const std::error_code error = fs.replace(temporary, target)) {
        fs.remove(temporary);
        return save_failure(error);
    }
    // Best effort: the new file is already in place, and a failure reported
    // here would make the caller treat that good file as unreadable next time.
    fs.sync_directory(target.parent_path());
    return std::nullopt;
}

std::error_code set_aside(FileSystem& fs, const fs::path& path, std::string_view mark, const OffsetDateTime& now) {
    const std::string base = std::string{mark} + utc_stamp(now);
    for (int n = 1; n <= 100; ++n) {
        const std::string suffix = n == 1 ? base : base + "-" + std::to_string(n);
        const std::error_code error = fs.rename_new(path, sibling(path, suffix));
        if (error == std::errc::file_exists) continue;
        if (error == std::errc::no_such_file_or_directory) return {};  // gone meanwhile: nothing to keep
        return error;
    }
    return std::make_error_code(std::errc::file_exists);
}

SaveResult save_side_file(FileSystem& fs, const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path temporary;
    const Producer produce = [&](const Sink& sink) { return sink(text); };
    if (SaveResult failed = write_temporary(fs, path, path, produce, temporary)) return failed;
    return put_in_place(fs, temporary, path);
}

}  // namespace nabri
