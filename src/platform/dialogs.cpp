#include "platform/dialogs.h"

namespace platform {

void ScriptedDialogs::pick(const PickerOptions& options, PickerAnswer answer)
{
    std::optional<std::vector<std::filesystem::path>> chosen;
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back(options);
        if (!m_answers.empty()) {
            chosen = std::move(m_answers.front());
            m_answers.pop_front();
        }
    }
    if (answer)
        answer(std::move(chosen));
}

void ScriptedDialogs::queue_answer(std::optional<std::vector<std::filesystem::path>> answer)
{
    std::lock_guard lock(m_lock);
    m_answers.push_back(std::move(answer));
}

std::vector<PickerOptions> ScriptedDialogs::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

} // namespace platform
