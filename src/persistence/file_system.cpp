#include "persistence/file_system.hpp"

#include <algorithm>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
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
    std::error_code read_file(const fs::path& path, std::string& out) override {
        return platform::read_whole_file(path, out);
    }

    std::error_code create_directories(const fs::path& dir) override {
        std::error_code error;
        fs::create_directories(dir, error);
        return error;
    }
};

#ifdef _WIN32

std::error_code win_error(DWORD code = GetLastError()) { return platform::windows_error(code); }

HANDLE as_handle(FileSystem::Handle file) { return reinterpret_cast<HANDLE>(file.value); }

class WindowsFileSystem final : public NativeBase {
public:
    std::error_code create_new(const fs::path& path, Handle& out) override {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return win_error();
        out.value = reinterpret_cast<std::intptr_t>(file);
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
        // A virus scanner or an indexer may hold the target open for a moment.
        for (int attempt = 0;; ++attempt) {
            if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
            const DWORD code = GetLastError();
            const bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                                   code == ERROR_LOCK_VIOLATION;
            if (!transient || attempt == 9 || is_directory(to)) return win_error(code);
            Sleep(static_cast<DWORD>(10 * (attempt + 1)));
        }
    }

    std::error_code rename_new(const fs::path& from, const fs::path& to) override {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? std::error_code{} : win_error();
    }

    std::error_code remove(const fs::path& path) override {
        return DeleteFileW(path.c_str()) ? std::error_code{} : win_error();
    }

    std::error_code sync_directory(const fs::path&) override { return {}; }

    bool is_directory(const fs::path& path) override {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
};

using NativeFileSystem = WindowsFileSystem;

#else

std::error_code posix_error(int code = errno) { return {code, std::generic_category()}; }

int as_fd(FileSystem::Handle file) { return static_cast<int>(file.value); }

class PosixFileSystem final : public NativeBase {
public:
    std::error_code create_new(const fs::path& path, Handle& out) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return posix_error();
        out.value = fd;
        return {};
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
#ifdef SYNC_FILE_RANGE_WRITE
        // Start writing back what is there while the caller produces the next
        // piece, so the final flush has less left to wait for. Only a hint.
        ::sync_file_range(as_fd(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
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
};

using NativeFileSystem = PosixFileSystem;

#endif

}  // namespace

FileSystem& real_file_system() {
    static NativeFileSystem instance;
    return instance;
}

}  // namespace nabri
