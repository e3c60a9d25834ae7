#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/Result.h"

// Writing a whole file so that a failure leaves the old one exactly as it
// was: every write, the flush to the disk, the size written and the close
// are checked here, whatever a library's own buffering would report.

// How WriteFileAtomically failed: at making the new file beside the target (no free
// inode, a folder that cannot be written, a name too long) or later.
enum class TReplaceStage { Create, Write };

// Writes `bytes` into a new file made beside `target` (exclusively: never a
// file or link already there), flushes it to the disk, checks its size, and
// renames it over `target`, then syncs the folder. The rename replaces a
// symbolic link at `target` itself and never follows it. `mode` (POSIX
// permission bits) is the new file's; none keeps the old file's when it is a
// regular file, else the default for a new file. On any failure the new
// file is removed, `target` is left as it was, and the reason is given
// (without the path); `stage`, when given, says where it failed.
TResult<void> WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                  std::optional<unsigned> mode, TReplaceStage* stage = nullptr);

// Writes `bytes` over the regular file `target` in place (made when missing),
// for a folder where no new file can be made. The room for the longer of the
// old and the new content is reserved first, so running out of room fails
// before any old byte changes; then the file is overwritten, flushed and cut
// to the new size. Never leaves the file shorter than both contents.
TResult<void> OverwriteFile(const std::filesystem::path& target, std::string_view bytes);
