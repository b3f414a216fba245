// Store files on disk: reading one, resolving a store's path, and the writer that writes one atomically, now or soon.
#include "base/json_text.h"
#include "base/try.h"
#include "host/store.h"
#include "host/store_internal.h"
#include "platform/files.h"

#include <algorithm>
#include <fmt/format.h>
#include <iterator>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace store_detail {

StoreFileRead read_store_file(const fs::path& path)
{
    auto text = platform::read_regular_file(path, MAX_STORE_FILE_BYTES);
    if (!text) {
        const auto& failure = text.error();
        switch (failure.refusal) {
        case platform::FileRefusal::Absent:
            return {};
        case platform::FileRefusal::NotRegular:
            return { FileState::Unparsable, Json::object(), fmt::format("{} is {}, not a store file", path.string(), failure.text) };
        case platform::FileRefusal::TooLarge:
            return { FileState::Unparsable, Json::object(), fmt::format("{} is too large for a store ({})", path.string(), failure.text) };
        case platform::FileRefusal::Unreadable:
            break;
        }
        return { FileState::Unparsable, Json::object(), fmt::format("cannot read {}: {}", path.string(), failure.text) };
    }
    // Too deep for the recursive writers: as good as not parsing.
    auto parsed = base::read_json(*text);
    if (!parsed)
        return { FileState::Unparsable, Json::object(), fmt::format("{} does not parse as JSON", path.string()) };
    if (!parsed->is_object())
        return { FileState::Parsed, Json::object(), {} };
    return { FileState::Parsed, std::move(*parsed), {} };
}

tl::expected<void, std::string> check_writable(bool& unparsable_on_disk, const fs::path& file)
{
    if (!unparsable_on_disk)
        return {};
    if (read_store_file(file).state == FileState::Unparsable)
        return error(fmt::format("{} exists but does not parse; not writing over it", file.string()));
    unparsable_on_disk = false;
    return {};
}

} // namespace store_detail

using namespace store_detail;

tl::expected<fs::path, std::string> resolve_store_path(const fs::path& app_dir, std::string_view path)
{
    auto refuse = [&](std::string_view why) { return error(fmt::format("invalid store path `{}`: {}", path, why)); };
    if (path.empty())
        return refuse("empty");
    if (path.front() == '/')
        return refuse("must be relative to the application folder");
    fs::path resolved = app_dir;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (component.empty())
            return refuse("empty component");
        if (component == "." || component == "..")
            return refuse("\".\" and \"..\" are not allowed");
        if (component.find('\\') != std::string_view::npos || component.find('\0') != std::string_view::npos)
            return refuse("not a plain name");
        // No file of a longer name can be opened: refused here, it is not
        // mistaken later for a file that exists but does not parse.
        size_t longest = end == path.size() ? MAX_STORE_FILE_NAME_BYTES : MAX_NAME_BYTES;
        if (component.size() > longest)
            return refuse(fmt::format("a name of {} bytes, longer than {}", component.size(), longest));
        resolved /= std::string(component);
        start = end + 1;
    }
    fs::path relative = fs::path(path);
    auto first = relative.begin();
    size_t depth = static_cast<size_t>(std::distance(relative.begin(), relative.end()));
    bool own_folder = std::find(APP_FOLDER_NAMES.begin(), APP_FOLDER_NAMES.end(), first->string()) != APP_FOLDER_NAMES.end();
    if (own_folder && (depth == 1 || (depth == 2 && *first != "config")))
        return refuse("names a folder of the application");
    return resolved.lexically_normal();
}

namespace {

// A link below the application folder could lead the write anywhere; the
// temporary sibling is opened without following one.
tl::expected<void, std::string> refuse_links(const fs::path& file, std::string_view relative)
{
    fs::path step = file;
    for (size_t below = static_cast<size_t>(std::count(relative.begin(), relative.end(), '/')) + 1; below > 0; --below) {
        std::error_code failure;
        if (fs::is_symlink(fs::symlink_status(step, failure)))
            return error(fmt::format("{} is a symbolic link; not writing through it", step.string()));
        step = step.parent_path();
    }
    return {};
}
} // namespace

StoreFileWriter::StoreFileWriter(fs::path file, std::string relative, Snapshot snapshot,
    const std::function<void(const fs::path&)>& on_write, const WriteFile& write_file)
    : m_file(std::move(file))
    , m_relative(std::move(relative))
    , m_snapshot(std::move(snapshot))
    , m_on_write(on_write)
    , m_write_file(write_file)
{
}

StoreFileWriter::~StoreFileWriter()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

tl::expected<void, std::string> StoreFileWriter::write_now()
{
    std::lock_guard writing(m_write_lock);
    auto text = TRY(m_snapshot());
    TRY(refuse_links(m_file, m_relative));
    if (m_on_write)
        m_on_write(m_file);
    // The folder is made once per open store; should it go meanwhile, it
    // is made again.
    if (!m_folder_ready)
        TRY(make_folder());
    auto write = [&] { return m_write_file ? m_write_file(m_file, text) : platform::write_file_atomic(m_file, text); };
    auto written = write();
    if (!written && !fs::is_directory(m_file.parent_path())) {
        TRY(make_folder());
        written = write();
    }
    return written;
}

tl::expected<fs::path, std::string> StoreFileWriter::stage()
{
    std::lock_guard writing(m_write_lock);
    auto text = TRY(m_snapshot());
    TRY(refuse_links(m_file, m_relative));
    if (!m_folder_ready || !fs::is_directory(m_file.parent_path()))
        TRY(make_folder());
    fs::path staged = m_file;
    staged += STAGED_STORE_SUFFIX;
    // Whatever is at the name (a link, a leftover) goes first.
    std::error_code ignored;
    fs::remove(staged, ignored);
    if (auto written = platform::write_file_flushed(staged, text); !written)
        return error(fmt::format("{}: {}", m_relative, written.error()));
    return staged;
}

tl::expected<void, std::string> StoreFileWriter::commit(const fs::path& staged)
{
    std::lock_guard writing(m_write_lock);
    if (auto renamed = platform::rename_flushed(staged, m_file); !renamed)
        return error(fmt::format("{}: {}", m_relative, renamed.error()));
    return {};
}

void StoreFileWriter::write_soon(Done done)
{
    {
        std::lock_guard lock(m_lock);
        m_waiting.push_back(std::move(done));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    // Woken after the lock is let go, the writer does not wake only to
    // wait for it.
    m_wake.notify_one();
}

tl::expected<void, std::string> StoreFileWriter::make_folder()
{
    if (auto failure = platform::create_private_folders(m_file.parent_path()))
        return error(fmt::format("cannot create {}: {}", m_file.parent_path().string(), failure.message()));
    m_folder_ready = true;
    return {};
}

void StoreFileWriter::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_waiting.empty() || m_stopping; });
        // A stop still lets what is waiting be written.
        if (m_waiting.empty())
            return;
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        lock.unlock();
        auto written = write_now();
        for (auto& done : waiting)
            done(written);
        lock.lock();
    }
}

} // namespace host
