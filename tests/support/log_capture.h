#pragma once

#include "../shell/test_folders.h"
#include "host/log.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// The records logged while it lives, read back from a file of its own.
class LogCapture {
public:
    LogCapture()
    {
        host::LogSettings settings;
        settings.to_stdout = false;
        settings.folder = m_folder.path();
        host::start_logging(settings);
    }
    ~LogCapture() { host::stop_logging(); }

    // How many times `text` was logged; stops the capture on its first use.
    size_t count(std::string_view text)
    {
        host::stop_logging();
        return count_so_far(text);
    }

    // The same while the capture goes on: records are written whole.
    size_t count_so_far(std::string_view text) const
    {
        auto log = shell_test::read_file(m_folder.path() / "trovane.log");
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++found;
        return found;
    }

    bool contains(std::string_view text) { return count(text) > 0; }

private:
    shell_test::TempFolder m_folder { "trovane-log-" };
};

} // namespace test_support
