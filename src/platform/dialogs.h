#pragma once

#include "base/record.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;
    // Extensions without the dot ("png", "jpg").
    std::vector<std::string> extensions;

    static constexpr base::Fields fields {
        "FileFilter",
        base::field("name", &FileFilter::name),
        base::field("extensions", &FileFilter::extensions),
    };
};

} // namespace platform

// A filter is read from {"name", "extensions"} or from the two-element
// array [name, extensions].
template<> struct base::ArgType<platform::FileFilter> {
    static tl::expected<platform::FileFilter, std::string> read(const Json& value);
};

namespace platform {

enum class PickerKind { OpenFile, OpenFiles, OpenFolder, SaveFile };

struct PickerOptions {
    PickerKind kind = PickerKind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;
    // The suggested name of a file to save.
    std::string file_name;
    // The window the dialog belongs to, by label.
    std::string parent_label;
};

// The chosen paths; nothing when the user cancelled.
using PickerAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

enum class MessageKind { Info, Warning, Error };

constexpr std::array<std::pair<MessageKind, std::string_view>, 3> enum_names(MessageKind)
{
    return { { { MessageKind::Info, "info" }, { MessageKind::Warning, "warning" }, { MessageKind::Error, "error" } } };
}

struct MessageOptions {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::Info;
    // Empty: the toolkit's own "OK".
    std::string ok_label;
    std::string parent_label;
};

enum class ConfirmButtons { OkCancel, YesNo };

struct ConfirmOptions {
    std::string title;
    std::string text;
    ConfirmButtons buttons = ConfirmButtons::OkCancel;
    // Empty: the toolkit's own words for the buttons chosen.
    std::string accept_label;
    std::string reject_label;
    std::string parent_label;
};

// Called once the message is gone.
using MessageAnswer = std::function<void()>;
// True for the accepting button; a dialog closed any other way is false.
using ConfirmAnswer = std::function<void(bool)>;

// The desktop's file and folder pickers and message boxes. Called on the
// event loop; each answer comes later on the loop, once. Every dialog counts
// as open from the moment it is asked for until just before its answer.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void pick(const PickerOptions& options, PickerAnswer answer) = 0;
    virtual void message(const MessageOptions& options, MessageAnswer answer) = 0;
    virtual void confirm(const ConfirmOptions& options, ConfirmAnswer answer) = 0;

    // Told +1 when a dialog opens and -1 when it closes, on the loop (a
    // prompt mark tells it on the mark's own thread). Set once, before the
    // first dialog.
    void on_open_changed(std::function<void(int64_t delta)> hook) { m_open_changed = std::move(hook); }
    // Told the label of the window a dialog belonged to as it closes, just
    // before the count goes down: the dialog had that window's focus.
    void on_closed(std::function<void(const std::string& parent_label)> hook) { m_closed = std::move(hook); }
    uint64_t open_count() const { return m_open.load(); }

    // Another program's prompt that holds the focus while it waits (the
    // administrator's password) counts as an open dialog for as long as the
    // mark lives. Nothing is counted without dialogs.
    class PromptMark {
    public:
        explicit PromptMark(Dialogs* dialogs);
        ~PromptMark();
        PromptMark(const PromptMark&) = delete;
        PromptMark& operator=(const PromptMark&) = delete;

    private:
        Dialogs* m_dialogs;
    };

protected:
    void opened();
    void closed(const std::string& parent_label = {});

private:
    std::function<void(int64_t)> m_open_changed;
    std::function<void(const std::string&)> m_closed;
    std::atomic<uint64_t> m_open { 0 };
};

// Answers from queues that tests fill and keeps every request. An empty
// queue answers as a closed dialog does: a cancelled pick, a false confirm.
// While held, dialogs stay open until release().
class ScriptedDialogs final : public Dialogs {
public:
    void pick(const PickerOptions& options, PickerAnswer answer) override;
    void message(const MessageOptions& options, MessageAnswer answer) override;
    void confirm(const ConfirmOptions& options, ConfirmAnswer answer) override;

    void queue_answer(std::optional<std::vector<std::filesystem::path>> answer);
    void queue_confirm(bool accepted);
    std::vector<PickerOptions> requests() const;
    std::vector<MessageOptions> messages() const;
    std::vector<ConfirmOptions> confirms() const;

    void hold(bool on);
    // Closes the held dialogs in the order they opened.
    void release();

private:
    void answer_or_hold(const std::string& parent_label, std::function<void()> answer);

    mutable std::mutex m_lock;
    std::deque<std::optional<std::vector<std::filesystem::path>>> m_answers;
    std::deque<bool> m_confirm_answers;
    std::vector<PickerOptions> m_requests;
    std::vector<MessageOptions> m_messages;
    std::vector<ConfirmOptions> m_confirms;
    bool m_holding = false;
    std::vector<std::pair<std::string, std::function<void()>>> m_held;
};

} // namespace platform
