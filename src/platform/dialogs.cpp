/*
 * Reads file filters from JSON, keeps the count of open dialogs that the hooks hear about, and
 * plays dialogs from prepared answers. A scripted request is recorded under m_lock together with
 * taking its queued answer, if its kind has a queue; answer_or_hold then either closes the dialog
 * and calls back at once or parks the callback until release(). Hooks and callbacks run with
 * m_lock free, because a callback may ask for another dialog.
 */
#include "platform/dialogs.h"

tl::expected<platform::FileFilter, std::string> base::ArgType<platform::FileFilter>::read(const Json& value)
{
    if (!value.is_array())
        return read_record<platform::FileFilter>(value);
    // Elements are read before the length is judged, so a bad element is reported ahead of a wrong
    // length. ["Images"] reads the name and then fails with "invalid length 1"; a third element
    // fails the same way with 3.
    platform::FileFilter filter;
    if (value.size() > 0)
        filter.name = TRY(ArgType<std::string>::read(value[0]));
    if (value.size() > 1)
        filter.extensions = TRY(ArgType<std::vector<std::string>>::read(value[1]));
    if (value.size() != 2)
        return tl::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct FileFilter with 2 elements");
    return filter;
}

namespace platform {

void Dialogs::opened()
{
    m_open.fetch_add(1);
    if (m_open_changed)
        m_open_changed(+1);
}

void Dialogs::closed(const std::string& parent_label)
{
    if (m_closed && !parent_label.empty())
        m_closed(parent_label);
    // A failed exchange loads the current count, so the loop retries from the latest value. It
    // stops at 0, where one more decrement would wrap the unsigned count to its maximum.
    uint64_t count = m_open.load();
    while (count > 0 && !m_open.compare_exchange_weak(count, count - 1)) { }
    if (m_open_changed)
        m_open_changed(-1);
}

Dialogs::PromptMark::PromptMark(Dialogs* dialogs)
    : m_dialogs(dialogs)
{
    if (m_dialogs)
        m_dialogs->opened();
}

Dialogs::PromptMark::~PromptMark()
{
    if (m_dialogs)
        m_dialogs->closed();
}

void ScriptedDialogs::pick(const PickerOptions& options, PickerAnswer answer)
{
    std::optional<std::vector<std::filesystem::path>> chosen;
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back(options);
        // The answer is taken when the dialog is asked for, so queued answers go out in request
        // order even while dialogs are held.
        if (!m_answers.empty()) {
            chosen = std::move(m_answers.front());
            m_answers.pop_front();
        }
    }
    answer_or_hold(options.parent_label, [answer = std::move(answer), chosen = std::move(chosen)]() mutable {
        if (answer)
            answer(std::move(chosen));
    });
}

void ScriptedDialogs::message(const MessageOptions& options, MessageAnswer answer)
{
    {
        std::lock_guard lock(m_lock);
        m_messages.push_back(options);
    }
    answer_or_hold(options.parent_label, [answer = std::move(answer)] {
        if (answer)
            answer();
    });
}

void ScriptedDialogs::confirm(const ConfirmOptions& options, ConfirmAnswer answer)
{
    bool accepted = false;
    {
        std::lock_guard lock(m_lock);
        m_confirms.push_back(options);
        if (!m_confirm_answers.empty()) {
            accepted = m_confirm_answers.front();
            m_confirm_answers.pop_front();
        }
    }
    answer_or_hold(options.parent_label, [answer = std::move(answer), accepted] {
        if (answer)
            answer(accepted);
    });
}

void ScriptedDialogs::answer_or_hold(const std::string& parent_label, std::function<void()> answer)
{
    // Counted before the hold is looked at, so a held dialog shows in open_count() until release()
    // closes it.
    opened();
    {
        std::lock_guard lock(m_lock);
        if (m_holding) {
            m_held.emplace_back(parent_label, std::move(answer));
            return;
        }
    }
    closed(parent_label);
    answer();
}

void ScriptedDialogs::hold(bool on)
{
    std::lock_guard lock(m_lock);
    // Turning the hold off leaves dialogs already held waiting; release() is what answers them.
    m_holding = on;
}

void ScriptedDialogs::release()
{
    std::vector<std::pair<std::string, std::function<void()>>> held;
    {
        std::lock_guard lock(m_lock);
        // Taking the whole list out first lets an answer open a new dialog: that locks m_lock
        // again and, if the hold is still on, joins the emptied m_held for the next release().
        held.swap(m_held);
    }
    for (auto& [parent_label, answer] : held) {
        closed(parent_label);
        answer();
    }
}

void ScriptedDialogs::queue_answer(std::optional<std::vector<std::filesystem::path>> answer)
{
    std::lock_guard lock(m_lock);
    m_answers.push_back(std::move(answer));
}

void ScriptedDialogs::queue_confirm(bool accepted)
{
    std::lock_guard lock(m_lock);
    m_confirm_answers.push_back(accepted);
}

std::vector<PickerOptions> ScriptedDialogs::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

std::vector<MessageOptions> ScriptedDialogs::messages() const
{
    std::lock_guard lock(m_lock);
    return m_messages;
}

std::vector<ConfirmOptions> ScriptedDialogs::confirms() const
{
    std::lock_guard lock(m_lock);
    return m_confirms;
}

} // namespace platform
