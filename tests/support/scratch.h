// Scratch directories and fixture files for the tests, and where the sources and the build are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vtqtest {

using Bytes = std::vector<uint8_t>;

// "directory/name", with exactly one slash between the two.
std::string Join(const std::string& directory, const std::string& name);

// A private directory under the system's temporary directory, removed with everything in it when
// the object goes, so a failing test leaves nothing behind either.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    // The path of an entry of the directory.
    std::string File(const std::string& name) const { return Join(path_, name); }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    std::string path_;
};

// Writes the whole file, replacing what was there.
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read.
Bytes ReadFile(const std::string& path);
std::string ReadText(const std::string& path);
bool FileExists(const std::string& path);

// The source tree and the build tree the tests were configured with.
const std::string& SourceDir();
const std::string& BinaryDir();
std::string SourcePath(const std::string& relative);
std::string BinaryPath(const std::string& relative);

// A command of that name is on the PATH (reference tools that make or check fixtures).
bool HaveTool(const std::string& name);

}  // namespace vtqtest
