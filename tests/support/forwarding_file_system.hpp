#pragma once

// A file system that passes every call on to another one (the real one unless
// told otherwise). Test doubles derive from it and override only the steps
// they make go wrong, so a new method on FileSystem needs one line here.

#include "platform/file_system.hpp"

namespace nabri::test {

class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& next = real_file_system()) : next_(next) {}

    std::error_code read_file(const std::filesystem::path& path, std::string& out,
                              std::uint64_t max_bytes) override {
        return next_.read_file(path, out, max_bytes);
    }
    std::filesystem::path final_target(const std::filesystem::path& path) override {
        return next_.final_target(path);
    }
    std::error_code create_directories(const std::filesystem::path& dir) override {
        return next_.create_directories(dir);
    }
    std::error_code create_new(const std::filesystem::path& path, Handle& out) override {
        return next_.create_new(path, out);
    }
    std::error_code adopt_permissions(Handle file, const std::filesystem::path& model) override {
        return next_.adopt_permissions(file, model);
    }
    std::error_code write(Handle file, std::string_view bytes) override { return next_.write(file, bytes); }
    std::error_code flush(Handle file) override { return next_.flush(file); }
    std::error_code close(Handle file) override { return next_.close(file); }
    std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return next_.replace(from, to);
    }
    std::error_code rename_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return next_.rename_new(from, to);
    }
    std::error_code link_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return next_.link_new(from, to);
    }
    std::error_code remove(const std::filesystem::path& path) override { return next_.remove(path); }
    std::error_code sync_directory(const std::filesystem::path& dir) override { return next_.sync_directory(dir); }
    bool is_directory(const std::filesystem::path& path) override { return next_.is_directory(path); }
    std::error_code stamp(const std::filesystem::path& path, FileStamp& out) override {
        return next_.stamp(path, out);
    }
    bool is_read_only(const std::filesystem::path& path) override { return next_.is_read_only(path); }

private:
    FileSystem& next_;
};

}  // namespace nabri::test
