#include "platform/file_system.hpp"

#include <algorithm>

#include "platform/windows.hpp"

#ifdef _WIN32
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

#include "platform/read_file.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;

// What both platforms do alike.
class NativeBase : public FileSystem {
public:
    std::error_code read_file(const fs::path& path, std::string& out, std::uint64_t max_bytes) override {
        return platform::read_whole_file(path, out, max_bytes);
    }

    std::error_code create_directories(const fs::path& dir) override {
        std::error_code error;
        fs::create_directories(dir, error);
        return error;
    }

    std::error_code stamp(const fs::path& path, FileStamp& out) override {
        std::error_code error;
        out.size = fs::file_size(path, error);
        if (!error) out.modified = fs::last_write_time(path, error);
        return error;
    }
};

#ifdef _WIN32

std::error_code win_error(DWORD code = GetLastError()) { return platform::windows_error(code); }

HANDLE as_handle(FileSystem::Handle file) { return reinterpret_cast<HANDLE>(file.value); }

class WindowsFileSystem final : public NativeBase {
public:
    // Symbolic links and junctions are reparse points; the system names the
    // file they finally lead to.
    fs::path final_target(const fs::path& path) override {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
        HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return path;
        std::wstring name(MAX_PATH, L'\0');
        DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        if (length >= name.size()) {  // too small: the length asked for counts the terminator
            name.resize(length);
            length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        }
        CloseHandle(file);
        if (length == 0 || length >= name.size()) return path;
        name.resize(length);
        return fs::path{name};
    }

    std::error_code create_new(const fs::path& path, Handle& out) override {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return win_error();
        out.value = reinterpret_cast<std::intptr_t>(file);
        return {};
    }

    // ReplaceFileW carries the old file's access rights over; its attributes
    // are set here too, since not every implementation merges them. Best
    // effort: an attribute that does not take is no reason to lose a save.
    std::error_code adopt_permissions(Handle file, const fs::path& model) override {
        const DWORD attributes = GetFileAttributesW(model.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return {};
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((attributes & kKept) == 0) return {};
        FILE_BASIC_INFO info{};  // zero times: left as they are
        info.FileAttributes = attributes & kKept;
        SetFileInformationByHandle(as_handle(file), FileBasicInfo, &info, sizeof info);
        return {};
    }

    std::error_code write(Handle file, std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD wrote = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
            if (!WriteFile(as_handle(file), bytes.data(), chunk, &wrote, nullptr)) return win_error();
            bytes.remove_prefix(wrote);
        }
        return {};
    }

    std::error_code flush(Handle file) override {
        return FlushFileBuffers(as_handle(file)) ? std::error_code{} : win_error();
    }

    std::error_code close(Handle file) override { return CloseHandle(as_handle(file)) ? std::error_code{} : win_error(); }

    std::error_code replace(const fs::path& from, const fs::path& to) override {
        // Some implementations of ReplaceFileW move a directory aside and
        // report success: a directory is never replaced.
        if (is_directory(to)) return std::make_error_code(std::errc::is_a_directory);
        // A virus scanner or an indexer may hold either file open for a moment.
        for (int attempt = 0;; ++attempt) {
            // Unlike a rename, ReplaceFileW keeps the old file's attributes and
            // access rights. It needs an old file.
            if (ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
                return {};
            }
            DWORD code = GetLastError();
            // No old file: the first save, or ReplaceFileW removed it and could
            // not move the new one in. A rename finishes the job.
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
                if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
                code = GetLastError();
            }
            const bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                                   code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
                                   code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_ALREADY_EXISTS;
            if (!transient || attempt == 9) return win_error(code);
            Sleep(static_cast<DWORD>(10 * (attempt + 1)));
        }
    }

    std::error_code rename_new(const fs::path& from, const fs::path& to) override {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? std::error_code{} : win_error();
    }

    std::error_code link_new(const fs::path&, const fs::path&) override {
        return std::make_error_code(std::errc::operation_not_supported);
    }

    std::error_code remove(const fs::path& path) override {
        return DeleteFileW(path.c_str()) ? std::error_code{} : win_error();
    }

    std::error_code sync_directory(const fs::path&) override { return {}; }

    bool is_directory(const fs::path& path) override {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    bool is_read_only(const fs::path& path) override {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
               (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
};

using NativeFileSystem = WindowsFileSystem;

#else

std::error_code posix_error(int code = errno) { return {code, std::generic_category()}; }

int as_fd(FileSystem::Handle file) { return static_cast<int>(file.value); }

class PosixFileSystem final : public NativeBase {
public:
    fs::path final_target(const fs::path& path) override {
        fs::path current = path;
        for (int hops = 0; hops < 40; ++hops) {  // the system's own limit on a chain of links
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(current, error)) || error) return current;
            const fs::path target = fs::read_symlink(current, error);
            if (error) return path;
            current = target.is_absolute() ? target : current.parent_path() / target;
        }
        return path;  // a loop of links
    }

    std::error_code create_new(const fs::path& path, Handle& out) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return posix_error();
        out.value = fd;
        return {};
    }

    std::error_code adopt_permissions(Handle file, const fs::path& model) override {
        struct stat info {};
        if (::stat(model.c_str(), &info) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? std::error_code{} : posix_error();
        }
        return ::fchmod(as_fd(file), info.st_mode & 07777) == 0 ? std::error_code{} : posix_error();
    }

    std::error_code write(Handle file, std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(as_fd(file), bytes.data(), bytes.size());
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return posix_error();
            }
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return {};
    }

    std::error_code flush(Handle file) override { return ::fsync(as_fd(file)) == 0 ? std::error_code{} : posix_error(); }

    std::error_code close(Handle file) override { return ::close(as_fd(file)) == 0 ? std::error_code{} : posix_error(); }

    std::error_code replace(const fs::path& from, const fs::path& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : posix_error();
    }

    std::error_code rename_new(const fs::path& from, const fs::path& to) override {
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        if (errno != EINVAL && errno != ENOSYS) return posix_error();
#endif
        // The file system cannot rename without replacing: a hard link fails
        // on an existing name just the same.
        if (::link(from.c_str(), to.c_str()) != 0) return posix_error();
        if (::unlink(from.c_str()) != 0) return posix_error();
        return {};
    }

    std::error_code link_new(const fs::path& from, const fs::path& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? std::error_code{} : posix_error();
    }

    std::error_code remove(const fs::path& path) override {
        return ::unlink(path.c_str()) == 0 ? std::error_code{} : posix_error();
    }

    std::error_code sync_directory(const fs::path& dir) override {
        const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return posix_error();
        std::error_code error;
        if (::fsync(fd) != 0 && errno != EINVAL) error = posix_error();  // some file systems cannot sync directories
        ::close(fd);
        return error;
    }

    bool is_directory(const fs::path& path) override {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    // By its bits, not by access(): root may write anything, yet a file that
    // nobody may write was made read-only on purpose.
    bool is_read_only(const fs::path& path) override {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
    }
};

using NativeFileSystem = PosixFileSystem;

#endif

}  // namespace

FileSystem& real_file_system() {
    static NativeFileSystem instance;
    return instance;
}

}  // namespace nabri
