// A private temporary folder for one test, removed recursively on destruction.
#include "temp_dir.h"

#include <stdlib.h> // mkdtemp

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tesk_test {

namespace fs = std::filesystem;

temp_dir::temp_dir(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot create a temporary folder " + templ + ": " +
                                 std::strerror(errno));
    m_path = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // A test may have taken the write or search permission off a folder inside: give every
    // folder (not what a symbolic link points at) back to its owner first, so that nothing
    // stays behind.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(m_path, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
        if (it->symlink_status(ignored).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(m_path, ignored);
}

} // namespace tesk_test
