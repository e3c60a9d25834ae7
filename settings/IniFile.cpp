#include "settings/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/Cp932Bytes.h"
#include "common/FileReplace.h"
#include "common/IntFromText.h"
#include "common/Utf8Path.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Blanks and control characters; bytes from 0x80 up belong to code page 932
// characters and are never stripped.
[[nodiscard]] bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

[[nodiscard]] std::string_view Strip(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

[[nodiscard]] unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Compares names ignoring ASCII letter case. The second byte of a double-byte
// character may fall in the letter range ("ア" is 83 41, "ヂ" is 83 61), so it
// is compared as it stands.
[[nodiscard]] bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (FoldAscii(ca) != FoldAscii(cb)) return false;
    if (IsCp932LeadByte(ca) && i + 1 < a.size()) {
      ++i;
      if (a[i] != b[i]) return false;
    }
  }
  return true;
}

// The key of an entry line, or nothing for a line without "=".
[[nodiscard]] std::optional<std::string_view> KeyOf(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return line.substr(0, eq);
}

// A line break inside a section name, key or value would split its line in
// the file and could even open a section of its own; it is dropped.
[[nodiscard]] std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

[[nodiscard]] std::string ErrorText(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::generic_category().message(err);
}

}  // namespace

void TIniFile::Parse(std::string_view bytes) {
  sections_.clear();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto end = bytes.find_first_of("\r\n", pos);
    std::string_view raw = bytes.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (end == std::string_view::npos) {
      pos = bytes.size();
    } else {
      pos =
          end + ((bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1);
    }

    const std::string_view line = Strip(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections_.push_back(Section{std::string(Strip(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    if (sections_.empty()) continue;  // nothing belongs outside a section
    auto& lines = sections_.back().lines;
    if (const auto eq = line.find('='); eq != std::string_view::npos) {
      std::string entry(Strip(line.substr(0, eq)));
      entry += '=';
      entry += Strip(line.substr(eq + 1));
      lines.push_back(std::move(entry));
    } else {
      lines.emplace_back(line);
    }
  }
}

std::string TIniFile::Serialize() const {
  std::string out;
  for (const auto& section : sections_) {
    out += '[';
    out += section.name;
    out += "]\r\n";
    for (const auto& line : section.lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

TIniFile::Section* TIniFile::FindSection(std::string_view section) {
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    if (SameName(it->name, section)) return &*it;
  }
  return nullptr;
}

const TIniFile::Section* TIniFile::FindSection(std::string_view section) const {
  return const_cast<TIniFile*>(this)->FindSection(section);
}

std::string* TIniFile::LastEntry(Section& section, std::string_view key) {
  for (auto it = section.lines.rbegin(); it != section.lines.rend(); ++it) {
    const auto k = KeyOf(*it);
    if (k && SameName(*k, key)) return &*it;
  }
  return nullptr;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  Section* s = const_cast<TIniFile*>(this)->FindSection(section);
  if (s == nullptr) return std::nullopt;
  const std::string* entry = LastEntry(*s, key);
  if (entry == nullptr) return std::nullopt;
  return entry->substr(entry->find('=') + 1);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  auto value = Find(section, key);
  return value ? std::move(*value) : std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const auto value = Find(section, key);
  return value ? IntFromText(*value, def) : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const auto value = Find(section, key);
  if (!value) return def;
  // IntFromText has no error signal: text that is no integer is the only one
  // that gives back two different fallbacks.
  const int32_t a = IntFromText(*value, 0);
  const int32_t b = IntFromText(*value, 1);
  if (a != b) return def;
  return a != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string name = WithoutLineBreaks(section);
  Section* s = FindSection(name);
  if (s == nullptr) {
    sections_.push_back(Section{name, {}});
    s = &sections_.back();
  }
  std::string entry = WithoutLineBreaks(key);
  const std::size_t keyLength = entry.size();
  entry += '=';
  entry += WithoutLineBreaks(value);
  // The last occurrence is the one lookup finds, so that is the one replaced.
  if (std::string* line = LastEntry(*s, std::string_view(entry).substr(0, keyLength))) {
    *line = std::move(entry);
  } else {
    s->lines.push_back(std::move(entry));
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  // Every occurrence goes; removing only the last would bring an earlier one back.
  std::erase_if(s->lines, [key](const std::string& line) {
    const auto k = KeyOf(line);
    return k && SameName(*k, key);
  });
}

namespace {

constexpr const char* kCannotRead = "Cannot read settings file";
constexpr const char* kCannotWrite = "Cannot write settings file";

[[nodiscard]] int LastError() {
  return errno != 0 ? errno : EIO;
}

// fopen for a path object: the wide call on Windows.
[[nodiscard]] std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// A file its user made read-only is kept as it is. Renaming a new file over
// it would succeed whenever the folder may be written, and the superuser may
// open any file for writing; so besides asking the system, a file that grants
// writing to nobody counts as read-only for everyone.
[[nodiscard]] bool ReadOnlyFile(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) return false;  // a missing file is made anew
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kAnyWrite) == fs::perms::none) return true;
#ifdef _WIN32
  return _waccess(file.c_str(), 2) != 0 && errno == EACCES;
#else
  return access(file.c_str(), W_OK) != 0 && errno == EACCES;
#endif
}

}  // namespace

TResult<void> LoadIniFile(const std::string& path, TIniFile& ini) {
  // Whatever happens, the model holds no stale entries afterwards.
  ini.Parse({});
  errno = 0;
  std::FILE* f = OpenFile(PathFromUtf8(path), "rb");
  if (f == nullptr) {
    const int err = LastError();
    if (err == ENOENT) return {};
    return Fail(ErrorText(kCannotRead, path, err));
  }
  std::string bytes;
  char buffer[65536];
  std::size_t n = 0;
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  // A directory opens on POSIX systems and fails only when read.
  const bool failed = std::ferror(f) != 0;
  const int err = LastError();
  std::fclose(f);
  if (failed) return Fail(ErrorText(kCannotRead, path, err));
  ini.Parse(bytes);
  return {};
}

TResult<void> SaveIniFile(const std::string& path, const TIniFile& ini) {
  namespace fs = std::filesystem;
  const std::string bytes = ini.Serialize();

  fs::path target = PathFromUtf8(path);
  std::error_code ec;
  // Replace the file a symbolic link names, not the link.
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = std::move(resolved);
  }
  if (ReadOnlyFile(target)) {
    return Fail(std::string(kCannotWrite) + " " + path + ": the file is read-only");
  }

  TReplaceStage stage = TReplaceStage::Create;
  const TResult<void> replaced = WriteFileAtomically(target, bytes, std::nullopt, &stage);
  if (replaced) return {};
  if (stage != TReplaceStage::Create) {
    return Fail(std::string(kCannotWrite) + " " + path + ": " + replaced.Error());
  }
  // No new file can be made in that folder (no free inode, a folder that
  // cannot be written, no room for the longer name): the file is written in
  // place, its room reserved first so that it is never left cut short.
  if (const TResult<void> written = OverwriteFile(target, bytes); !written) {
    return Fail(std::string(kCannotWrite) + " " + path + ": " + written.Error());
  }
  return {};
}
