#include "platform/read_file.hpp"

#include <algorithm>

#include "platform/windows.hpp"

#ifdef _WIN32
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace nabri::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::error_code windows_error(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
        default: return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return windows_error(GetLastError());
    std::error_code error;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        error = windows_error(GetLastError());
    } else if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        error = std::make_error_code(std::errc::file_too_large);
    } else {
        out.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        while (done < out.size()) {
            DWORD got = 0;
            const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1U << 30));
            if (!ReadFile(file, out.data() + done, want, &got, nullptr)) {
                error = windows_error(GetLastError());
                break;
            }
            if (got == 0) break;  // shrank while being read
            done += got;
        }
        out.resize(done);
    }
    CloseHandle(file);
    return error;
}

#else

std::error_code read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes) {
    const auto posix_error = [] { return std::error_code{errno, std::generic_category()}; };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posix_error();
    const std::error_code too_large = std::make_error_code(std::errc::file_too_large);
    std::error_code error;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = posix_error();
    } else if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        error = too_large;
    } else {
        // Sized from fstat, then read to the real end in case it changed.
        out.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t done = 0;
        for (;;) {
            // A file whose size was not known beforehand (such as one in
            // /proc) grows the buffer, never past the limit.
            if (done == out.size()) {
                if (done > max_bytes) {
                    error = too_large;
                    break;
                }
                out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, max_bytes + 1)));
            }
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0) {
                if (errno == EINTR) continue;
                error = posix_error();
                break;
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        out.resize(done);
    }
    ::close(fd);
    return error;
}

#endif

}  // namespace nabri::platform
