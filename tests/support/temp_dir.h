// Test support: a private temporary folder for one test, removed with everything in it when the
// object goes.
#pragma once

#include <string>

namespace tesk_test {

// Creates a new folder "<stem>-XXXXXX" (mode 0700) under $TMPDIR, or /tmp when that is unset or
// empty; throws std::runtime_error when it cannot. The destructor removes the folder and its
// whole content, also below sub-folders that a test left without write or search permission.
class temp_dir {
public:
    explicit temp_dir(const std::string& stem = "tesk-test");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // The folder's path, without a trailing slash.
    const std::string& path() const { return m_path; }
    // The path of `name` inside the folder (the file is not created).
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace tesk_test
