#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tapvane::test {

// A fresh, uniquely named folder under the system temp directory for one test, removed with
// everything in it when the object goes away. Names given to the helpers are relative to the
// folder, UTF-8, and may contain sub-folders ("sub/a.txt"). Helpers throw std::runtime_error
// when the file system refuses, so a broken fixture fails the test instead of passing quietly.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder itself, UTF-8, without a trailing separator.
    const std::string& root() const { return root_; }
    // UTF-8 path of `name` inside the folder; the entry need not exist.
    std::string path(std::string_view name) const;
    // Creates or replaces the file `name` (and any missing parent folders) with exactly `bytes`.
    void write(std::string_view name, std::string_view bytes) const;
    // The whole content of the file `name`.
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // Creates the folder `name` (and parents).
    void makeFolder(std::string_view name) const;
    // Every entry directly in the folder (or in the sub-folder `name`), hidden ones included,
    // sorted by exact name. Useful to see that nothing stray was left behind.
    std::vector<std::string> entries(std::string_view name = {}) const;

  private:
    std::filesystem::path native(std::string_view name) const;

    std::filesystem::path folder_;
    std::string root_;
};

}  // namespace tapvane::test
