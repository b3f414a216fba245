// The store service's opening, saving, reloading and closing of stores, and each window's hold on the stores it opened.
#include "base/json_text.h"
#include "base/json_writer.h"
#include "base/try.h"
#include "host/store.h"
#include "host/store_internal.h"

#include <deque>
#include <fmt/format.h>
#include <iterator>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

using namespace store_detail;

namespace {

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

tl::expected<std::shared_ptr<StoreService::OpenStore>, std::string> StoreService::find_locked(const std::string& label, uint64_t rid)
{
    std::lock_guard lock(m_lock);
    return find(label, rid);
}

tl::expected<void, std::string> StoreService::save(const std::string& label, uint64_t rid)
{
    auto store = TRY(find_locked(label, rid));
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
    auto store = find_locked(label, rid);
    if (!store)
        return done(tl::unexpected(store.error()));
    (*store)->writer->write_soon(std::move(done));
}

tl::expected<void, std::string> StoreService::reload(const std::string& label, uint64_t rid)
{
    auto store = TRY(find_locked(label, rid));
    return apply_reload(store, read_store_file(store->file));
}

void StoreService::reload_later(const std::string& label, uint64_t rid, SaveDone done)
{
    auto found = find_locked(label, rid);
    if (!found)
        return done(tl::unexpected(found.error()));
    m_reader->add([this, store = std::move(*found), done = std::move(done)](bool run) mutable {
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
