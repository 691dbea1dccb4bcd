#pragma once

// The few file-system calls the load and the save make, behind one interface
// so tests can make any single step fail. real_file_system() is the only
// implementation the application uses.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace nabri {

class FileSystem {
public:
    // A file open for writing: a descriptor on POSIX, a HANDLE on Windows.
    struct Handle {
        std::intptr_t value = -1;
    };

    // What tells one version of a file from another without reading it.
    struct FileStamp {
        std::uint64_t size = 0;
        std::filesystem::file_time_type modified{};
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    virtual ~FileSystem() = default;

    // The whole content. no_such_file_or_directory when the file is absent;
    // file_too_large, before anything is allocated for it, when it holds more
    // than `max_bytes`.
    virtual std::error_code read_file(const std::filesystem::path& path, std::string& out,
                                      std::uint64_t max_bytes) = 0;
    // The file `path` finally names, symbolic links followed; `path` itself
    // when it is no link, or when the links cannot be followed to the end.
    virtual std::filesystem::path final_target(const std::filesystem::path& path) = 0;
    // Creates the directory with every missing ancestor; an existing one is fine.
    virtual std::error_code create_directories(const std::filesystem::path& dir) = 0;
    // Creates a file that must not exist yet (file_exists otherwise).
    virtual std::error_code create_new(const std::filesystem::path& path, Handle& out) = 0;
    // Gives `file` the permission bits (POSIX) or the attributes (Windows:
    // hidden, system, archive, not indexed) of `model`; nothing when there is
    // no model yet. On Windows replace() keeps the old file's access rights.
    virtual std::error_code adopt_permissions(Handle file, const std::filesystem::path& model) = 0;
    virtual std::error_code write(Handle file, std::string_view bytes) = 0;
    // Forces the written bytes to the disk (fsync / FlushFileBuffers).
    virtual std::error_code flush(Handle file) = 0;
    virtual std::error_code close(Handle file) = 0;
    // Atomically puts `from` in place of `to`, replacing a file already there
    // (keeping its attributes on Windows).
    virtual std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Renames `from` to `to` only when `to` does not exist (file_exists otherwise).
    virtual std::error_code rename_new(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Gives the file `from` a second name `to` (a hard link) only when `to`
    // does not exist (file_exists otherwise). Fails where the file system
    // has no such links, and always on Windows (operation_not_supported):
    // ReplaceFileW is not documented to leave the replaced file's data alone.
    virtual std::error_code link_new(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // Makes a rename inside `dir` durable (POSIX); nothing to do on Windows.
    virtual std::error_code sync_directory(const std::filesystem::path& dir) = 0;
    virtual bool is_directory(const std::filesystem::path& path) = 0;
    // The size and the last modification time of the file `path` names
    // (links followed); no_such_file_or_directory when it is absent.
    virtual std::error_code stamp(const std::filesystem::path& path, FileStamp& out) = 0;
    // An existing file that the person made read-only (no write bit at all on
    // POSIX, the read-only attribute on Windows). Saves never replace it.
    virtual bool is_read_only(const std::filesystem::path& path) = 0;
};

// The operating system's file system.
FileSystem& real_file_system();

}  // namespace nabri
