/*
 * Test helpers over the file system: a temporary directory made with mkdtemp that removes itself,
 * whole-file writes and reads, paths joined onto the source and build trees the tests were
 * configured with, and a shell lookup of commands on the PATH. A namespace-scope initialiser
 * exports both tree paths into the environment during static initialisation.
 */
#include "support/scratch.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vtqtest {

namespace {

// Every test program sees the source and build directories in its environment, as the
// end-to-end scripts do, whether it was started by ctest or by hand.
const bool environmentSet = [] {
    // Overwrite flag 0: a value already set in the environment, for example by a script, is kept.
    setenv("VTQ_SOURCE_DIR", VTQ_SOURCE_DIR, 0);
    setenv("VTQ_BINARY_DIR", VTQ_BINARY_DIR, 0);
    return true;
}();

}  // namespace

std::string Join(const std::string& directory, const std::string& name) {
    // Example: Join("", "a") gives "a", Join("/tmp/", "a") gives "/tmp/a", and Join("/tmp", "a")
    // gives "/tmp/a".
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

ScratchDir::ScratchDir() {
    std::string pattern = Join(std::filesystem::temp_directory_path().string(), "vtq-test-XXXXXX");
    // mkdtemp creates the directory and rewrites the trailing XXXXXX of the string's own buffer,
    // so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        // No test can run without its files; stopping here names the cause.
        std::perror(pattern.c_str());
        std::abort();
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives the same empty result as an empty file.
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

const std::string& SourceDir() {
    static const std::string dir = VTQ_SOURCE_DIR;
    return dir;
}

const std::string& BinaryDir() {
    static const std::string dir = VTQ_BINARY_DIR;
    return dir;
}

std::string SourcePath(const std::string& relative) { return Join(SourceDir(), relative); }

std::string BinaryPath(const std::string& relative) { return Join(BinaryDir(), relative); }

bool HaveTool(const std::string& name) {
    // command -v exits with 0 only when the name resolves; all output is discarded.
    const std::string command = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace vtqtest
