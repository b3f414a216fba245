// One file: opening, reading, writing and watching a store share its file
// rules and its per-store lock.

#include "host/store.h"

#include "base/json_text.h"
#include "base/json_writer.h"
#include "base/try.h"
#include "host/log.h"
#include "platform/files.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STORE_TARGET = "desktop_lib::store";

} // namespace

enum class FileState { Absent, Parsed, Unparsable };

struct StoreFileRead {
    FileState state = FileState::Absent;
    Json contents = Json::object();
    std::string error;
};

namespace {

// A file that parses to something other than an object is no store of ours
// either; it reads as empty but may be written over. What is not a regular
// file (a FIFO, a device, a folder, a link) is never read and, like a file
// too large to be a store, counts as one that does not parse: never written
// over, and a file too large is set aside like one.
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

std::string too_deep(std::string_view what)
{
    return fmt::format("{} nests deeper than {} levels", what, base::MAX_JSON_DEPTH);
}

std::string invalid_rid(uint64_t rid)
{
    return fmt::format("store resource {} is not open in this window", rid);
}

// A store path joined onto the application folder of `dependencies`.
tl::expected<fs::path, std::string> store_file(const StoreService::Dependencies& dependencies, std::string_view path)
{
    auto app_dir = dependencies.app_dir ? dependencies.app_dir() : std::nullopt;
    if (!app_dir || app_dir->empty())
        return error("the application folder could not be resolved");
    return resolve_store_path(*app_dir, path);
}

} // namespace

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

// A file found unparsable may be written once it is gone or was mended.
tl::expected<void, std::string> check_writable(bool& unparsable_on_disk, const fs::path& file)
{
    if (!unparsable_on_disk)
        return {};
    if (read_store_file(file).state == FileState::Unparsable)
        return error(fmt::format("{} exists but does not parse; not writing over it", file.string()));
    unparsable_on_disk = false;
    return {};
}

} // namespace

// Writes one store file, atomically: now on the caller's thread, or soon on
// a thread of its own (started by the first such request). Requests that
// arrive while a write runs fold into one next write of the latest contents.
class StoreFileWriter {
public:
    using Snapshot = std::function<tl::expected<std::string, std::string>()>;
    using Done = std::function<void(const tl::expected<void, std::string>&)>;

    using WriteFile = std::function<tl::expected<void, std::string>(const fs::path&, std::string_view)>;

    StoreFileWriter(fs::path file, std::string relative, Snapshot snapshot, const std::function<void(const fs::path&)>& on_write,
        const WriteFile& write_file)
        : m_file(std::move(file))
        , m_relative(std::move(relative))
        , m_snapshot(std::move(snapshot))
        , m_on_write(on_write)
        , m_write_file(write_file)
    {
    }

    // What was asked for is written before the thread stops.
    ~StoreFileWriter()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    tl::expected<void, std::string> write_now()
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

    // The first half of a write of several stores together: the contents go
    // to the sibling "<file>.all.tmp", flushed, and the file stays as it was.
    tl::expected<fs::path, std::string> stage()
    {
        std::lock_guard writing(m_write_lock);
        auto text = TRY(m_snapshot());
        TRY(refuse_links(m_file, m_relative));
        if (!m_folder_ready || !fs::is_directory(m_file.parent_path()))
            TRY(make_folder());
        fs::path staged = m_file;
        staged += ".all.tmp";
        std::error_code ignored;
        fs::remove(staged, ignored);
        auto created = platform::create_file_exclusive(staged, text);
        if (!created)
            return error(fmt::format("{}: {}", m_relative, created.error()));
        if (!*created)
            return error(fmt::format("{}: cannot stage the write", m_relative));
        return staged;
    }

    tl::expected<void, std::string> commit(const fs::path& staged)
    {
        std::lock_guard writing(m_write_lock);
        std::error_code failure;
        fs::rename(staged, m_file, failure);
        if (failure)
            return error(fmt::format("{}: {}", m_relative, failure.message()));
        return {};
    }

    // `done` hears the outcome of a write that began after this call, on the
    // writer's thread.
    void write_soon(Done done)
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

private:
    tl::expected<void, std::string> make_folder()
    {
        if (auto failure = platform::create_private_folders(m_file.parent_path()))
            return error(fmt::format("cannot create {}: {}", m_file.parent_path().string(), failure.message()));
        m_folder_ready = true;
        return {};
    }

    void run()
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

    const fs::path m_file;
    const std::string m_relative;
    const Snapshot m_snapshot;
    // The service's, which outlives its stores.
    const std::function<void(const fs::path&)>& m_on_write;
    const WriteFile& m_write_file;
    std::mutex m_write_lock;
    bool m_folder_ready = false;
    std::mutex m_lock;
    // A plain condition variable: the one that takes a stop token locks a
    // mutex of its own on both sides, and a woken writer waited for it.
    std::condition_variable m_wake;
    std::vector<Done> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};

struct StoreService::OpenStore {
    std::string relative;
    fs::path file;
    Json defaults;
    bool auto_save = false;
    // Changed under the service's lock and this one; the writer reads the
    // contents under this one alone.
    std::mutex data_lock;
    Json data = Json::object();
    // The file held text that did not parse when it was read: never written over.
    bool unparsable_on_disk = false;
    // Last, so that it finishes its writes while the contents are still there.
    std::unique_ptr<StoreFileWriter> writer;

    ~OpenStore() { writer.reset(); }
};

// Reads store files for the loads and reloads that answer later, one after
// another on a thread of its own (started by the first), so the threads
// that take calls never wait for a disk.
class StoreService::Reader {
public:
    using Job = std::function<void(bool run)>;

    // Jobs still queued hear that they will not run.
    ~Reader()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        for (auto& job : m_jobs)
            job(false);
    }

    void add(Job job)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return job(false);
            m_jobs.push_back(std::move(job));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            if (m_stopping)
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job(true);
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

StoreService::StoreService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_reader(std::make_unique<Reader>())
{
}

StoreService::~StoreService()
{
    m_reader.reset();
}

namespace {

constexpr const char* SERVICE_CLOSING = "the store service is closing";

} // namespace

tl::expected<StoreService::LoadRequest, std::string> StoreService::prepare_load(
    const std::string& label, const std::string& path, StoreLoadOptions options)
{
    if (!options.defaults.is_object())
        return error("store defaults must be an object");
    if (base::json_value_nesting_exceeds(options.defaults))
        return error(too_deep("the store defaults"));
    auto file = TRY(store_file(m_dependencies, path));
    std::lock_guard lock(m_lock);
    auto serial = m_page_serial.find(label);
    return LoadRequest { label, path, std::move(file), std::move(options), serial == m_page_serial.end() ? 0 : serial->second };
}

std::optional<uint64_t> StoreService::load_open(const LoadRequest& request)
{
    std::lock_guard lock(m_lock);
    auto store = m_stores.find(request.file.string());
    if (store == m_stores.end())
        return std::nullopt;
    uint64_t rid = m_next_rid++;
    m_resources[request.label][rid] = store->second;
    return rid;
}

tl::expected<uint64_t, std::string> StoreService::finish_load(LoadRequest& request, StoreFileRead read)
{
    std::lock_guard lock(m_lock);
    auto serial = m_page_serial.find(request.label);
    if ((serial == m_page_serial.end() ? 0 : serial->second) != request.page_serial)
        return error("the page that asked for the store is gone");
    auto& store = m_stores[request.file.string()];
    // Another load of the same file may have opened it meanwhile: its
    // contents stand, this read is dropped.
    if (!store) {
        store = std::make_shared<OpenStore>();
        store->relative = request.path;
        store->file = request.file;
        store->defaults = std::move(request.options.defaults);
        store->auto_save = request.options.auto_save;
        store->writer = std::make_unique<StoreFileWriter>(
            request.file, request.path,
            [open = store.get()]() -> tl::expected<std::string, std::string> {
                std::lock_guard contents(open->data_lock);
                TRY(check_writable(open->unparsable_on_disk, open->file));
                std::string text = base::write_json(open->data, 2);
                text += '\n';
                if (text.size() > MAX_STORE_FILE_BYTES)
                    return error(fmt::format("{} would take {} bytes, more than a store may ({}); not saving it", open->relative,
                        text.size(), MAX_STORE_FILE_BYTES));
                return text;
            },
            m_dependencies.on_write, m_dependencies.write_file);
        if (read.state == FileState::Absent) {
            store->data = store->defaults;
        } else {
            store->data = std::move(read.contents);
            // Whoever sets the file aside logs it; until then saving is refused.
            store->unparsable_on_disk = read.state == FileState::Unparsable;
        }
    }
    uint64_t rid = m_next_rid++;
    m_resources[request.label][rid] = store;
    return rid;
}

tl::expected<uint64_t, std::string> StoreService::load(const std::string& label, const std::string& path, StoreLoadOptions options)
{
    auto request = TRY(prepare_load(label, path, std::move(options)));
    if (auto rid = load_open(request))
        return *rid;
    return finish_load(request, read_store_file(request.file));
}

void StoreService::load_later(const std::string& label, const std::string& path, StoreLoadOptions options, LoadDone done)
{
    auto request = prepare_load(label, path, std::move(options));
    if (!request)
        return done(tl::unexpected(request.error()));
    if (auto rid = load_open(*request))
        return done(*rid);
    m_reader->add([this, request = std::move(*request), done = std::move(done)](bool run) mutable {
        if (!run)
            return done(error(std::string(SERVICE_CLOSING)));
        done(finish_load(request, read_store_file(request.file)));
    });
}

tl::expected<std::shared_ptr<StoreService::OpenStore>, std::string> StoreService::find(const std::string& label, uint64_t rid) const
{
    auto window = m_resources.find(label);
    if (window == m_resources.end())
        return error(invalid_rid(rid));
    auto found = window->second.find(rid);
    if (found == window->second.end())
        return error(invalid_rid(rid));
    return found->second;
}

void StoreService::collect_changes(const OpenStore& store, const std::vector<std::string>& keys, std::vector<Emission>& out) const
{
    for (const auto& [label, resources] : m_resources) {
        for (const auto& [rid, open] : resources) {
            if (open.get() != &store)
                continue;
            for (const std::string& key : keys) {
                auto value = store.data.find(key);
                bool exists = value != store.data.end();
                out.push_back({ label,
                    Json { { "path", store.relative }, { "resourceId", rid }, { "key", key }, { "exists", exists },
                        { "value", exists ? *value : Json(nullptr) } } });
            }
        }
    }
}

void StoreService::deliver(std::vector<Emission> emissions)
{
    if (!m_dependencies.emit_to)
        return;
    for (auto& emission : emissions)
        m_dependencies.emit_to(emission.label, STORE_CHANGE_EVENT, emission.payload);
}

void StoreService::after_change(OpenStore& store)
{
    if (!store.auto_save)
        return;
    store.writer->write_soon([relative = store.relative](const tl::expected<void, std::string>& written) {
        if (!written)
            log_warn(STORE_TARGET, fmt::format("automatic save of {} failed: {}", relative, written.error()));
    });
}

tl::expected<std::pair<Json, bool>, std::string> StoreService::get(const std::string& label, uint64_t rid, const std::string& key)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    auto value = store->data.find(key);
    if (value == store->data.end())
        return std::pair { Json(nullptr), false };
    return std::pair { *value, true };
}

tl::expected<void, std::string> StoreService::set(const std::string& label, uint64_t rid, const std::string& key, const Json& value)
{
    if (base::json_value_nesting_exceeds(value))
        return error(too_deep(fmt::format("the value of `{}`", key)));
    return keep(label, rid, key, Json(value));
}

tl::expected<void, std::string> StoreService::set(const std::string& label, uint64_t rid, const std::string& key, Json&& value)
{
    if (base::json_value_nesting_exceeds(value))
        return error(too_deep(fmt::format("the value of `{}`", key)));
    return keep(label, rid, key, std::move(value));
}

tl::expected<void, std::string> StoreService::keep(const std::string& label, uint64_t rid, const std::string& key, Json&& value)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        {
            std::lock_guard contents(store->data_lock);
            store->data[key] = std::move(value);
        }
        after_change(*store);
        collect_changes(*store, { key }, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<bool, std::string> StoreService::remove(const std::string& label, uint64_t rid, const std::string& key)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        {
            std::lock_guard contents(store->data_lock);
            if (store->data.erase(key) == 0)
                return false;
        }
        after_change(*store);
        collect_changes(*store, { key }, emissions);
    }
    deliver(std::move(emissions));
    return true;
}

tl::expected<bool, std::string> StoreService::has(const std::string& label, uint64_t rid, const std::string& key)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    return store->data.contains(key);
}

tl::expected<std::vector<std::string>, std::string> StoreService::keys(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    std::vector<std::string> names;
    for (const auto& [key, value] : store->data.items())
        names.push_back(key);
    return names;
}

tl::expected<std::vector<Json>, std::string> StoreService::values(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    std::vector<Json> all;
    for (const auto& [key, value] : store->data.items())
        all.push_back(value);
    return all;
}

tl::expected<std::vector<std::pair<std::string, Json>>, std::string> StoreService::entries(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    std::vector<std::pair<std::string, Json>> all;
    for (const auto& [key, value] : store->data.items())
        all.emplace_back(key, value);
    return all;
}

tl::expected<size_t, std::string> StoreService::length(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    auto store = TRY(find(label, rid));
    return store->data.size();
}

namespace {

// The keys whose value differs between two objects, in the order they appear.
std::vector<std::string> changed_keys(const Json& before, const Json& after)
{
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const Json* side : { &before, &after }) {
        for (const auto& [key, value] : side->items()) {
            if (!seen.insert(key).second)
                continue;
            auto old_value = before.find(key);
            auto new_value = after.find(key);
            bool in_before = old_value != before.end();
            bool in_after = new_value != after.end();
            if (in_before != in_after || (in_before && *old_value != *new_value))
                keys.push_back(key);
        }
    }
    return keys;
}

} // namespace

tl::expected<void, std::string> StoreService::clear(const std::string& label, uint64_t rid)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        std::vector<std::string> keys = changed_keys(store->data, Json::object());
        {
            std::lock_guard contents(store->data_lock);
            store->data = Json::object();
        }
        after_change(*store);
        collect_changes(*store, keys, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<void, std::string> StoreService::reset(const std::string& label, uint64_t rid)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        auto store = TRY(find(label, rid));
        std::vector<std::string> keys = changed_keys(store->data, store->defaults);
        {
            std::lock_guard contents(store->data_lock);
            store->data = store->defaults;
        }
        after_change(*store);
        collect_changes(*store, keys, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<void, std::string> StoreService::save(const std::string& label, uint64_t rid)
{
    std::shared_ptr<OpenStore> store;
    {
        std::lock_guard lock(m_lock);
        store = TRY(find(label, rid));
    }
    return store->writer->write_now();
}

tl::expected<void, std::string> StoreService::save_all(const std::string& label, const std::vector<uint64_t>& rids)
{
    std::vector<std::shared_ptr<OpenStore>> stores;
    {
        std::lock_guard lock(m_lock);
        for (auto rid : rids)
            stores.push_back(TRY(find(label, rid)));
    }
    std::vector<fs::path> staged;
    auto discard = [&staged] {
        std::error_code ignored;
        for (const auto& file : staged)
            fs::remove(file, ignored);
    };
    for (const auto& store : stores) {
        auto file = store->writer->stage();
        if (!file) {
            discard();
            return error(file.error());
        }
        staged.push_back(std::move(*file));
    }
    // Every store is on the disk beside its file: now each takes its place.
    for (size_t index = 0; index < stores.size(); ++index) {
        if (auto done = stores[index]->writer->commit(staged[index]); !done) {
            staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(index));
            discard();
            return done;
        }
    }
    return {};
}

void StoreService::save_later(const std::string& label, uint64_t rid, SaveDone done)
{
    std::shared_ptr<OpenStore> store;
    {
        std::lock_guard lock(m_lock);
        auto found = find(label, rid);
        if (!found)
            return done(tl::unexpected(found.error()));
        store = std::move(*found);
    }
    store->writer->write_soon(std::move(done));
}

tl::expected<void, std::string> StoreService::apply_reload(const std::shared_ptr<OpenStore>& store, StoreFileRead read)
{
    std::vector<Emission> emissions;
    {
        std::lock_guard lock(m_lock);
        if (read.state == FileState::Unparsable) {
            std::lock_guard contents(store->data_lock);
            store->unparsable_on_disk = true;
            return error(read.error);
        }
        Json data = read.state == FileState::Absent ? store->defaults : std::move(read.contents);
        std::vector<std::string> keys = changed_keys(store->data, data);
        std::lock_guard contents(store->data_lock);
        store->unparsable_on_disk = false;
        store->data = std::move(data);
        collect_changes(*store, keys, emissions);
    }
    deliver(std::move(emissions));
    return {};
}

tl::expected<void, std::string> StoreService::reload(const std::string& label, uint64_t rid)
{
    std::shared_ptr<OpenStore> store;
    {
        std::lock_guard lock(m_lock);
        store = TRY(find(label, rid));
    }
    return apply_reload(store, read_store_file(store->file));
}

void StoreService::reload_later(const std::string& label, uint64_t rid, SaveDone done)
{
    std::shared_ptr<OpenStore> store;
    {
        std::lock_guard lock(m_lock);
        auto found = find(label, rid);
        if (!found)
            return done(tl::unexpected(found.error()));
        store = std::move(*found);
    }
    m_reader->add([this, store = std::move(store), done = std::move(done)](bool run) mutable {
        if (!run)
            return done(error(std::string(SERVICE_CLOSING)));
        done(apply_reload(store, read_store_file(store->file)));
    });
}

void StoreService::drop_store_if_unused(const std::shared_ptr<OpenStore>& store)
{
    for (const auto& [label, resources] : m_resources) {
        for (const auto& [rid, open] : resources) {
            if (open == store)
                return;
        }
    }
    auto registered = m_stores.find(store->file.string());
    if (registered != m_stores.end() && registered->second == store)
        m_stores.erase(registered);
}

tl::expected<void, std::string> StoreService::close(const std::string& label, uint64_t rid)
{
    // Declared before the lock: the last reference's flush waits outside it.
    std::shared_ptr<OpenStore> store;
    std::lock_guard lock(m_lock);
    store = TRY(find(label, rid));
    auto window = m_resources.find(label);
    window->second.erase(rid);
    if (window->second.empty())
        m_resources.erase(window);
    drop_store_if_unused(store);
    return {};
}

void StoreService::forget_window(const std::string& label)
{
    std::lock_guard lock(m_lock);
    m_page_by_label.erase(label);
    ++m_page_serial[label];
    forget_resources_locked(label);
}

bool StoreService::page_opened(const std::string& label, const std::string& page)
{
    std::lock_guard lock(m_lock);
    auto [shown, first] = m_page_by_label.try_emplace(label, page);
    if (!first && !page.empty() && shown->second == page)
        return false;
    shown->second = page;
    ++m_page_serial[label];
    forget_resources_locked(label);
    return true;
}

void StoreService::forget_resources_locked(const std::string& label)
{
    auto window = m_resources.find(label);
    if (window == m_resources.end())
        return;
    std::vector<std::shared_ptr<OpenStore>> held;
    for (auto& [rid, store] : window->second)
        held.push_back(store);
    m_resources.erase(window);
    for (auto& store : held)
        drop_store_if_unused(store);
}

bool StoreService::release(const fs::path& path)
{
    fs::path file;
    if (path.is_absolute()) {
        file = path.lexically_normal();
    } else {
        auto resolved = store_file(m_dependencies, path.string());
        if (!resolved)
            return false;
        file = std::move(*resolved);
    }

    std::shared_ptr<OpenStore> store;
    std::lock_guard lock(m_lock);
    auto found = m_stores.find(file.string());
    if (found == m_stores.end())
        return false;
    store = found->second;
    m_stores.erase(found);
    for (auto window = m_resources.begin(); window != m_resources.end();) {
        std::erase_if(window->second, [&](const auto& entry) { return entry.second == store; });
        window = window->second.empty() ? m_resources.erase(window) : std::next(window);
    }
    return true;
}

size_t StoreService::resource_count(const std::string& label) const
{
    std::lock_guard lock(m_lock);
    auto window = m_resources.find(label);
    return window == m_resources.end() ? 0 : window->second.size();
}

} // namespace host
