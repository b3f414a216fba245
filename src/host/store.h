#pragma once

#include "host/json.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// The event every window holding a store receives after one of its keys
// changed: {path, resourceId, key, exists, value}.
inline constexpr const char* STORE_CHANGE_EVENT = "store://change";

// What one read of a store file found (store_internal.h).
struct StoreFileRead;

struct StoreLoadOptions {
    // Save after every change; pages load with it off and save themselves.
    bool auto_save = false;
    // The contents of a store whose file is absent, and what reset returns to.
    Json defaults = Json::object();
};

// The largest store file read or written. A larger file is treated as one
// that does not parse (and set aside as such); a store whose contents grow
// past it is not saved.
inline constexpr uint64_t MAX_STORE_FILE_BYTES = 64ull * 1024 * 1024;

// A save of several stores together first writes each beside its file, as
// "<file>.all.tmp"; the start-up clean-up removes what a crash leaves.
inline constexpr std::string_view STAGED_STORE_SUFFIX = ".all.tmp";

// The longest name of a file or folder on the file systems the program
// runs on, and so of a store path's folders; a store's own file name leaves
// room for its temporary siblings.
inline constexpr size_t MAX_NAME_BYTES = 255;
inline constexpr size_t MAX_STORE_FILE_NAME_BYTES = MAX_NAME_BYTES - STAGED_STORE_SUFFIX.size();

// The folders of the application folder that hold its own files.
inline constexpr std::array<std::string_view, 3> APP_FOLDER_NAMES = { "config", "profiles", "plugins" };

// A store path relative to the application folder, checked and joined onto
// it. On Linux "/" is the only separator: "\" is an ordinary name character,
// and a path holding one is refused like every other path that is not plain
// names ("C:" is ordinary text too, so an absolute path is one starting with
// "/"). Refused as well: the empty path, empty, "." and ".." components, a
// name longer than the file system takes (MAX_NAME_BYTES, and
// MAX_STORE_FILE_NAME_BYTES for the file's own), and a path that names one
// of APP_FOLDER_NAMES or a folder of one id inside "profiles" or "plugins",
// where a store file would take the folder's place.
tl::expected<std::filesystem::path, std::string> resolve_store_path(const std::filesystem::path& app_dir, std::string_view path);

// The host's key-value store service. Open stores are kept once per resolved
// path; each window reaches them through resource ids of its own, so a page
// that goes away takes its ids with it. Safe from any thread. Each open store
// has a writer of its own: automatic saves and save_later run on its thread,
// off the caller's, and a store closed or released flushes first.
class StoreService {
public:
    struct Dependencies {
        // The roaming application folder; nothing when it cannot be resolved.
        std::function<std::optional<std::filesystem::path>()> app_dir;
        // Delivers an event to one window.
        std::function<void(const std::string& label, const std::string& event, const Json& payload)> emit_to;
        // Called on the writing thread as each file write begins, its
        // contents taken (tests hold writes up with it).
        std::function<void(const std::filesystem::path& file)> on_write = {};
        // Writes one store file whole and durably; platform::write_file_atomic
        // when empty (tests give one that fails).
        std::function<tl::expected<void, std::string>(const std::filesystem::path& file, std::string_view text)> write_file = {};
        // Whether an event sent to the window would reach a listener; a
        // change nobody hears is not copied into a payload. Empty: all are heard.
        std::function<bool(const std::string& label, const std::string& event)> heard = {};
    };

    explicit StoreService(Dependencies dependencies);
    ~StoreService();
    StoreService(const StoreService&) = delete;
    StoreService& operator=(const StoreService&) = delete;

    // Opens the store of `path` for a window, reading its file the first time
    // a window opens it, and answers the window's new resource id. A file that
    // does not parse (or nests deeper than base::MAX_JSON_DEPTH, holds a NUL,
    // is larger than MAX_STORE_FILE_BYTES, or is no regular file: a FIFO, a
    // device, a folder, a link) opens empty; saving is refused while that
    // file is still there, so whoever sets it aside decides and the store
    // then writes a fresh file. The file is read on the calling thread,
    // outside the service's lock, and never blocks on what is no file.
    tl::expected<uint64_t, std::string> load(const std::string& label, const std::string& path, StoreLoadOptions options);
    // The same, answering `done` once: at once when the store is already
    // open or the call is refused, else from the service's reader thread
    // once the file is read, so the caller's thread never reads a file.
    // A load of a page the window no longer shows is refused.
    using LoadDone = std::function<void(const tl::expected<uint64_t, std::string>&)>;
    void load_later(const std::string& label, const std::string& path, StoreLoadOptions options, LoadDone done);

    // [value, exists].
    tl::expected<std::pair<Json, bool>, std::string> get(const std::string& label, uint64_t rid, const std::string& key);
    // A value nested deeper than base::MAX_JSON_DEPTH is refused before
    // anything copies it.
    tl::expected<void, std::string> set(const std::string& label, uint64_t rid, const std::string& key, const Json& value);
    // The same, keeping the value itself.
    tl::expected<void, std::string> set(const std::string& label, uint64_t rid, const std::string& key, Json&& value);
    // Whether the key was there.
    tl::expected<bool, std::string> remove(const std::string& label, uint64_t rid, const std::string& key);
    tl::expected<bool, std::string> has(const std::string& label, uint64_t rid, const std::string& key);
    tl::expected<std::vector<std::string>, std::string> keys(const std::string& label, uint64_t rid);
    tl::expected<std::vector<Json>, std::string> values(const std::string& label, uint64_t rid);
    tl::expected<std::vector<std::pair<std::string, Json>>, std::string> entries(const std::string& label, uint64_t rid);
    tl::expected<size_t, std::string> length(const std::string& label, uint64_t rid);
    // Removes every key.
    tl::expected<void, std::string> clear(const std::string& label, uint64_t rid);
    // Back to the defaults given at the first load.
    tl::expected<void, std::string> reset(const std::string& label, uint64_t rid);
    // Writes the whole store to its file, atomically, on the calling thread.
    // Refused when the file or a folder on its way below the application
    // folder is a symbolic link.
    tl::expected<void, std::string> save(const std::string& label, uint64_t rid);
    // Writes several stores of a window together: each to a temporary sibling
    // first, and only when all of them are written does each replace its
    // file. A store that cannot be written leaves every file as it was, and
    // the error names it.
    tl::expected<void, std::string> save_all(const std::string& label, const std::vector<uint64_t>& rids);
    // The same on the store's writer thread: `done` hears, on that thread,
    // once the contents as they are now (or later ones) are on the disk.
    // Saves that arrive while a write runs become one write.
    using SaveDone = std::function<void(const tl::expected<void, std::string>&)>;
    void save_later(const std::string& label, uint64_t rid, SaveDone done);
    // Reads the file again; an absent file gives the defaults. A file that
    // does not parse fails the reload and keeps the contents.
    tl::expected<void, std::string> reload(const std::string& label, uint64_t rid);
    // The same with the file read on the service's reader thread.
    void reload_later(const std::string& label, uint64_t rid, SaveDone done);

    // Ends one resource of a window; the store is forgotten with its last one.
    tl::expected<void, std::string> close(const std::string& label, uint64_t rid);
    // Drops every resource of a window (closed, or its page reloaded).
    void forget_window(const std::string& label);
    // Notes the page a window shows when one of its event sockets opens. The
    // page that was shown, reconnecting with the same non-empty id, keeps its
    // resources; another page, or one without an id, drops the earlier
    // page's. Answers whether the page is a new one.
    bool page_opened(const std::string& label, const std::string& page);
    // Forgets the open store of a file about to be moved or deleted, with its
    // cached contents and every window's resource on it, so nothing writes the
    // old contents back. `path` is absolute or relative to the application
    // folder. Answers whether a store was open for it.
    bool release(const std::filesystem::path& path);

    // The resource ids `label` holds (for tests and diagnostics).
    size_t resource_count(const std::string& label) const;

private:
    struct OpenStore;
    class Reader;
    struct Emission {
        std::string label;
        Json payload;
    };

    struct LoadRequest {
        std::string label;
        std::string path;
        std::filesystem::path file;
        StoreLoadOptions options;
        // The page the window showed when the load was asked for.
        uint64_t page_serial = 0;
    };

    tl::expected<LoadRequest, std::string> prepare_load(const std::string& label, const std::string& path, StoreLoadOptions options);
    // A resource on the store when it is open already.
    std::optional<uint64_t> load_open(const LoadRequest& request);
    // Opens the store from what was read of its file (or takes the one a
    // load that finished meanwhile opened).
    tl::expected<uint64_t, std::string> finish_load(LoadRequest& request, StoreFileRead read);
    tl::expected<void, std::string> apply_reload(const std::shared_ptr<OpenStore>& store, StoreFileRead read);
    tl::expected<std::shared_ptr<OpenStore>, std::string> find(const std::string& label, uint64_t rid) const;
    // find() under the lock, for a call that works on the store after it.
    tl::expected<std::shared_ptr<OpenStore>, std::string> find_locked(const std::string& label, uint64_t rid);
    // The change events of `keys` for every resource on `store`.
    // set's work once the value's depth is checked.
    tl::expected<void, std::string> keep(const std::string& label, uint64_t rid, const std::string& key, Json&& value);
    void collect_changes(const OpenStore& store, const std::vector<std::string>& keys, std::vector<Emission>& out) const;
    // Saves when the store saves itself; a failed save is logged.
    void after_change(OpenStore& store);
    void deliver(std::vector<Emission> emissions);
    void drop_store_if_unused(const std::shared_ptr<OpenStore>& store);
    void forget_resources_locked(const std::string& label);

    Dependencies m_dependencies;
    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<OpenStore>> m_stores;
    // label → rid → store.
    std::map<std::string, std::map<uint64_t, std::shared_ptr<OpenStore>>> m_resources;
    // label → the id of the page it shows.
    std::map<std::string, std::string> m_page_by_label;
    // label → how many pages it has shown, so a load of a page that went
    // meanwhile is not booked to the next one.
    std::map<std::string, uint64_t> m_page_serial;
    uint64_t m_next_rid = 1;
    // Last: stopped first, while what its reads need is still there.
    std::unique_ptr<Reader> m_reader;
};

} // namespace host
