#include "programs/quillant-admin/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "programs/quillant-admin/admin_file.h"
#include "platform/platform.h"

namespace {

constexpr unsigned PARTIAL_TRIES = 100;

// Flushed through a handle of its own: the C library has no call for it.
[[nodiscard]] bool flush_to_disk(const std::string& path) {
  const SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
  FileHandle handle = NO_FILE;
  if (platform->open_existing(path.c_str(), OpenMode::RECORDS, &attributes, &handle) != FILE_OK) {
    return false;
  }
  // The result is held back so that the handle is closed even when the flush failed.
  const bool flushed = platform->flush_file(handle) == FILE_OK;
  return platform->close_file(handle) == FILE_OK && flushed;
}

}  // namespace

bool open_output_file(const std::string& path, bool force, OutputFile* out) {
  *out = {path, "", "", nullptr, false};
  if (path.empty()) {
    out->stream = stdout;
    return true;
  }
  errno = 0;
  if (!force) {
    out->stream = std::fopen(path.c_str(), "wbx");
    if (out->stream != nullptr) return true;
    if (errno != EEXIST) {
      report_failure(path, std::strerror(errno));
      return false;
    }
  }
  FileKind kind = FileKind::NONE;
  errno = 0;
  if (platform->open_in_place(path.c_str(), &out->stream, &kind) == FILE_OK) {
    out->in_place = true;
    return true;
  }
  if (kind == FileKind::DIRECTORY || kind == FileKind::LOCAL_SOCKET) {
    report_failure(path, kind == FileKind::DIRECTORY ? "is a directory" : "is a socket");
    return false;
  }
  // NONE: nothing is there (any more), or a link to nothing.
  if (kind != FileKind::REGULAR && kind != FileKind::NONE) {
    report_failure(path, system_reason(errno));
    return false;
  }
  // The rename replaces the file a link names, never the link: /dev/stdout sent to a
  // file stays a link, and as root nothing in /dev becomes a regular file.
  std::error_code link_error, follow_error;
  out->replaced = path;
  if (std::filesystem::is_symlink(path, link_error)) {
    out->replaced = std::filesystem::canonical(path, follow_error).string();
    if (follow_error) {
      report_failure(path, "is a link to nothing");
      return false;
    }
  }
  if (!force) {
    report_failure(path, "already exists; give --force to replace it");
    return false;
  }
  // A name no one else writes: a stale one of a run that was killed is left alone.
  const unsigned start = static_cast<unsigned>(platform->monotonic_ms());
  for (unsigned i = 0; i < PARTIAL_TRIES && out->stream == nullptr; ++i) {
    out->partial = out->replaced + ".partial-" + std::to_string((start + i) % 100000);
    errno = 0;
    out->stream = std::fopen(out->partial.c_str(), "wbx");
    if (out->stream == nullptr && errno != EEXIST) break;
  }
  if (out->stream == nullptr) {
    report_failure(out->partial, std::string("cannot be created beside the output: ") +
                                     std::strerror(errno));
  }
  return out->stream != nullptr;
}

bool finish_output_file(OutputFile* out) {
  if (out->path.empty()) return std::fflush(stdout) == 0;
  const bool flushed = std::fflush(out->stream) == 0;
  const bool closed = std::fclose(out->stream) == 0;
  out->stream = nullptr;
  // A new file, or a device or pipe written in place: there is nothing to rename.
  if (out->partial.empty()) return flushed && closed;
  if (!flushed || !closed || !flush_to_disk(out->partial) ||
      std::rename(out->partial.c_str(), out->replaced.c_str()) != 0) {
    std::remove(out->partial.c_str());
    return false;
  }
  return true;
}

void abandon_output_file(OutputFile* out) {
  if (out->path.empty()) return;
  if (out->stream != nullptr) std::fclose(out->stream);
  out->stream = nullptr;
  if (out->in_place) return;  // what a device or pipe took cannot be taken back
  std::remove((out->partial.empty() ? out->path : out->partial).c_str());
}
